#pragma once
// A fresh virtual board per test: the image's static data restored to its load-time state, memory cleared,
// the core and the backup registers wired. A test boots the image from its reset vector or runs a body of its
// own on a kernel task.

#include <cstdint>
#include <functional>
#include <string>

#include "platform/stm32u5/core/cortex.h"
#include "platform/stm32u5/core/machine.h"
#include "platform/stm32u5/tamp/tamp.h"

namespace vtest {

class VirtualBoard {
  public:
    VirtualBoard();
    ~VirtualBoard();

    vstm32::Machine& machine() { return machine_; }
    vstm32::Tamp& tamp() { return tamp_; }

    // Runs the image from its reset vector until the run ends (reset, halt, time limit...).
    vstm32::RunResult boot(double seconds = 60);
    // Boots again after a reset the way the device does: memory and peripherals cleared, backup domain kept.
    void reset_for_reboot();

    // Runs body on a kernel task of priority 10 with the tick running; ends when body returns.
    vstm32::RunResult run_kernel_test(std::function<void()> body, double seconds = 3600);
    // Puts handler at a device interrupt line (installed in the vector table of run_kernel_test) and enables
    // it.
    void install_irq(unsigned irq, CortexHandler handler, uint8_t priority = 0x60);
    void raise_irq(unsigned irq) { machine_.raise_irq(irq); }

    uint64_t now_ms() const;
    const std::string& itm_output() const { return itm_; }
    const std::string& reports() const { return reports_; }

  private:
    vstm32::Machine machine_;
    vstm32::Tamp tamp_;
    std::string itm_;
    std::string reports_;
    std::function<void()> body_;
};

} // namespace vtest
