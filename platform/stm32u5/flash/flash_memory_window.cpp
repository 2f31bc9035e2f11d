#include "platform/stm32u5/flash/flash_memory_window.h"

#include <cstring>

#include "platform/stm32u5/flash/flash_controller.h"

namespace vstm32 {

uint32_t FlashMemoryWindow::read(uint32_t offset, unsigned size) {
    // The memories live at their device addresses in the host.
    uint32_t value = 0;
    std::memcpy(&value, reinterpret_cast<const void*>(uintptr_t{base_ + offset}), size);
    return value;
}

void FlashMemoryWindow::write(uint32_t offset, uint32_t value, unsigned size) {
    controller_.program_word(base_ + offset, value, size);
}

} // namespace vstm32
