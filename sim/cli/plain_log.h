#pragma once
// The device log as plain text: without its colour codes (ESC '[' parameters, ended by a letter) and with
// plain line ends (no carriage returns).

namespace vsim {

class PlainLog {
  public:
    // Whether byte, the next one of the log, belongs to the plain text.
    bool keeps(char byte);

  private:
    bool in_escape_ = false;
};

} // namespace vsim
