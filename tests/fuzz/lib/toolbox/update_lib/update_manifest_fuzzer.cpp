// The update manifest from any file on the card, read as the updater reads it, its paths then prefixed.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "lib/runtime/record/record.h"
#include "lib/toolbox/update_lib/update_manifest.h"
#include "tests/lib/toolbox/support/fake_storage.h"
#include "tests/support/virtual_board.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fake_storage::reset();
    fake_storage::put("/ext/pkg/update.json", std::vector<uint8_t>(data, data + size));
    vtest::VirtualBoard board;
    board.run_kernel_test([] {
        mavo_record_init();
        mavo_record_create("storage", fake_storage::storage());
        File* file = storage_file_alloc(fake_storage::storage());
        UpdateManifest* manifest = updater_manifest_alloc();
        if (storage_file_open(file, "/ext/pkg/update.json", FSAM_READ, FSOM_OPEN_EXISTING) &&
            updater_manifest_init_from_file(manifest, file))
            updater_manifest_prefix_paths(manifest, "/ext/pkg");
        updater_manifest_free(manifest);
        storage_file_free(file);
    });
    return 0;
}
