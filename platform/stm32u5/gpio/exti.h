#pragma once
// Extended interrupt controller: lines 0..15 follow the GPIO pin selected per line (EXTICR), detect rising
// and falling edges of the resolved pin levels, keep them pending (RPR1/FPR1, write one to clear) and raise
// the line's interrupt when unmasked (IMR1).

#include "platform/stm32u5/core/register_block.h"
#include "platform/stm32u5/gpio/pin_nets.h"

namespace vstm32 {

class Exti : public RegisterBlock {
  public:
    static constexpr uint32_t kBase = 0x46022000;
    static constexpr uint32_t kSize = 0x400;
    static constexpr unsigned kFirstIrq = 11; // EXTI0; EXTI15 is 26
    enum : uint32_t {
        Rtsr1 = 0x00,
        Ftsr1 = 0x04,
        Swier1 = 0x08,
        Rpr1 = 0x0C,
        Fpr1 = 0x10,
        Exticr1 = 0x60,
        Imr1 = 0x80,
        Emr1 = 0x84
    };

    Exti(Machine& machine, PinNets& nets);
    void pin_changed(PinId pin, bool level);

  protected:
    void on_write(uint32_t offset, uint32_t old_value, uint32_t new_value) override;

  private:
    unsigned selected_port(unsigned line) const;
    void update_irqs();
};

} // namespace vstm32
