// The resource manifest from any file on the card, walked as the resources stage walks the old one: forwards
// to its end, then backwards to its start, as the removal of the old resources does.
#include <cstddef>
#include <cstdint>

#include "lib/toolbox/update_lib/resources/resource_manifest.h"
#include "tests/fuzz/support/fake_card_file.h"
#include "tests/lib/toolbox/support/fake_storage.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_support::with_fake_card_file("/ext/Manifest", data, size, [](File*) {
        ResourceManifestReader* reader = resource_manifest_reader_alloc(fake_storage::storage());
        if (resource_manifest_reader_open(reader, "/ext/Manifest")) {
            while (resource_manifest_reader_next(reader)) {
            }
            while (resource_manifest_reader_previous(reader)) {
            }
        }
        resource_manifest_reader_free(reader);
    });
    return 0;
}
