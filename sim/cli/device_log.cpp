#include "sim/cli/device_log.h"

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
    size_t level = line_.find("[E][");
    if (level != std::string::npos && line_.find_first_not_of("0123456789 ") == level)
        last_error_ = line_.substr(level);
}

} // namespace vsim
