/*
 * Writes captured words as text lines and reads them back. capture_line() and word_of() are the
 * two ends of one format, so a change to either needs the other. Times are cut to whole
 * nanoseconds on writing, so a finer part does not come back. read_capture() gives up at the first
 * bad line and returns its number without the words read so far.
 */
#include "sim/serial_capture/serial_capture.h"

#include <charconv>
#include <cstdio>
#include <sstream>

namespace vsim {
namespace {

constexpr const char* kHeading = "# serial capture of ";
constexpr vstm32::Picoseconds kPicosPerNano = 1000;

// "S.NNNNNNNNN" as picoseconds; none unless it is exactly that form.
std::optional<vstm32::Picoseconds> time_of(const std::string& text) {
    // Exactly nine digits must follow the dot because they are read as a plain count of
    // nanoseconds; with fewer, 0.5 would mean 5 ns.
    size_t dot = text.find('.');
    if (dot == std::string::npos || dot == 0 || text.size() - dot - 1 != 9)
        return std::nullopt;
    uint64_t seconds = 0;
    uint64_t nanos = 0;
    auto whole = std::from_chars(text.data(), text.data() + dot, seconds);
    auto part = std::from_chars(text.data() + dot + 1, text.data() + text.size(), nanos);
    // A sign or letter stops from_chars early, so the end pointers show whether all characters
    // were digits.
    if (whole.ptr != text.data() + dot || part.ptr != text.data() + text.size())
        return std::nullopt;
    // For example, 0.012345678 gives 12345678 ns, which is 12345678000 ps.
    return seconds * vstm32::kPicosPerSecond + nanos * kPicosPerNano;
}

std::optional<CapturedWord> word_of(const std::string& line) {
    std::istringstream fields(line);
    std::string time, direction, rate, word, extra;
    // Four fields are needed, and reading a fifth has to fail.
    if (!(fields >> time >> direction >> rate >> word) || (fields >> extra))
        return std::nullopt;
    CapturedWord out;
    std::optional<vstm32::Picoseconds> at = time_of(time);
    if (!at || (direction != "tx" && direction != "rx"))
        return std::nullopt;
    out.time = *at;
    out.from_board = direction == "tx";
    auto rate_end = std::from_chars(rate.data(), rate.data() + rate.size(), out.rate);
    // Base 16 takes no 0x prefix: "0x5" stops at the x and is refused. Three digits are the most a
    // word may have.
    auto word_end = std::from_chars(word.data(), word.data() + word.size(), out.word, 16);
    if (rate_end.ptr != rate.data() + rate.size() || rate_end.ec != std::errc{} ||
        word_end.ptr != word.data() + word.size() || word_end.ec != std::errc{} || word.size() > 3)
        return std::nullopt;
    return out;
}

} // namespace

std::string capture_line(const CapturedWord& word) {
    char line[64];
    std::snprintf(line, sizeof line, "%llu.%09llu %s %u %02x\n",
                  static_cast<unsigned long long>(word.time / vstm32::kPicosPerSecond),
                  static_cast<unsigned long long>(word.time % vstm32::kPicosPerSecond / kPicosPerNano),
                  word.from_board ? "tx" : "rx", static_cast<unsigned>(word.rate),
                  static_cast<unsigned>(word.word));
    return line;
}

bool CaptureWriter::open(const std::string& path, const std::string& port) {
    // Binary mode keeps each line end a single '\n' on every platform.
    out_.open(path, std::ios::binary | std::ios::trunc);
    out_ << kHeading << port << "\n";
    return static_cast<bool>(out_);
}

bool CaptureWriter::close() {
    // Closing flushes what is still buffered, so a late write error shows up only now. Errors from
    // earlier add() calls are still held in the stream state.
    out_.close();
    return static_cast<bool>(out_);
}

CaptureParse read_capture(std::istream& in) {
    ReadCapture capture;
    std::string line;
    // Remarks and empty lines count too, so the number in the message matches the line in the
    // file.
    for (unsigned number = 1; std::getline(in, line); ++number) {
        // The heading is itself a '#' line, so it has to be looked at before remarks are skipped.
        // If there are several, the last one names the port.
        if (line.starts_with(kHeading))
            capture.port = line.substr(std::string(kHeading).size());
        if (line.empty() || line.starts_with('#'))
            continue;
        std::optional<CapturedWord> word = word_of(line);
        if (!word)
            return CaptureParse{std::nullopt, "line " + std::to_string(number) + " is not a captured word"};
        capture.words.push_back(*word);
    }
    return CaptureParse{std::move(capture), {}};
}

} // namespace vsim
