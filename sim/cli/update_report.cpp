#include "sim/cli/update_report.h"

#include <cstdio>
#include <sstream>

namespace vsim {

void UpdateReport::on_byte(uint8_t byte, vstm32::Picoseconds now) {
    if (byte != 0) {
        record_.push_back(static_cast<char>(byte));
        return;
    }
    std::string record;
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
        std::getline(in, status, '\0');
        for (char& c : status)
            if (c == '\n')
                c = ' ';
        last_status_ = status;
        if (stages_.empty() || stages_.back().stage != stage)
            stages_.push_back({stage, now});
        line_("update: stage " + std::to_string(stage) + " at " + std::to_string(stage_progress) +
              "%, overall " + std::to_string(overall) + "%: " + status);
    } else if (kind == "end") {
        int32_t code = 0;
        in >> code;
        worker_result_ = code;
        line_("update: the worker returned " + std::to_string(code));
        if (code != 0)
            failed_();
    } else {
        line_("update: unreadable report \"" + record + "\"");
    }
}

std::string UpdateReport::stage_times(vstm32::Picoseconds now) const {
    std::string text;
    for (size_t i = 0; i < stages_.size(); ++i) {
        vstm32::Picoseconds end = i + 1 < stages_.size() ? stages_[i + 1].start : now;
        char part[48];
        std::snprintf(part, sizeof part, "%s%d %.3f s", text.empty() ? "" : ", ", stages_[i].stage,
                      static_cast<double>(end - stages_[i].start) /
                          static_cast<double>(vstm32::kPicosPerSecond));
        text += part;
    }
    return text;
}

} // namespace vsim
