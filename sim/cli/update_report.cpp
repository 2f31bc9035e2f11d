/*
 * Gathers bytes until a NUL, reads the finished record as words and turns it into lines for the
 * line callback. Progress reports also extend the list of stages, which holds just their starts;
 * the ends are worked out when the times are asked for.
 */
#include "sim/cli/update_report.h"

#include <algorithm>
#include <cstdio>
#include <sstream>

namespace vsim {

void UpdateReport::on_byte(uint8_t byte, vstm32::Picoseconds now) {
    if (byte != 0) {
        record_.push_back(static_cast<char>(byte));
        return;
    }
    std::string record;
    // The swap empties the buffer before the record is handled, so the next byte starts a new one.
    record.swap(record_);
    on_record(record, now);
}

void UpdateReport::on_record(const std::string& record, vstm32::Picoseconds now) {
    std::istringstream in(record);
    std::string kind;
    in >> kind;
    if (kind == "progress") {
        int stage = 0;
        int stage_progress = 0;
        int overall = 0;
        in >> stage >> stage_progress >> overall;
        in.get(); // the blank before the status
        std::string status;
        // A record holds no NUL, so this reads to its end, line breaks included.
        std::getline(in, status, '\0');
        for (char& c : status)
            if (c == '\n')
                c = ' ';
        last_status_ = status;
        // Only the last stage is compared: a stage that returns after another gets a second entry.
        bool new_stage = stages_.empty() || stages_.back().stage != stage;
        if (new_stage)
            stages_.push_back({stage, status, now});
        // The device's overall figure dips when it learns a later stage is skipped.
        shown_overall_ = std::max(shown_overall_, overall);
        // Stage progress 10, 14, 19, 20 makes lines at 10 and 20: 14 / 10 and 19 / 10 are both the
        // 1 already shown.
        if (!every_report_ && !new_stage && stage_progress / 10 == shown_tens_)
            return;
        shown_tens_ = stage_progress / 10;
        line_("update: stage " + std::to_string(stage) + " at " + std::to_string(stage_progress) +
              "%, overall " + std::to_string(shown_overall_) + "%: " + status);
    } else if (kind == "end") {
        int32_t code = 0;
        in >> code;
        worker_result_ = code;
        if (code == 0)
            line_("update: overall 100%");
        line_("update: the worker returned " + std::to_string(code));
        if (code != 0)
            failed_();
    } else {
        line_("update: unreadable report \"" + record + "\"");
    }
}

std::vector<UpdateReport::StageTime> UpdateReport::stages(vstm32::Picoseconds now) const {
    std::vector<StageTime> times;
    for (size_t i = 0; i < stages_.size(); ++i) {
        // Starts 0, 2 and 5 with now at 9 give ends 2, 5 and 9.
        vstm32::Picoseconds end = i + 1 < stages_.size() ? stages_[i + 1].start : now;
        times.push_back({stages_[i].stage, stages_[i].name, stages_[i].start, end});
    }
    return times;
}

std::string UpdateReport::stage_times(vstm32::Picoseconds now) const {
    std::string text;
    for (const StageTime& time : stages(now)) {
        char seconds[32];
        std::snprintf(seconds, sizeof seconds, " %.3f s",
                      static_cast<double>(time.end - time.start) /
                          static_cast<double>(vstm32::kPicosPerSecond));
        text += (text.empty() ? "" : ", ") + std::to_string(time.stage) + " " + time.name + seconds;
    }
    return text;
}

} // namespace vsim
