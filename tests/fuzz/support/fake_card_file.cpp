/*
 * Puts the input on a fake card as one file, then runs the caller's body inside a kernel test on a
 * fresh virtual board, trapping unless that run finishes.
 */
#include "tests/fuzz/support/fake_card_file.h"

#include <vector>

#include "lib/runtime/record/record.h"
#include "tests/lib/toolbox/support/fake_storage.h"
#include "tests/support/virtual_board.h"

namespace fuzz_support {

void with_fake_card_file(const std::string& path, const uint8_t* data, size_t size,
                         const std::function<void(File* file)>& body) {
    // The fake storage is shared between calls, so it is emptied before this input's file goes in.
    fake_storage::reset();
    fake_storage::put(path, std::vector<uint8_t>(data, data + size));
    vtest::VirtualBoard board;
    vstm32::RunResult result = board.run_kernel_test(
        [&] {
            mavo_record_init();
            mavo_record_create("storage", fake_storage::storage());
            File* file = storage_file_alloc(fake_storage::storage());
            // The body runs even when the open fails, with null for the file; the handle is freed
            // below, so the body must not free or keep it.
            body(storage_file_open(file, path.c_str(), FSAM_READ, FSOM_OPEN_EXISTING) ? file : nullptr);
            storage_file_free(file);
        },
        60);
    // A fatal check on what the file holds, or a walk that never ends, is a finding.
    if (result.end != vstm32::RunEnd::Finished)
        __builtin_trap();
}

} // namespace fuzz_support
