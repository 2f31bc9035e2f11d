// The DfuSe checks and walk on any file, as the firmware stage runs them on the card: the CRC, the prefix,
// suffix and target checks, then the walk handing each page to a task that takes it.
#include <cstddef>
#include <cstdint>

#include "lib/toolbox/update_lib/dfu_file.h"
#include "tests/fuzz/support/fake_card_file.h"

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
    fuzz_support::with_fake_card_file("/ext/fw.dfu", data, size, [](File* file) {
        if (!file)
            return;
        dfu_file_validate_crc(file, nullptr, nullptr);
        DfuValidationParams reference = {0x0483, 0xDF11, 0xFFFF};
        uint8_t targets = dfu_file_validate_headers(file, &reference);
        if (targets > 0) {
            DfuUpdateTask task = {take_page, nullptr, in_flash, nullptr};
            dfu_file_process_targets(&task, file, targets);
        }
    });
    return 0;
}
