/*
 * Computes the counter from the virtual clock instead of stepping it: a run starts at run_start_
 * with start_count_, and begin_run books the events that matter for it. Registers hold what
 * software wrote, while shadow_ holds the values in force, which load_shadows copies at an update.
 * update_event closes one run and begins the next, unless one-pulse mode or a cleared CEN ends the
 * counting. Register reads and writes call touch and settle first, so an unwatched end that has
 * passed is applied before the registers are seen.
 */
#include "platform/stm32u5/tim/timer.h"

#include <algorithm>

namespace vstm32 {
namespace {

enum : unsigned { Cr1Cen = 0, Cr1Opm = 3, Cr1Arpe = 7 };
enum : uint32_t { SrUif = 1u, DierUie = 1u, EgrUg = 1u };
constexpr unsigned kModeToggle = 3, kModePwm1 = 6, kModePwm2 = 7;
constexpr unsigned kSmsTrigger = 6;
constexpr uint32_t kBdtrMoe = 1u << 15;
constexpr uint32_t kSrMask = 0x1FFFu;

uint32_t ccr_offset(unsigned channel) {
    return Timer::Ccr1 + 4 * channel;
}

} // namespace

Timer::Timer(Machine& machine, const TimerInstance& instance, uint64_t kernel_hz)
    : RegisterBlock(machine, instance.name), instance_(instance), kernel_hz_(kernel_hz) {
    for (uint32_t offset : {Cr1, Cr2, Smcr, Dier, Sr, Egr, Ccmr1, Ccmr2, Ccer, Cnt, Psc})
        declare(offset);
    declare(Arr, instance.wide ? 0xFFFFFFFFu : 0xFFFFu);
    for (unsigned c = 0; c < kChannels; ++c)
        declare(ccr_offset(c));
    for (uint32_t offset = 0x48; offset <= 0x68; offset += 4)
        declare(offset); // CCR5, CCR6, CCMR3, DTR2, ECR, TISEL, AF1, AF2, OR1
    if (instance.advanced) {
        declare(Rcr);
        declare(Bdtr);
    }
    // The counter runs on shadow_, so it has to start in step with the reset value of ARR.
    shadow_.arr = reg(Arr);
}

void Timer::reset() {
    touch();
    stop();
    RegisterBlock::reset();
    shadow_ = {};
    shadow_.arr = reg(Arr);
    toggled_ = {};
    reference_ = {};
    lazy_flag_run_ = kNoRun;
    update_events_ = 0;
    update_irq();
}

// Length of one count with the prescaler in force: 15 at 160 MHz gives 16 * 6250 = 100000 ps. A
// newly written PSC has no effect until load_shadows copies it.
Picoseconds Timer::tick() const {
    return (uint64_t{shadow_.psc} + 1) * kPicosPerSecond / kernel_hz_;
}

// The fourth mode bit sits apart from the other three: for channel index 1 they are bits 12 to 14
// and bit 24.
unsigned Timer::oc_mode(unsigned channel) const {
    uint32_t ccmr = reg(channel < 2 ? Ccmr1 : Ccmr2);
    unsigned shift = (channel % 2) * 8;
    return ((ccmr >> (4 + shift)) & 7u) | (((ccmr >> (16 + shift)) & 1u) << 3);
}

bool Timer::output_enabled(unsigned channel, bool complementary) const {
    if (instance_.advanced && !(reg(Bdtr) & kBdtrMoe))
        return false;
    if (complementary && !instance_.advanced)
        return false;
    // A channel has four CCER bits, enable and polarity for the normal output and then for the
    // complementary one, so the complementary enable of index 2 is bit 10.
    return reg(Ccer) & (1u << (4 * channel + (complementary ? 2 : 0)));
}

bool Timer::output_level(unsigned channel, bool complementary, bool reference) const {
    bool inverted = reg(Ccer) & (1u << (4 * channel + (complementary ? 3 : 1)));
    return (complementary ? !reference : reference) != inverted;
}

bool Timer::reference_at(unsigned channel, uint32_t count) const {
    switch (oc_mode(channel)) {
    case kModePwm1:
        // With a compare value of 3, counts 0, 1 and 2 are high; PWM2 gives the opposite.
        return count < shadow_.ccr[channel];
    case kModePwm2:
        return count >= shadow_.ccr[channel];
    case kModeToggle:
        return toggled_[channel];
    default:
        return reference_[channel];
    }
}

// A compare is worth an event only if its interrupt is enabled or a wired pin shows it. In a run
// without repetitions, on_read raises the flag of the others.
bool Timer::compare_matters(unsigned channel) const {
    return (reg(Dier) & (2u << channel)) ||
           (wired_[channel] && (output_enabled(channel, false) || output_enabled(channel, true)));
}

void Timer::load_shadows() {
    shadow_.psc = reg(Psc);
    shadow_.arr = reg(Arr);
    shadow_.rcr = instance_.advanced ? reg(Rcr) & 0xFFFFu : 0;
    for (unsigned c = 0; c < kChannels; ++c)
        shadow_.ccr[c] = reg(ccr_offset(c));
}

// Only a one-pulse end can go without an event, since in continuous mode the update also has to
// begin the next run. The other tests look for someone who would notice the exact moment: DIER,
// trigger listeners and wired outputs.
bool Timer::end_unwatched() const {
    if (!(reg(Cr1) & (1u << Cr1Opm)) || reg(Dier) != 0)
        return false;
    if (((reg(Cr2) >> 4) & 7u) == 2 && !on_trigger_output.empty())
        return false;
    if (on_output)
        for (unsigned c = 0; c < kChannels; ++c)
            if (wired_[c] && oc_mode(c) != 0)
                return false;
    return true;
}

void Timer::settle() {
    // The update may be applied after its due time because a one-pulse end leaves the counter
    // stopped at 0, however much time has passed since.
    if (quiet_end_ && machine().clock().now() >= *quiet_end_) {
        quiet_end_.reset();
        update_event();
    }
}

// A write may make the end of a quiet run watched: it then takes its event after all.
void Timer::watch_end() {
    // write has settled already, so an end still held here lies in the future and can be booked.
    if (!quiet_end_ || end_unwatched())
        return;
    schedule_update(*quiet_end_);
    quiet_end_.reset();
}

uint32_t Timer::read(uint32_t offset, unsigned size) {
    touch();
    settle();
    return RegisterBlock::read(offset, size);
}

void Timer::write(uint32_t offset, uint32_t value, unsigned size) {
    touch();
    settle();
    RegisterBlock::write(offset, value, size);
    watch_end();
}

uint32_t Timer::counter() {
    if (!counting())
        return reg(Cnt);
    uint64_t ticks = (machine().clock().now() - run_start_) / tick() + start_count_;
    // A run may span several periods, hence the modulo: with ARR 9, a start at 4 and 17 ticks
    // passed, 21 % 10 gives 1. The 64-bit sum keeps the divisor from becoming 0 for a full 32-bit
    // ARR.
    return static_cast<uint32_t>(ticks % (uint64_t{shadow_.arr} + 1));
}

void Timer::start() {
    // With preload on, a written ARR waits for the next load_shadows, as PSC and RCR do in either
    // case.
    if (!(reg(Cr1) & (1u << Cr1Arpe)))
        shadow_.arr = reg(Arr);
    start_count_ = reg(Cnt);
    repetition_left_ = shadow_.rcr;
    begin_run();
}

void Timer::stop() {
    machine().clock().cancel(update_event_);
    update_event_ = 0;
    quiet_end_.reset();
    for (auto& event : compare_events_) {
        machine().clock().cancel(event);
        event = 0;
    }
}

void Timer::begin_run() {
    run_start_ = machine().clock().now();
    uint64_t periods = uint64_t{repetition_left_} + 1;
    // The first period is shortened by the count already reached: ARR 9, two repetitions left and
    // a start at 4 give 3 * 10 - 4 = 26 ticks.
    uint64_t ticks = periods * (uint64_t{shadow_.arr} + 1) - start_count_;
    if (end_unwatched())
        quiet_end_ = run_start_ + ticks * tick();
    else
        schedule_update(run_start_ + ticks * tick());
    emit_outputs(start_count_);
    if (repetition_left_ == 0)
        schedule_compares();
    else
        emit_trains();
}

void Timer::schedule_compares() {
    for (unsigned c = 0; c < kChannels; ++c)
        schedule_compare(c);
}

void Timer::schedule_compare(unsigned channel) {
    uint32_t ccr = shadow_.ccr[channel];
    // A DIER write calls this again within a period, so a compare already booked is left alone. A
    // value above ARR or below the starting count is not reached in this period.
    if (compare_events_[channel] || !compare_matters(channel) || ccr > shadow_.arr || ccr < start_count_ ||
        oc_mode(channel) == 0)
        return;
    Picoseconds when = run_start_ + (ccr - start_count_) * tick();
    // Within a period the match may already have passed, and it must not be booked in the past.
    if (when < machine().clock().now())
        return;
    schedule_compare_at(channel, when);
}

void Timer::schedule_update(Picoseconds when) {
    update_due_ = when;
    update_event_ = machine().clock().schedule_at(when, [this] {
        // Cleared before update_event, which may begin a new run and store the next id here.
        update_event_ = 0;
        update_event();
        if (after_event)
            after_event();
    });
}

void Timer::schedule_compare_at(unsigned channel, Picoseconds when) {
    compare_due_[channel] = when;
    compare_events_[channel] = machine().clock().schedule_at(when, [this, channel] {
        compare_events_[channel] = 0;
        compare_match(channel);
        if (after_event)
            after_event();
    });
}

void Timer::compare_match(unsigned channel) {
    // The toggle comes before the outputs so that they carry the new level. At a count equal to
    // the compare value, a PWM1 reference goes low and a PWM2 reference goes high.
    if (oc_mode(channel) == kModeToggle)
        toggled_[channel] = !toggled_[channel];
    emit_outputs(shadow_.ccr[channel]);
    set_flag(2u << channel);
}

// Tells the level of each enabled output on the wired channels, not just of the one that changed,
// so a listener can hear the same level twice. Listeners get channel numbers from 1, while the
// indexes here start at 0.
void Timer::emit_outputs(uint32_t count) {
    if (!on_output)
        return;
    for (unsigned c = 0; c < kChannels; ++c) {
        if (oc_mode(c) == 0 || !wired_[c])
            continue;
        bool reference = reference_at(c, count);
        for (bool complementary : {false, true})
            if (output_enabled(c, complementary))
                on_output(c + 1, complementary, output_level(c, complementary, reference));
    }
}

void Timer::emit_trains() {
    if (!on_pulse_train)
        return;
    Picoseconds period = (uint64_t{shadow_.arr} + 1) * tick();
    for (unsigned c = 0; c < kChannels; ++c) {
        unsigned mode = oc_mode(c);
        uint32_t ccr = shadow_.ccr[c];
        if ((mode != kModePwm1 && mode != kModePwm2) || ccr == 0 || ccr > shadow_.arr)
            continue; // no edge within a period
        for (bool complementary : {false, true}) {
            if (!output_enabled(c, complementary))
                continue;
            // The level at count 0 tells which part of the period is the pulse. With ARR 9 and a
            // compare value of 3, an output that is high first rises at the run's start for 3
            // ticks; one that is low first rises 3 ticks later and stays high for 7.
            bool high_first = output_level(c, complementary, reference_at(c, 0));
            PulseTrain train;
            train.start = run_start_ + (high_first ? 0 : ccr * tick());
            train.period = period;
            train.width = high_first ? ccr * tick() : (shadow_.arr + 1 - ccr) * tick();
            train.count = repetition_left_ + 1;
            on_pulse_train(c + 1, complementary, train);
        }
    }
}

void Timer::update_event() {
    ++update_events_;
    // Periods under a repetition count book no compare events, so their flags are raised together
    // here, before load_shadows replaces the compare values they ran with.
    for (unsigned c = 0; c < kChannels; ++c)
        if (repetition_left_ > 0 && compare_matters(c) && shadow_.ccr[c] <= shadow_.arr)
            set_flag(2u << c);
    load_shadows();
    set_reg(Cnt, 0);
    set_flag(SrUif);
    if (((reg(Cr2) >> 4) & 7u) == 2)
        for (auto& listener : on_trigger_output)
            listener();
    if (reg(Cr1) & (1u << Cr1Opm)) {
        set_reg(Cr1, reg(Cr1) & ~(1u << Cr1Cen));
        emit_outputs(0);
        return;
    }
    // A trigger listener may have stopped the timer by now, and then no new run may begin.
    if (!counting())
        return;
    start_count_ = 0;
    repetition_left_ = shadow_.rcr;
    begin_run();
}

SteadyState Timer::steady_state() const {
    SteadyState state;
    for (uint32_t offset = 0; offset < kStateEnd; offset += 4)
        state.put(reg(offset));
    for (uint32_t value : {shadow_.psc, shadow_.arr, shadow_.rcr, start_count_, repetition_left_})
        state.put(value);
    for (unsigned c = 0; c < kChannels; ++c) {
        state.put(shadow_.ccr[c]);
        state.put(toggled_[c]);
        state.put(reference_[c]);
        // kNoRun is a mark and not a time, so it is stored as absent and restore puts the mark
        // back.
        state.put_time(lazy_flag_run_[c] != kNoRun[c], lazy_flag_run_[c]);
        state.put_time(compare_events_[c] != 0, compare_due_[c]);
    }
    state.put_advancing(run_start_);
    state.put_time(update_event_ != 0, update_due_);
    state.put_time(quiet_end_.has_value(), quiet_end_.value_or(0));
    state.put_advancing(update_events_);
    return state;
}

void Timer::freeze() {
    // The ids stay set, so steady_state still tells which events were pending.
    machine().clock().cancel(update_event_);
    for (VirtualClock::EventId event : compare_events_)
        machine().clock().cancel(event);
}

void Timer::restore(const SteadyState& at, const SteadyState& later, uint64_t repetitions) {
    SteadyReader in(at, later, repetitions);
    for (uint32_t offset = 0; offset < kStateEnd; offset += 4)
        set_reg(offset, in.get());
    for (uint32_t* value : {&shadow_.psc, &shadow_.arr, &shadow_.rcr, &start_count_, &repetition_left_})
        *value = in.get();
    // The record holds the compare times before the update time, but they are booked after it, so
    // they wait here.
    std::array<Picoseconds, kChannels> compares{};
    std::array<bool, kChannels> compare_pending{};
    for (unsigned c = 0; c < kChannels; ++c) {
        shadow_.ccr[c] = in.get();
        toggled_[c] = in.get();
        reference_[c] = in.get();
        Picoseconds lazy = 0;
        lazy_flag_run_[c] = in.get_time(lazy) ? lazy : kNoRun[c];
        compare_pending[c] = in.get_time(compares[c]);
    }
    run_start_ = in.get_advancing();
    Picoseconds update = 0, quiet = 0;
    bool update_pending = in.get_time(update);
    bool quiet_pending = in.get_time(quiet);
    update_events_ = in.get_advancing();
    // These ids are forgotten without a cancel, so freeze must have dropped the events beforehand.
    update_event_ = 0;
    compare_events_ = {};
    quiet_end_.reset();
    // In the order the run schedules them: equal times keep their order.
    if (update_pending)
        schedule_update(update);
    if (quiet_pending)
        quiet_end_ = quiet;
    for (unsigned c = 0; c < kChannels; ++c)
        if (compare_pending[c])
            schedule_compare_at(c, compares[c]);
    update_irq();
}

void Timer::trigger_input(unsigned itr) {
    // A quiet one-pulse run that is over still has CEN set until it is settled, and the trigger
    // would be ignored as if the timer were counting.
    settle();
    uint32_t smcr = reg(Smcr);
    // Both fields are split: bit 16 is the top of the mode, bits 20 and 21 are the top of the
    // trigger selection.
    unsigned sms = (smcr & 7u) | (((smcr >> 16) & 1u) << 3);
    unsigned ts = ((smcr >> 4) & 7u) | (((smcr >> 20) & 3u) << 3);
    if (sms != kSmsTrigger || ts != itr || counting())
        return;
    set_reg(Cr1, reg(Cr1) | (1u << Cr1Cen));
    set_flag(1u << 6); // TIF
    start();
}

void Timer::set_flag(uint32_t bits) {
    set_reg(Sr, reg(Sr) | bits);
    update_irq();
}

void Timer::update_irq() {
    uint32_t pending = reg(Sr) & reg(Dier);
    // A shared line takes the low eight flags together; on split lines bit 0 drives the update
    // line and bits 1 to 4 the compare line.
    if (instance_.update_irq == instance_.compare_irq) {
        machine().set_irq_line(instance_.update_irq, pending & 0xFFu);
        return;
    }
    machine().set_irq_line(instance_.update_irq, pending & DierUie);
    machine().set_irq_line(instance_.compare_irq, pending & 0x1Eu);
}

void Timer::on_read(uint32_t offset) {
    // CNT is not kept up to date while counting, so it is worked out at the read.
    if (offset == Cnt && counting())
        set_reg(Cnt, counter());
    if (offset == Sr && counting() && repetition_left_ == 0) {
        // A compare that nothing watched took no event: its flag is raised when read, once a period.
        uint32_t count = counter();
        for (unsigned c = 0; c < kChannels; ++c) {
            // Remembering run_start_ keeps a flag that software has cleared from coming back at
            // the next read in the same period.
            if (compare_matters(c) || oc_mode(c) == 0 || lazy_flag_run_[c] == run_start_)
                continue;
            if (count >= shadow_.ccr[c] && shadow_.ccr[c] >= start_count_) {
                lazy_flag_run_[c] = run_start_;
                set_flag(2u << c);
            }
        }
    }
}

void Timer::on_write(uint32_t offset, uint32_t old_value, uint32_t new_value) {
    switch (offset) {
    case Cr1: {
        bool was = old_value & (1u << Cr1Cen), now = new_value & (1u << Cr1Cen);
        if (now && !was)
            start();
        else if (was && !now) {
            set_reg(Cnt, counter());
            stop();
        }
        break;
    }
    case Sr:
        // Ones leave a flag as it was and cannot set it: with flags 0x3, writing 0x2 leaves 0x2.
        set_reg(Sr, old_value & new_value & kSrMask); // write 0 to clear
        break;
    case Egr:
        set_reg(Egr, 0);
        if (new_value & EgrUg) {
            // A software update puts PSC, ARR, RCR and the compare values in force without waiting
            // for the period to end.
            load_shadows();
            set_reg(Cnt, 0);
            toggled_ = {};
            set_flag(SrUif);
            if (counting()) {
                // The booked events were timed with the old values. start then takes the zeroed
                // CNT and the repetition count just loaded.
                stop();
                start();
            }
        }
        break;
    case Arr:
        if (!(reg(Cr1) & (1u << Cr1Arpe))) {
            // Without preload the running period ends at the new value (the counter wraps at once if past
            // it).
            uint32_t count = counter();
            // The count is taken before this line because counter wraps it by shadow_.arr.
            shadow_.arr = new_value;
            if (counting()) {
                stop();
                // The limit keeps the remaining ticks above 0: at count 50 with a new ARR of 19,
                // the run starts at 19 and the period ends 20 - 19 = 1 tick later.
                start_count_ = std::min(count, new_value);
                begin_run();
            }
        }
        break;
    case Dier:
        if (counting() && repetition_left_ == 0)
            schedule_compares(); // an interrupt enabled within a period still comes at its compare
        break;
    default:
        if (offset >= Ccr1 && offset < Ccr1 + 4 * kChannels) {
            unsigned c = (offset - Ccr1) / 4;
            uint32_t ccmr = reg(c < 2 ? Ccmr1 : Ccmr2);
            // The preload bit is 3 for even channel indexes and 11 for odd ones; when it is set,
            // the value waits in the register for load_shadows.
            if (!(ccmr & (1u << (3 + (c % 2) * 8)))) // no preload: takes effect at once
                shadow_.ccr[c] = new_value;
        }
        break;
    }
    // Writes to SR and DIER both change what is pending, so the lines are driven again after the
    // switch.
    update_irq();
}

} // namespace vstm32
