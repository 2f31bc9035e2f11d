// The update manifest from any file on the card, read as the updater reads it, its paths then prefixed.
#include <cstddef>
#include <cstdint>

#include "lib/toolbox/update_lib/update_manifest.h"
#include "tests/fuzz/support/fake_card_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_support::with_fake_card_file("/ext/pkg/update.json", data, size, [](File* file) {
        UpdateManifest* manifest = updater_manifest_alloc();
        if (file && updater_manifest_init_from_file(manifest, file))
            updater_manifest_prefix_paths(manifest, "/ext/pkg");
        updater_manifest_free(manifest);
    });
    return 0;
}
