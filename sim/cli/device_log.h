#pragma once
// Reads the device log as it streams out: its lines without colour codes, and the last error-level one, which
// usually says why a failed run failed.

#include <string>

#include "sim/cli/plain_log.h"

namespace vsim {

class DeviceLog {
  public:
    void on_byte(char byte);
    // "[E][Tag] text" of the last error-level line; empty when there was none.
    const std::string& last_error() const { return last_error_; }

  private:
    void on_line();

    PlainLog plain_;
    std::string line_;
    std::string last_error_;
};

} // namespace vsim
