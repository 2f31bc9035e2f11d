#pragma once
// Reads the device log as it streams out: its lines without colour codes, and the last error-level one, which
// usually says why a failed run failed.

#include <string>
#include <vector>

#include "sim/cli/plain_log.h"

namespace vsim {

class DeviceLog {
  public:
    void on_byte(char byte);
    // "[E][Tag] text" of the last error-level line; empty when there was none.
    const std::string& last_error() const { return last_error_; }
    // The lines of DFU elements the firmware stage skipped, without their tick counts.
    const std::vector<std::string>& dfu_skips() const { return dfu_skips_; }

  private:
    void on_line();

    PlainLog plain_;
    std::string line_;
    std::string last_error_;
    std::vector<std::string> dfu_skips_;
};

} // namespace vsim
