// The DfuSe checks and walk on any file, as the firmware stage runs them on the card: the CRC, the prefix,
// suffix and target checks, then the walk handing each page to a task that takes it.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "lib/runtime/record/record.h"
#include "lib/toolbox/update_lib/dfu_file.h"
#include "tests/lib/toolbox/support/fake_storage.h"
#include "tests/support/virtual_board.h"

namespace {

bool take_page(uint8_t page, const uint8_t* data, uint16_t size) {
    volatile uint8_t sum = 0;
    for (uint16_t i = 0; i < size; ++i)
        sum = sum + data[i]; // every byte handed over is read
    return true;
}

bool in_flash(uint32_t address) {
    return address >= 0x08000000 && address < 0x08200000;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fake_storage::reset();
    fake_storage::put("/ext/fw.dfu", std::vector<uint8_t>(data, data + size));
    vtest::VirtualBoard board;
    board.run_kernel_test([] {
        mavo_record_init();
        mavo_record_create("storage", fake_storage::storage());
        File* file = storage_file_alloc(fake_storage::storage());
        if (storage_file_open(file, "/ext/fw.dfu", FSAM_READ, FSOM_OPEN_EXISTING)) {
            dfu_file_validate_crc(file, nullptr, nullptr);
            DfuValidationParams reference = {0x0483, 0xDF11, 0xFFFF};
            uint8_t targets = dfu_file_validate_headers(file, &reference);
            if (targets > 0) {
                DfuUpdateTask task = {take_page, nullptr, in_flash, nullptr};
                dfu_file_process_targets(&task, file, targets);
            }
        }
        storage_file_free(file);
    });
    return 0;
}
