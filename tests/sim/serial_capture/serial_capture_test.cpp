// The capture file's lines: what is written reads back the same, and a line out of form names itself.
#include <gtest/gtest.h>

#include <sstream>

#include "sim/serial_capture/serial_capture.h"

namespace {

using vsim::CapturedWord;

TEST(SerialCapture, LinesReadBackAsWritten) {
    // Whole nanoseconds, as a line has nine decimals: picoseconds below 1000 could not come back
    // equal.
    const std::vector<CapturedWord> words = {
        {0, true, 115200, 0x00},
        {1'234'567'891'000, false, 921600, 0x7F},                  // nanoseconds kept
        {25 * vstm32::kPicosPerSecond + 7'000, true, 9600, 0x1A5}, // a 9-bit word
    };
    std::string text = "# serial capture of USART2\n";
    for (const CapturedWord& word : words)
        text += vsim::capture_line(word);
    EXPECT_EQ(vsim::capture_line(words[1]), "1.234567891 rx 921600 7f\n");

    std::istringstream in(text);
    vsim::CaptureParse parsed = vsim::read_capture(in);
    ASSERT_TRUE(parsed.capture) << parsed.error;
    EXPECT_EQ(parsed.capture->port, "USART2");
    EXPECT_EQ(parsed.capture->words, words);
}

TEST(SerialCapture, LineOutOfFormIsNamed) {
    // One fault each: too few decimals, an unknown direction, a rate in letters, a digit that is
    // not hex, an extra field, a word over 16 bits (hex 10000 is 65536), and no whole seconds.
    for (const char* line : {"0.5 tx 115200 41", "0.000000001 up 115200 41", "0.000000001 tx fast 41",
                             "0.000000001 tx 115200 4g", "0.000000001 tx 115200 41 extra",
                             "0.000000001 tx 115200 10000", ".000000001 tx 115200 41"}) {
        // The heading and a good word come first, so the faulty line is the third, and the number
        // in the error must count the heading too.
        std::istringstream in(std::string("# serial capture of USART6\n0.000000000 tx 230400 41\n") + line +
                              "\n");
        vsim::CaptureParse parsed = vsim::read_capture(in);
        EXPECT_FALSE(parsed.capture) << line;
        EXPECT_EQ(parsed.error, "line 3 is not a captured word") << line;
    }
}

} // namespace
