#pragma once
// A fresh virtual board per test, with what tests add: a body of the test's own run on a kernel task, and
// interrupt lines with handlers of the test's own.

#include <cstdint>
#include <functional>
#include <string>

#include "platform/stm32u5/core/cortex.h"
#include "sim/board/board.h"

namespace vtest {

class VirtualBoard : public vsim::Board {
  public:
    explicit VirtualBoard(const vsim::BoardOptions& options = {}) : vsim::Board(options) {}

    // Runs the image from its reset vector for at most `seconds` of virtual time.
    vstm32::RunResult boot_for(double seconds = 60);
    // Runs body on a kernel task of priority 10 with the tick running; ends when body returns.
    vstm32::RunResult run_kernel_test(std::function<void()> body, double seconds = 3600);
    // Whether run_kernel_test first sets up the full clock, as the start-up does before the system runs;
    // without it the body runs at the reset clock.
    bool full_clock = true;
    // Puts handler at a device interrupt line in the image's vector table and enables it.
    void install_irq(unsigned irq, CortexHandler handler, uint8_t priority = 0x60);
    void raise_irq(unsigned irq) { machine().raise_irq(irq); }

    uint64_t now_ms() { return now() / vstm32::kPicosPerMilli; }

  private:
    std::function<void()> body_;
};

} // namespace vtest
