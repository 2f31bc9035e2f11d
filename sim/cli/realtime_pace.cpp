/*
 * Compares the wall clock with virtual time on each call and sleeps only when virtual time is
 * ahead; a late host is not made to wait, which is how it catches up.
 */
#include "sim/cli/realtime_pace.h"

#include "sim/cli/seconds_text.h"

namespace vsim {
namespace {

constexpr auto kBehind = std::chrono::milliseconds(50);
constexpr auto kCaughtUp = std::chrono::milliseconds(10);

} // namespace

RealtimePace::RealtimePace(std::function<void(const std::string&)> line, std::function<WallTime()> now,
                           std::function<void(WallTime)> wait_until)
    : line_(std::move(line)), now_(std::move(now)), wait_until_(std::move(wait_until)) {}

void RealtimePace::at(vstm32::Picoseconds virtual_now) {
    WallTime now = now_();
    // Back-dated by the virtual time already passed, so the first call sees no lag even when
    // virtual time does not begin at zero.
    if (!start_)
        start_ = now - std::chrono::nanoseconds(virtual_now / 1000);
    WallTime target = *start_ + std::chrono::nanoseconds(virtual_now / 1000);
    auto lag = now - target;
    // Two thresholds keep the messages from alternating: a lag of 30 ms changes nothing in either
    // state.
    if (!behind_ && lag > kBehind) {
        behind_ = true;
        line_("realtime: the host cannot keep up: " +
              std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(lag).count()) +
              " ms behind the wall clock at " + seconds_text(virtual_now));
    } else if (behind_ && lag <= kCaughtUp) {
        behind_ = false;
        line_("realtime: caught up with the wall clock at " + seconds_text(virtual_now));
    }
    if (lag < std::chrono::nanoseconds(0))
        wait_until_(target);
}

} // namespace vsim
