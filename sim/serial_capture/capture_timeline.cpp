/*
 * Turns a capture into readable lines. capture_timeline() cuts the words into runs of one
 * direction and rate, tries kermit_packet_at() at each place where a packet could start, and
 * prints the words between packets as quoted text. Framing alone decides what counts as a packet;
 * a failed block check only changes the line to BAD. The search stays inside one run, so a packet
 * interrupted by a word from the other side comes out as text.
 */
#include "sim/serial_capture/capture_timeline.h"

#include <cstdio>
#include <vector>

#include "platform/devices/coprocessor/kermit_receiver.h"

namespace vsim {
namespace {

constexpr uint16_t kMark = 0x01;
constexpr uint16_t kLineEnd = 0x0D;

// Kermit sends small numbers as printable characters by adding 32. A word below 32 wraps to a huge
// value here, which the upper limit on a short packet's length turns down.
unsigned unchar(uint16_t word) {
    return word - 32u;
}

// The copy to bytes drops the bits above the eighth, so a ninth bit does not count in the sum.
uint8_t block_check(std::span<const uint16_t> words) {
    std::vector<uint8_t> bytes(words.begin(), words.end());
    return vdev::KermitReceiver::block_check(bytes.data(), bytes.size());
}

bool printable(uint16_t word) {
    return word >= 0x20 && word < 0x7F;
}

std::string quoted(std::span<const CapturedWord> words) {
    std::string text = "\"";
    for (const CapturedWord& w : words) {
        char escape[16];
        if (w.word == '"' || w.word == '\\')
            text += std::string("\\") + static_cast<char>(w.word);
        else if (printable(w.word))
            text += static_cast<char>(w.word);
        else if (w.word == '\r')
            text += "\\r";
        else if (w.word == '\n')
            text += "\\n";
        else {
            // Words above 0xFF get braces, which keep a third digit apart from text that follows:
            // 0x141 gives \x{141}, 0x07 gives \x07.
            std::snprintf(escape, sizeof escape, w.word > 0xFF ? "\\x{%03x}" : "\\x%02x", w.word);
            text += escape;
        }
    }
    return text + "\"";
}

std::string heading(const CapturedWord& first) {
    char line[64];
    // The remainder within the second is taken first, then cut to whole nanoseconds for the nine
    // digits.
    std::snprintf(line, sizeof line, "%4llu.%09llu  %s %7u  ",
                  static_cast<unsigned long long>(first.time / vstm32::kPicosPerSecond),
                  static_cast<unsigned long long>(first.time % vstm32::kPicosPerSecond / 1000),
                  first.from_board ? "tx" : "rx", static_cast<unsigned>(first.rate));
    return line;
}

std::string packet_text(const KermitPacketInfo& packet) {
    std::string text = "kermit " + std::string(1, packet.type) + " seq " + std::to_string(packet.seq) +
                       " len " + std::to_string(packet.data_length);
    if (packet.extended)
        text += " extended";
    return text + (packet.check_ok ? " check ok" : " check BAD");
}

bool same_stretch(const CapturedWord& a, const CapturedWord& b) {
    return a.from_board == b.from_board && a.rate == b.rate;
}

} // namespace

std::optional<KermitPacketInfo> kermit_packet_at(std::span<const uint16_t> w) {
    // The shortest packet is five words: mark, length, sequence, type and a one-word block check.
    if (w.size() < 5 || w[0] != kMark)
        return std::nullopt;
    KermitPacketInfo packet;
    packet.seq = unchar(w[2]) & 63u;
    packet.type = static_cast<char>(w[3]);
    size_t check_at = 0;
    // A length of zero marks an extended packet: its real length follows in w[4] and w[5] as two
    // base-95 digits, w[6] checks the header and the data starts at w[7].
    if (unchar(w[1]) == 0) {
        if (w.size() < 7)
            return std::nullopt;
        packet.extended = true;
        // For example, '!' and '%' give 1 * 95 + 5 = 100: 99 words of data, the block check at
        // w[106] and a size of 107.
        size_t counted = unchar(w[4]) * 95u + unchar(w[5]); // data and block check
        if (counted == 0 || w.size() < 7 + counted)
            return std::nullopt;
        packet.data_length = counted - 1;
        check_at = 6 + counted;
        packet.check_ok = block_check(w.subspan(1, 5)) == w[6];
    } else {
        // For example, '#' gives 3: no data, the block check at w[4] and a size of 5.
        size_t counted = unchar(w[1]); // sequence, type, data and block check
        if (counted < 3 || counted > 94 || w.size() < 2 + counted)
            return std::nullopt;
        packet.data_length = counted - 3;
        check_at = 1 + counted;
        packet.check_ok = true;
    }
    // The sum runs from the length word up to the word before the check; the mark is left out.
    packet.check_ok = packet.check_ok && block_check(w.subspan(1, check_at - 1)) == w[check_at];
    packet.size = check_at + 1;
    // Taking the line end along keeps it from showing up as a line of text after the packet.
    if (packet.size < w.size() && w[packet.size] == kLineEnd)
        ++packet.size;
    return packet;
}

std::string capture_timeline(const ReadCapture& capture) {
    std::string out = capture.port.empty() ? "" : capture.port + "\n";
    const std::vector<CapturedWord>& words = capture.words;
    size_t i = 0;
    while (i < words.size()) {
        size_t end = i;
        while (end < words.size() && same_stretch(words[i], words[end]))
            ++end;
        std::vector<uint16_t> stretch;
        for (size_t k = i; k < end; ++k)
            stretch.push_back(words[k].word);
        // The first word not yet printed. Words that start no packet wait here until the next
        // packet or the end of the run.
        size_t text_from = i;
        auto flush_text = [&](size_t upto) {
            if (upto > text_from)
                out += heading(words[text_from]) +
                       quoted(std::span(words).subspan(text_from, upto - text_from)) + "\n";
        };
        for (size_t k = i; k < end;) {
            std::optional<KermitPacketInfo> packet =
                kermit_packet_at(std::span<const uint16_t>(stretch).subspan(k - i));
            if (!packet) {
                ++k;
                continue;
            }
            flush_text(k);
            out += heading(words[k]) + packet_text(*packet) + "\n";
            k += packet->size;
            text_from = k;
        }
        flush_text(end);
        i = end;
    }
    return out;
}

} // namespace vsim
