// The receiver on a line, sender and receiver alone: what it hands on is what sampling the levels finds,
// whether it may take a frame whole or must sample it. The cases sit where taking a frame whole would go
// wrong: a next start bit inside the stop bit's samples, a sender stopped mid-frame, word lengths or rates
// that differ.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "platform/stm32u5/core/virtual_clock.h"
#include "platform/stm32u5/usart/frame_receiver.h"
#include "platform/stm32u5/usart/frame_sender.h"
#include "platform/stm32u5/usart/serial_line.h"

namespace {

using namespace vstm32;

constexpr Picoseconds kBit = 1'085'069; // 921600 baud

struct Sent {
    FrameFormat format;
    Picoseconds bit_time;
};

// Sends `words` back to back (each when the last has left) and collects what the receiver hands on.
// `stop_after`: the sender is stopped that long after the last frame started.
std::vector<ReceivedFrame> carry(const Sent& sent, const FrameReceiver::Settings& receiving,
                                 const std::vector<uint16_t>& words, Picoseconds stop_after = 0) {
    VirtualClock clock;
    SerialLine line;
    FrameSender sender(clock);
    sender.connect(&line);
    std::vector<ReceivedFrame> received;
    FrameReceiver receiver(
        clock, [&] { return receiving; }, [&](const ReceivedFrame& frame) { received.push_back(frame); });
    receiver.connect(&line);
    receiver.set_enabled(true);
    size_t next = 0;
    std::function<void()> send_next = [&] {
        if (next == words.size())
            return;
        bool last = next + 1 == words.size();
        sender.send(words[next++], sent.format, sent.bit_time, send_next);
        if (last && stop_after)
            clock.schedule_in(stop_after, [&] { sender.abort(); });
    };
    send_next();
    clock.advance_to(clock.now() + 100 * sent.format.frame_time(sent.bit_time));
    return received;
}

// ReceivedFrame as one comparable word: the flags above the 9 word bits.
uint32_t packed(const ReceivedFrame& frame) {
    return frame.word | (frame.framing_error ? 1u << 12 : 0) | (frame.noise ? 1u << 13 : 0) |
           (frame.parity_error ? 1u << 14 : 0);
}
constexpr uint32_t kFe = 1u << 12, kNe = 1u << 13, kPe = 1u << 14;

TEST(FrameReceiver, HandsOnWhatSamplingFinds) {
    FrameFormat n81;
    FrameFormat half_stop = n81;
    half_stop.stop_half_bits = 1;
    FrameFormat nine = n81;
    nine.word_bits = 9;
    FrameFormat even = n81;
    even.word_bits = 9;
    even.parity = Parity::Even;
    FrameReceiver::Settings at_921600{kBit, n81, 16};
    FrameReceiver::Settings even_921600{kBit, even, 16};
    FrameReceiver::Settings slow_3_percent{kBit * 103 / 100, n81, 16};
    struct Case {
        const char* what;
        Sent sent;
        FrameReceiver::Settings receiving;
        std::vector<uint16_t> words;
        std::vector<uint32_t> expected;
        Picoseconds stop_after = 0;
    } cases[] = {
        {"same settings", {n81, kBit}, at_921600, {0x55, 0x00, 0xFF, 0x81}, {0x55, 0x00, 0xFF, 0x81}},
        {"the divider's 919540 baud against 921600", {n81, 1'087'500}, at_921600, {0x01, 0x80}, {0x01, 0x80}},
        {"a parity bit that does not match", {nine, kBit}, even_921600, {0x100, 0x003}, {0x100 | kPe, 0x003}},
        // Half a stop bit, then the next start bit; a receiver 3% slow samples its whole stop bit inside it,
        // and finds no fall after that in the second frame, all low.
        {"the next start bit inside the stop sample",
         {half_stop, kBit},
         slow_3_percent,
         {0x41, 0x00},
         {0x41 | kFe}},
        // The receiver takes the ninth bit (0) for the stop bit.
        {"nine bits sent, eight expected", {nine, kBit}, at_921600, {0x0AA}, {0x0AA | kFe}},
        // The sender stops after the start bit and two data bits: the rest reads high.
        {"a sender stopped mid-frame", {n81, kBit}, at_921600, {0x00}, {0xFF & ~0x03u}, 3 * kBit},
        // 12% slow: bit 3 is sampled twice, bit 7 in the stop bit's place.
        {"12% slow", {n81, kBit * 112 / 100}, at_921600, {0x0F}, {0x1F | kFe}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint32_t> got;
        for (const ReceivedFrame& frame : carry(c.sent, c.receiving, c.words, c.stop_after))
            got.push_back(packed(frame));
        EXPECT_EQ(got, c.expected);
    }
}

} // namespace
