#pragma once
// An up-counting timer (TIM2..TIM5 general-purpose, TIM1/TIM8 advanced): prescaler and auto-reload with their
// preloads, the repetition counter, one-pulse mode, the trigger output on update, slave trigger mode,
// and output-compare channels in toggle and PWM modes with their normal and complementary outputs.
//
// Time is coarse: one event per update event and, when a channel's edges or interrupt matter, one per compare
// match of a counter period. A repetition counter above 0 turns the periods between two update events into
// one pulse train per channel, told at its start, so a burst of GCLK pulses costs one event, not two per
// pulse. A one-pulse run whose final update nothing watches (no interrupt, no trigger output taken, no pin
// driven) takes no event at all: it is settled when the timer is next touched.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/stm32u5/core/register_block.h"
#include "platform/stm32u5/core/steady_state.h"

namespace vstm32 {

struct TimerInstance {
    const char* name;
    uint32_t base;
    unsigned update_irq;
    unsigned compare_irq; // the same line as update_irq on the general-purpose timers
    bool advanced;        // repetition counter, complementary outputs, main output enable
    bool wide;            // 32-bit counter
};

inline constexpr TimerInstance kTim5{"TIM5", 0x40000C00, 48, 48, false, true};
inline constexpr TimerInstance kTim8{"TIM8", 0x40013400, 52, 54, true, false};

// A run of output pulses on one channel output: `count` pulses, the first rising at `start`, one every
// `period`, each `width` long (levels as on the pin, polarity applied).
struct PulseTrain {
    Picoseconds start;
    Picoseconds period;
    Picoseconds width;
    unsigned count;
};

class Timer : public RegisterBlock {
  public:
    static constexpr uint32_t kSize = 0x400;
    enum : uint32_t {
        Cr1 = 0x00,
        Cr2 = 0x04,
        Smcr = 0x08,
        Dier = 0x0C,
        Sr = 0x10,
        Egr = 0x14,
        Ccmr1 = 0x18,
        Ccmr2 = 0x1C,
        Ccer = 0x20,
        Cnt = 0x24,
        Psc = 0x28,
        Arr = 0x2C,
        Rcr = 0x30,
        Ccr1 = 0x34,
        Bdtr = 0x44,
    };
    static constexpr unsigned kChannels = 4;

    Timer(Machine& machine, const TimerInstance& instance, uint64_t kernel_hz = Machine::kCoreHz);
    // The kernel clock as RCC gives it now; transfers and counts that start later run at it.
    void set_kernel_hz(uint64_t hz) {
        if (hz == kernel_hz_)
            return;
        touch();
        kernel_hz_ = hz;
    }
    void reset() override;
    uint32_t read(uint32_t offset, unsigned size) override;
    void write(uint32_t offset, uint32_t value, unsigned size) override;
    const TimerInstance& instance() const { return instance_; }

    // A rising edge on internal trigger input `itr` (another timer's trigger output).
    void trigger_input(unsigned itr);
    // Each update event with the trigger output on update.
    std::vector<std::function<void()>> on_trigger_output;
    // Level changes of a channel's output (complementary: the N output), polarity applied, for the channels
    // wired to a pin; a compare that nothing watches costs no event.
    std::function<void(unsigned channel, bool complementary, bool level)> on_output;
    void wire_output(unsigned channel) { wired_[channel - 1] = true; }
    // Pulse trains of a channel output between two update events, with a repetition counter above 0.
    std::function<void(unsigned channel, bool complementary, const PulseTrain& train)> on_pulse_train;

    // For a repeating pattern run without its events: told before any access or setting change, and after
    // each event.
    std::function<void()> on_touch;
    std::function<void()> after_event;
    SteadyState steady_state() const;
    // Drops the events, keeping the state, until restored.
    void freeze();
    void restore(const SteadyState& at, const SteadyState& later, uint64_t repetitions);

    // Test face.
    bool running() {
        touch();
        settle();
        return counting();
    }
    uint64_t update_events() {
        touch();
        settle();
        return update_events_;
    }
    Picoseconds tick() const;

  protected:
    void on_read(uint32_t offset) override;
    void on_write(uint32_t offset, uint32_t old_value, uint32_t new_value) override;

  private:
    static constexpr std::array<Picoseconds, kChannels> kNoRun = {~Picoseconds{0}, ~Picoseconds{0},
                                                                  ~Picoseconds{0}, ~Picoseconds{0}};
    struct Shadow {
        uint32_t psc = 0;
        uint32_t arr = 0;
        uint32_t rcr = 0;
        std::array<uint32_t, kChannels> ccr{};
    };
    static constexpr uint32_t kStateEnd = 0x6C; // past the last register
    void touch() {
        if (on_touch)
            on_touch();
    }
    void schedule_update(Picoseconds when);
    void schedule_compare_at(unsigned channel, Picoseconds when);
    bool counting() const { return reg(Cr1) & 1u; }
    bool end_unwatched() const;
    void settle();
    void watch_end();
    unsigned oc_mode(unsigned channel) const;
    bool output_enabled(unsigned channel, bool complementary) const;
    bool output_level(unsigned channel, bool complementary, bool reference) const;
    bool reference_at(unsigned channel, uint32_t count) const;
    bool compare_matters(unsigned channel) const;
    void load_shadows();
    void start();
    void stop();
    void begin_run();
    void schedule_compares();
    void schedule_compare(unsigned channel);
    void compare_match(unsigned channel);
    void update_event();
    void set_flag(uint32_t bits);
    void update_irq();
    void emit_outputs(uint32_t count);
    void emit_trains();
    uint32_t counter();

    const TimerInstance instance_;
    uint64_t kernel_hz_;
    Shadow shadow_;
    Picoseconds run_start_ = 0;    // when the counter left 0 in this run of periods
    uint32_t start_count_ = 0;     // the counter's value at run_start_
    uint32_t repetition_left_ = 0; // periods of this run after the current one
    std::array<bool, kChannels> wired_{};
    std::array<Picoseconds, kChannels> lazy_flag_run_ = kNoRun; // the run whose compare flag a read raised
    std::array<bool, kChannels> toggled_{};
    std::array<bool, kChannels> reference_{};
    VirtualClock::EventId update_event_ = 0;
    Picoseconds update_due_ = 0;
    std::optional<Picoseconds> quiet_end_; // the unwatched end of a one-pulse run, when no event is due
    std::array<VirtualClock::EventId, kChannels> compare_events_{};
    std::array<Picoseconds, kChannels> compare_due_{};
    uint64_t update_events_ = 0;
};

} // namespace vstm32
