#pragma once
// --realtime: virtual time held to the wall clock. Each call waits until the wall clock has reached the
// virtual time since the first call; a host that falls more than 50 ms behind is said once, and again when it
// is back within 10 ms.

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include "platform/stm32u5/core/virtual_clock.h"

namespace vsim {

class RealtimePace {
  public:
    using WallTime = std::chrono::steady_clock::time_point;
    // line: a "sim:" line without its prefix; now and wait_until: the wall clock, the host's by default.
    explicit RealtimePace(
        std::function<void(const std::string&)> line,
        std::function<WallTime()> now = std::chrono::steady_clock::now,
        std::function<void(WallTime)> wait_until = [](WallTime t) { std::this_thread::sleep_until(t); });

    void at(vstm32::Picoseconds virtual_now);

  private:
    std::function<void(const std::string&)> line_;
    std::function<WallTime()> now_;
    std::function<void(WallTime)> wait_until_;
    std::optional<WallTime> start_;
    bool behind_ = false;
};

} // namespace vsim
