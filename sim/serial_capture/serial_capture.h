#pragma once
// Serial line captures as text, one word a line:
//
//   # serial capture of USART2
//   0.012345678 tx 115200 55
//
// the virtual time in seconds (to the nanosecond) at which the word's start bit began, `tx` for a word the
// microcontroller sent and `rx` for one it was sent, the sender's rate in baud, the word in hex (the bits
// as they went, so a parity bit is its top bit). Lines starting with '#' are remarks.

#include <cstdint>
#include <fstream>
#include <istream>
#include <optional>
#include <string>
#include <vector>

#include "platform/stm32u5/core/virtual_clock.h"

namespace vsim {

struct CapturedWord {
    vstm32::Picoseconds time = 0;
    bool from_board = false;
    uint32_t rate = 0;
    uint16_t word = 0;

    bool operator==(const CapturedWord&) const = default;
};

std::string capture_line(const CapturedWord& word);

// Writes a capture into a file as the words come.
class CaptureWriter {
  public:
    // Replaces the file; false when it cannot be written.
    bool open(const std::string& path, const std::string& port);
    void add(const CapturedWord& word) { out_ << capture_line(word); }
    // False when writing failed somewhere.
    bool close();

  private:
    std::ofstream out_;
};

struct ReadCapture {
    std::string port; // from the heading, empty without one
    std::vector<CapturedWord> words;
};

// The capture, or a message naming the first line that does not parse.
struct CaptureParse {
    std::optional<ReadCapture> capture;
    std::string error;
};
CaptureParse read_capture(std::istream& in);

} // namespace vsim
