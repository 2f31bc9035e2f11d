// The session file from any content on the card, loaded as the updater loads it (and written back when a key
// is missing or not a boolean).
#include <cstddef>
#include <cstdint>

#include "applications/system/updater/session/updater_session.h"
#include "tests/fuzz/support/fake_card_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_support::with_fake_card_file(UPDATER_SESSION_CONFIG_PATH, data, size, [](File*) {
        UpdaterSessionConfig config;
        updater_session_config_load(&config);
    });
    return 0;
}
