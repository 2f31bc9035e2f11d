/*
 * Joins the filtered log bytes into lines and picks out the entries worth reporting after the run.
 * A last line without its line end is not looked at.
 */
#include "sim/cli/device_log.h"

#include <string_view>

namespace vsim {

void DeviceLog::on_byte(char byte) {
    if (!plain_.keeps(byte))
        return;
    if (byte == '\n') {
        on_line();
        line_.clear();
    } else {
        line_.push_back(byte);
    }
}

void DeviceLog::on_line() {
    // A line is "TICKS [L][Tag] text".
    size_t level = line_.find_first_not_of("0123456789 ");
    // Nothing but digits and spaces, or an empty line.
    if (level == std::string::npos)
        return;
    std::string_view entry = std::string_view(line_).substr(level);
    if (entry.starts_with("[E]["))
        last_error_ = entry;
    else if (entry.starts_with("[W][DfuFile] ") && entry.ends_with(", skipping"))
        dfu_skips_.emplace_back(entry);
}

} // namespace vsim
