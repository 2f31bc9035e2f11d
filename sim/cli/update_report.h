#pragma once
// The update worker's progress as the image reports it on ITM stimulus port 1 (until the executor service
// shows it on the displays): one NUL-ended record per report, "progress STAGE STAGE_PROGRESS OVERALL STATUS",
// and "end CODE" when the worker has returned. Turns them into the simulator's own lines and keeps the
// virtual time each stage took.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/stm32u5/core/virtual_clock.h"

namespace vsim {

class UpdateReport {
  public:
    // line: a "sim:" line without its prefix; failed: the worker returned a failure. Lines are made for every
    // stage change and for a stage's progress crossing into the next 10 %, or for every report with
    // every_report; the overall percentage they show never goes backwards, and a successful end shows 100.
    UpdateReport(std::function<void(const std::string&)> line, std::function<void()> failed,
                 bool every_report = false)
        : line_(std::move(line)), failed_(std::move(failed)), every_report_(every_report) {}

    // One byte from the port at virtual time now.
    void on_byte(uint8_t byte, vstm32::Picoseconds now);

    struct StageTime {
        int stage;
        std::string name; // the status text of the stage's first report
        vstm32::Picoseconds start;
        vstm32::Picoseconds end;
    };
    // In the order the stages ran, the last one up to `now`.
    std::vector<StageTime> stages(vstm32::Picoseconds now) const;
    // "1 Loading update manifest 0.120 s, 2 Checking DFU file 0.500 s, ..." of stages(now); empty when no
    // report came.
    std::string stage_times(vstm32::Picoseconds now) const;
    // The status text of the last report, its line break shown as a blank.
    const std::string& last_status() const { return last_status_; }
    std::optional<int32_t> worker_result() const { return worker_result_; }

  private:
    struct StageSpan {
        int stage;
        std::string name;
        vstm32::Picoseconds start;
    };
    void on_record(const std::string& record, vstm32::Picoseconds now);

    std::function<void(const std::string&)> line_;
    std::function<void()> failed_;
    bool every_report_;
    int shown_tens_ = -1; // the stage progress's tens in the last line
    int shown_overall_ = 0;
    std::string record_;
    std::vector<StageSpan> stages_;
    std::string last_status_;
    std::optional<int32_t> worker_result_;
};

} // namespace vsim
