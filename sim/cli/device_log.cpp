#include "sim/cli/device_log.h"

namespace vsim {

void DeviceLog::on_byte(char byte) {
    // Colour codes are ESC '[' parameters, ended by a letter.
    if (in_escape_) {
        in_escape_ = !((byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z'));
        return;
    }
    if (byte == '\x1b') {
        in_escape_ = true;
    } else if (byte == '\n') {
        on_line();
        line_.clear();
    } else if (byte != '\r') {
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
