#pragma once
// Exception state of the core: pending and active exceptions, priorities, enables and the masks PRIMASK and
// BASEPRI. It decides which exception may be taken; the machine runs the handler.

#include <array>
#include <cstdint>
#include <vector>

#include "platform/stm32u5/regs/nvic.h"

namespace vstm32 {

class Nvic {
  public:
    static constexpr unsigned kIrqCount = regs::nvic::kLines;
    static constexpr unsigned kExceptionCount = 16 + kIrqCount;
    static constexpr int kThreadPriority = 256;

    void reset();

    void set_pending(unsigned exception);
    void clear_pending(unsigned exception);
    bool is_pending(unsigned exception) const { return pending_[exception]; }
    void set_enabled(unsigned irq, bool on);
    bool is_enabled(unsigned irq) const { return enabled_[irq]; }
    void set_line(unsigned irq, bool high) { line_[irq] = high; }
    bool line(unsigned irq) const { return line_[irq]; }
    bool is_active(unsigned exception) const;
    // Priority byte as written to IPR/SHPR (only the top 4 bits count); fixed priorities for reset, NMI,
    // HardFault.
    void set_priority(unsigned exception, uint8_t value);
    uint8_t priority_byte(unsigned exception) const { return priority_[exception]; }
    int priority(unsigned exception) const;

    uint32_t primask = 0;
    uint32_t basepri = 0;

    // The exception to take now, or 0 when none may preempt the current execution priority.
    unsigned next_to_take() const { return ready_levels_ == 0 ? 0 : choose(); }
    int execution_priority() const;
    void push_active(unsigned exception) { active_.push_back(exception); }
    void pop_active() { active_.pop_back(); }
    unsigned ipsr() const { return active_.empty() ? 0 : active_.back(); }
    std::vector<unsigned>& active_stack() { return active_; }

  private:
    // Exceptions that are pending and enabled, one bitmap per priority level (the three fixed ones first),
    // and a bitmap of the levels that hold any: the most urgent is the lowest bit of the lowest level.
    static constexpr unsigned kLevels = 3 + 16;
    static constexpr unsigned kWords = (kExceptionCount + 63) / 64;
    static unsigned level_of(int priority) {
        return static_cast<unsigned>(priority < 0 ? priority + 3 : 3 + (priority >> 4));
    }
    bool is_ready(unsigned exception) const {
        return pending_[exception] && (exception < 16 || enabled_[exception - 16]);
    }
    void mark_ready(unsigned exception);
    void unmark_ready(unsigned exception);
    unsigned choose() const;
    // The most urgent pending exception whatever the masks (lowest number among equals), 0 when none.
    unsigned most_urgent_pending() const;

    std::array<bool, kExceptionCount> pending_{};
    std::array<bool, kIrqCount> enabled_{};
    std::array<bool, kIrqCount> line_{};
    std::array<uint8_t, kExceptionCount> priority_{};
    std::vector<unsigned> active_;
    std::array<std::array<uint64_t, kWords>, kLevels> ready_{};
    uint32_t ready_levels_ = 0;
};

} // namespace vstm32
