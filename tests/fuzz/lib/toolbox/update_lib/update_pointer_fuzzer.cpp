// The pointer file from any content on the card, read as the manifest stage reads it, and the path it gives
// loaded as the manifest: a card that holds a valid package at "/ext/update/pkg", so that a pointer naming
// it gets through every check.
#include <cstddef>
#include <cstdint>
#include <string>

#include "lib/runtime/record/record.h"
#include "lib/toolbox/update_lib/update_config.h"
#include "targets/board/version/version.h"
#include "tests/fuzz/support/fake_card_file.h"
#include "tests/lib/toolbox/support/fake_storage.h"

namespace {

const std::string kStage = "updater stage";
constexpr unsigned long kStageCrc = 529276499; // CRC-32 of kStage

void put_package() {
    std::string manifest =
        "{\"version\": 1, \"target\": " + std::to_string(mavo_hal_version_get_hw_target()) +
        ", \"updater_stage_crc32\": " + std::to_string(kStageCrc) +
        ", \"updater_stage\": \"stage.bin\", \"updater_dfu\": \"firmware.dfu\"}";
    fake_storage::put("/ext/update/pkg/update.json", manifest);
    fake_storage::put("/ext/update/pkg/stage.bin", kStage);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_support::with_fake_card_file(UPDATE_POINTER_FILE_PATH, data, size, [](File*) {
        put_package();
        Storage* storage = (Storage*)mavo_record_open(RECORD_STORAGE);
        MavoString* manifest_path = mavo_string_alloc();
        if (update_config_read_pointer_file(storage, manifest_path)) {
            UpdateConfig* config = update_config_alloc();
            update_config_load(config, mavo_string_get_cstr(manifest_path));
            update_config_free(config);
        }
        mavo_string_free(manifest_path);
        mavo_record_close(RECORD_STORAGE);
    });
    return 0;
}
