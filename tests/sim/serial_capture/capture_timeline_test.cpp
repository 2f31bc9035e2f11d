// Reading a capture: Kermit packets found and checked among the text, stretches split where the sender or
// its rate changes.
#include <gtest/gtest.h>

#include "sim/serial_capture/capture_timeline.h"
#include "tests/support/kermit_frames.h"

namespace {

using kermit_test::Bytes;

// The parser takes 16-bit words, since a captured word can be wider than a byte.
std::vector<uint16_t> words_of(const Bytes& bytes) {
    return {bytes.begin(), bytes.end()};
}

struct PacketCase {
    const char* name;
    Bytes packet;
    std::optional<vsim::KermitPacketInfo> expected;
};

// GoogleTest finds this by argument lookup and prints the case's name instead of its bytes.
void PrintTo(const PacketCase& c, std::ostream* out) {
    *out << c.name;
}

Bytes with_byte(Bytes bytes, size_t at, uint8_t value) {
    bytes[at] = value;
    return bytes;
}

Bytes without_line_end(Bytes bytes) {
    bytes.pop_back();
    return bytes;
}

// More than the 94 that a plain packet's single length character can count, so these go out in the
// extended form.
const Bytes kData(200, 'a');

class KermitPacketAt : public testing::TestWithParam<PacketCase> {};

TEST_P(KermitPacketAt, Decodes) {
    const PacketCase& c = GetParam();
    std::optional<vsim::KermitPacketInfo> packet = vsim::kermit_packet_at(words_of(c.packet));
    ASSERT_EQ(packet.has_value(), c.expected.has_value());
    if (!packet)
        return;
    EXPECT_EQ(packet->type, c.expected->type);
    EXPECT_EQ(packet->seq, c.expected->seq);
    EXPECT_EQ(packet->data_length, c.expected->data_length);
    EXPECT_EQ(packet->extended, c.expected->extended);
    EXPECT_EQ(packet->check_ok, c.expected->check_ok);
    EXPECT_EQ(packet->size, c.expected->size);
}

// expected holds type, seq, data length, extended, check ok and size. An ack is 6 long: mark,
// length, seq, type, check and line end. The extended form adds two length characters and a header
// check, so 200 data bytes make 209, and byte 6, spoiled in bad_header_check, is that header
// check. A bad check still gives a packet, and a missing line end is left out of the size: 5.
INSTANTIATE_TEST_SUITE_P(
    Packets, KermitPacketAt,
    testing::Values(PacketCase{"ack", kermit_test::frame('Y', 3),
                               vsim::KermitPacketInfo{'Y', 3, 0, false, true, 6}},
                    PacketCase{"data", kermit_test::frame('D', 63, Bytes(90, 'x')),
                               vsim::KermitPacketInfo{'D', 63, 90, false, true, 96}},
                    PacketCase{"extended", kermit_test::frame('D', 2, kData, true),
                               vsim::KermitPacketInfo{'D', 2, 200, true, true, 209}},
                    PacketCase{"bad_check", kermit_test::reply('N', 5, {}, true),
                               vsim::KermitPacketInfo{'N', 5, 0, false, false, 6}},
                    PacketCase{"bad_header_check", with_byte(kermit_test::frame('D', 2, kData, true), 6, '!'),
                               vsim::KermitPacketInfo{'D', 2, 200, true, false, 209}},
                    PacketCase{"no_line_end", without_line_end(kermit_test::frame('Z', 1)),
                               vsim::KermitPacketInfo{'Z', 1, 0, false, true, 5}}),
    [](const testing::TestParamInfo<PacketCase>& info) { return std::string(info.param.name); });

TEST(KermitPacketAt, IncompletePacketIsNone) {
    Bytes packet = kermit_test::frame('D', 2, kData, true);
    // Cut after the mark, before the extended length, before the data, and one data byte short:
    // 206 of 209. A cut of one would lose just the line end, which may be missing.
    for (size_t cut : {size_t{1}, size_t{4}, size_t{7}, packet.size() - 3}) {
        Bytes head(packet.begin(), packet.begin() + static_cast<std::ptrdiff_t>(cut));
        EXPECT_FALSE(vsim::kermit_packet_at(words_of(head))) << cut;
    }
    EXPECT_FALSE(vsim::kermit_packet_at(words_of(with_byte(kermit_test::frame('Y', 0), 0, 'A'))));
}

vsim::ReadCapture capture_of(const std::vector<std::pair<bool, Bytes>>& sends, uint32_t rate = 115200) {
    vsim::ReadCapture capture{"USART2", {}};
    vstm32::Picoseconds time = 0;
    for (const auto& [from_board, bytes] : sends) {
        // time runs on across the sends, one millisecond a word, and is raised before it is
        // stored: the first word is at 0.001 s.
        for (uint8_t byte : bytes)
            capture.words.push_back({time += vstm32::kPicosPerSecond / 1000, from_board, rate, byte});
    }
    return capture;
}

Bytes text(const std::string& s) {
    return {s.begin(), s.end()};
}

// The times follow from the byte counts: Menu and its line end take 1 to 6 ms, go and its return 7
// to 9, the 19-byte packet (13 data and 6 around them) 10 to 28, the quote 29.
TEST(CaptureTimeline, PacketsStandApartFromTheTextAroundThem) {
    Bytes sent = text("go\r");
    Bytes packet = kermit_test::frame('S', 0, kermit_test::init_params(94, 9024));
    sent.insert(sent.end(), packet.begin(), packet.end());
    sent.push_back('"');
    vsim::ReadCapture capture =
        capture_of({{false, text("Menu\r\n")}, {true, sent}, {false, kermit_test::reply('Y', 0)}});
    EXPECT_EQ(vsim::capture_timeline(capture), "USART2\n"
                                               "   0.001000000  rx  115200  \"Menu\\r\\n\"\n"
                                               "   0.007000000  tx  115200  \"go\\r\"\n"
                                               "   0.010000000  tx  115200  kermit S seq 0 len 13 check ok\n"
                                               "   0.029000000  tx  115200  \"\\\"\"\n"
                                               "   0.030000000  rx  115200  kermit Y seq 0 len 0 check ok\n");
}

TEST(CaptureTimeline, RateChangeStartsAStretch) {
    vsim::ReadCapture capture = capture_of({{false, text("UU")}});
    capture.words[1].rate = 921600;
    // Same sender and rate, 1 ns later, so it joins the second stretch; being above 0xFF it is
    // shown in the braced form.
    capture.words.push_back({capture.words[1].time + 1000, false, 921600, 0x1FF});
    EXPECT_EQ(vsim::capture_timeline(capture), "USART2\n"
                                               "   0.001000000  rx  115200  \"U\"\n"
                                               "   0.002000000  rx  921600  \"U\\x{1ff}\"\n");
}

} // namespace
