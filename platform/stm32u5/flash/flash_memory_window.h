#pragma once
// A flash memory on the bus: reads return what the cells hold, writes are programming accesses that the
// controller checks and carries out.

#include <cstdint>

#include "platform/stm32u5/core/peripheral.h"

namespace vstm32 {

class FlashController;

class FlashMemoryWindow : public Peripheral {
  public:
    FlashMemoryWindow(FlashController& controller, const char* name, uint32_t base)
        : controller_(controller), name_(name), base_(base) {}
    const char* name() const override { return name_; }
    uint32_t read(uint32_t offset, unsigned size) override;
    void write(uint32_t offset, uint32_t value, unsigned size) override;

  private:
    FlashController& controller_;
    const char* name_;
    uint32_t base_;
};

} // namespace vstm32
