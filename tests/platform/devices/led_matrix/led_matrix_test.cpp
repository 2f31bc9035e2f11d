// The LED matrix: the driver chain takes the front display's configuration and frames, the row register and
// grey clock light one column per scan step, and the picture shows each pixel's three grey values only while
// the rows scan with the power on. Misuse of the protocol is reported.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/devices/led_matrix/led_matrix.h"
#include "tests/platform/devices/led_matrix/led_stream.h"

namespace {

using namespace vdev;
using vstm32::Picoseconds;
using vstm32::PinId;

constexpr PinId kPower{1, 12};
constexpr PinId kLatch{0, 1};
// One pass over the 24 entries of a row table therefore takes 24 x 18 = 432 microseconds of
// virtual time.
constexpr Picoseconds kStep = 18 * vstm32::kPicosPerMicro;

// Drives the matrix by hand through its data port, row register, grey clock and pins, on a virtual
// clock that moves only when scan() or a test advances it. Misuse reports collect in a list, so a
// test can demand that there are none or look for a particular one.
class LedMatrixTest : public ::testing::Test {
  public: // the cases' lambdas act on the fixture
    LedMatrixTest() {
        // The pull-up keeps the power line high until pull_power_low(true) overrides it and the
        // pin reads low.
        pins.set_chip_drive(kPower, vstm32::Drive::PullUp);
        matrix.on_misuse = [this](const std::string& text) { misuse.push_back(text); };
    }
    void send(const std::vector<uint8_t>& bytes) {
        // One call is one transfer: port_idle() closes it, so LE cycles at its end do not run on
        // into those that open the next send.
        matrix.port_data(bytes, 2);
        matrix.port_idle();
    }
    // What the driver does before the rows go on: configuration, one unsynchronised empty frame, then ten
    // frames each after a vsync; each transfer `delay` idle cycles late, so that its commands end within a
    // byte rather than at its edge.
    void start_up(const std::vector<uint8_t>& frame, unsigned delay = 0) {
        auto transfer = [&](const std::vector<uint8_t>& bytes) { send(led_stream::delayed(bytes, delay)); };
        transfer(led_stream::configuration());
        auto black =
            led_stream::frame_stream(std::vector<uint8_t>(led_stream::kFrameBytes), led_stream::linear);
        transfer(black);
        for (int i = 0; i < 10; ++i) {
            transfer({led_stream::kVsync});
            // Only the tenth synchronised frame carries the picture. The nine before it are black,
            // so whatever lights up later came from this last transfer.
            transfer(i == 9 ? led_stream::frame_stream(frame, led_stream::linear) : black);
        }
    }
    // Row steps as the hardware runs them: the grey-clock burst, then the step's byte shifted and latched.
    void scan(unsigned steps, const std::array<uint8_t, 24>& table = led_stream::kRowsOn) {
        for (unsigned i = 0; i < steps; ++i) {
            matrix.grey_clock({clock.now(), 125'000, 62'500, 138});
            // step_ lives in the fixture, so a later scan() goes on in the row sequence where the
            // previous one stopped instead of starting again at entry 0.
            matrix.row_data(table[step_ % 24]);
            pins.set_chip_drive(kLatch, vstm32::Drive::High);
            pins.set_chip_drive(kLatch, vstm32::Drive::Low);
            ++step_;
            // Time moves after the latch, so a picture taken right after scan() sees a last row
            // step that is 18 microseconds old.
            clock.advance_to(clock.now() + kStep);
        }
    }
    void expect_shows(const std::vector<uint8_t>& frame) {
        LedPicture picture = matrix.picture();
        for (unsigned y = 0; y < LedPicture::kHeight; ++y)
            for (unsigned x = 0; x < LedPicture::kWidth; ++x) {
                const uint8_t* p = &frame[(y * LedPicture::kWidth + x) * 3];
                // Frames hold blue, green, red while Rgb16 is filled red first, hence the reversed
                // indices. Row 0, column 1 of the test frame is the bytes 1, 0, 254 and must show
                // as red 65278, green 0, blue 257.
                Rgb16 expected{led_stream::linear(p[2]), led_stream::linear(p[1]), led_stream::linear(p[0])};
                ASSERT_EQ(picture.at(y, x), expected) << "row " << y << " column " << x;
            }
    }

    // The clock and the pins must stay declared before the matrix, whose initialiser uses them:
    // members are initialised in declaration order.
    vstm32::VirtualClock clock;
    vstm32::PinNets pins;
    LedMatrix matrix{clock, pins, kPower, kLatch};
    std::vector<std::string> misuse;
    unsigned step_ = 0;
};

TEST_F(LedMatrixTest, ConfigurationReachesEveryColourUnitOfEveryChip) {
    send(led_stream::configuration());
    const LedDriverChain& chain = matrix.chain();
    for (unsigned chip = 0; chip < LedDriverChain::kChips; ++chip) {
        SCOPED_TRACE(chip);
        // Each register write sends the same three values to each chip, so the expectations do not
        // depend on the chip. The second register differs per colour, which would expose swapped
        // colour units.
        EXPECT_EQ(chain.config(chip, LedDriverChain::Red, 1), 0x1730);
        EXPECT_EQ(chain.config(chip, LedDriverChain::Red, 2), 0x7FFF);
        EXPECT_EQ(chain.config(chip, LedDriverChain::Green, 2), 0x73FF);
        EXPECT_EQ(chain.config(chip, LedDriverChain::Blue, 2), 0x5FFF);
        EXPECT_EQ(chain.config(chip, LedDriverChain::Blue, 3), 0x41F7);
        EXPECT_EQ(chain.config(chip, LedDriverChain::Green, 4), 0x4001);
    }
    EXPECT_EQ(chain.scan_lines(), 24u);
    EXPECT_TRUE(chain.operating());
    // One preactive word opens each of the five register writes, the closing operation enable
    // included.
    EXPECT_EQ(chain.commands(LedDriverCommand::Preactive), 5u);
    // The streamed front() is evaluated only if the check fails, which is when the list has an
    // element.
    EXPECT_TRUE(misuse.empty()) << misuse.front();
}

TEST_F(LedMatrixTest, FrameShowsPixelForPixelOnceTheRowsScan) {
    auto frame = led_stream::test_frame();
    start_up(frame);
    // The first transmit position is the farthest chip's first output on scan line 0: row 15, column 48.
    EXPECT_EQ(matrix.chain().grey(2, 0, 0, LedDriverChain::Blue), led_stream::linear(48));
    // Output 1 is fed by transmit position 3, because three positions in a row serve the three
    // chips. It maps to row 15 - 1 = 14, column 48, so its green is 14 * 16 = 224, or 57568 after
    // linear().
    EXPECT_EQ(matrix.chain().grey(2, 0, 1, LedDriverChain::Green), led_stream::linear(14 * 16));
    EXPECT_TRUE(matrix.picture().dark()) << "nothing lit before the rows scan";
    scan(48);
    expect_shows(frame);
    EXPECT_TRUE(misuse.empty()) << misuse.front();
}

// Commands that end between a byte's cycles see every bit clocked before their end, and none after it.
class LedMatrixDelayTest : public LedMatrixTest, public ::testing::WithParamInterface<unsigned> {};

TEST_P(LedMatrixDelayTest, CommandsEndingWithinAByteShowTheSameFrame) {
    auto frame = led_stream::test_frame();
    start_up(frame, GetParam());
    EXPECT_EQ(matrix.chain().config(1, LedDriverChain::Blue, 2), 0x5FFF);
    EXPECT_EQ(matrix.chain().commands(LedDriverCommand::Preactive), 5u);
    scan(48);
    expect_shows(frame);
    EXPECT_TRUE(misuse.empty()) << misuse.front();
}

// A byte holds four cycles, so delays of 1 to 3 cover the shifts within it. With a delay of 1 the
// vsync byte 0xA8 becomes 0x2A, 0x00.
INSTANTIATE_TEST_SUITE_P(IdleCycles, LedMatrixDelayTest, ::testing::Values(1u, 2u, 3u));

TEST_F(LedMatrixTest, LaterFramesWithoutVsyncReplaceThePicture) {
    start_up(led_stream::test_frame());
    scan(48);
    auto next = led_stream::test_frame();
    // XOR with a non-zero value changes each byte, so a channel left over from the first picture
    // cannot match.
    for (size_t i = 0; i < next.size(); ++i)
        next[i] = static_cast<uint8_t>(next[i] ^ 0x5A);
    send(led_stream::frame_stream(next, led_stream::linear));
    scan(24);
    expect_shows(next);
    EXPECT_TRUE(misuse.empty()) << misuse.front();
}

TEST_F(LedMatrixTest, DarkWhileTheRowsAreOffTheScanStopsOrThePowerIsCut) {
    struct Case {
        const char* name;
        std::function<void(LedMatrixTest&)> after_picture;
    };
    const Case cases[] = {
        {"rows off", [](LedMatrixTest& t) { t.scan(48, led_stream::kRowsOff); }},
        {"scan stopped",
         [](LedMatrixTest& t) { t.clock.advance_to(t.clock.now() + 2 * LedMatrix::kPersistence); }},
        {"power pulled low", [](LedMatrixTest& t) { t.matrix.pull_power_low(true); }},
        {"power cut and back",
         [](LedMatrixTest& t) {
             t.matrix.pull_power_low(true);
             t.matrix.pull_power_low(false);
             // Rows scan again here, yet the picture stays dark because the cut lost the chain's
             // configuration and grey values.
             t.scan(48);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        start_up(led_stream::test_frame());
        scan(48);
        // Proves the picture was lit, so that the darkness below is the doing of the case's
        // action.
        ASSERT_FALSE(matrix.picture().dark());
        c.after_picture(*this);
        EXPECT_TRUE(matrix.picture().dark());
        // The third case leaves the power pulled low; the next start_up() needs it back.
        matrix.pull_power_low(false);
    }
}

TEST_F(LedMatrixTest, PowerCutLosesTheChipsState) {
    start_up(led_stream::test_frame());
    matrix.pull_power_low(true);
    EXPECT_FALSE(matrix.powered());
    EXPECT_TRUE(pins.level(kPower) == false);
    matrix.pull_power_low(false);
    EXPECT_TRUE(matrix.powered());
    EXPECT_FALSE(matrix.chain().operating());
    // Before the cut these two read 0x1730 and linear(48) = 12336.
    EXPECT_EQ(matrix.chain().config(0, LedDriverChain::Red, 1), 0);
    EXPECT_EQ(matrix.chain().grey(2, 0, 0, LedDriverChain::Blue), 0);
}

TEST_F(LedMatrixTest, ProtocolMisuseIsReported) {
    // LE rises only at the end of the last word, so the count sets how many bits precede the
    // command: 8 words give 128 and 10 give 160, where the chain's 3 chips x 3 colours x 16 bits
    // need 144.
    auto words = [](unsigned count, unsigned le_cycles) {
        std::vector<uint8_t> out;
        for (unsigned i = 0; i < count; ++i)
            led_stream::append_word(out, 0x1234, i + 1 == count ? le_cycles : 0);
        return out;
    };
    // Joined parts travel as one transfer, with no idle port between them.
    auto join = [](std::vector<std::vector<uint8_t>> parts) {
        std::vector<uint8_t> out;
        for (auto& part : parts)
            out.insert(out.end(), part.begin(), part.end());
        return out;
    };
    struct Case {
        const char* name;
        std::function<void(LedMatrixTest&)> act;
        const char* expected;
    };
    const Case cases[] = {
        {"a data latch after eight words",
         [&](LedMatrixTest& t) {
             t.send(join({led_stream::configuration(), words(8, 1)}));
         },
         "data latch after 128 bits"},
        {"a data latch after ten words",
         [&](LedMatrixTest& t) {
             t.send(join({led_stream::configuration(), words(10, 1)}));
         },
         "data latch after 160 bits"},
        {"a configuration write without preactive", [&](LedMatrixTest& t) { t.send(words(9, 4)); },
         "cfg1 write without a preactive"},
        {"a vsync in the middle of a frame",
         [&](LedMatrixTest& t) {
             t.send(join({led_stream::configuration(), words(9, 1), words(9, 1)}));
             t.send(
                 {led_stream::kVsync}); // a transfer of its own: joined to the latch, LE would be high for 4
         },
         "vsync after 2 data latches"},
        {"a register read",
         [&](LedMatrixTest& t) {
             t.send(led_stream::register_write(5, {0, 0, 0}));
         },
         "not wired"},
        {"LE high for 16 cycles", [&](LedMatrixTest& t) { t.send(words(1, 16)); }, "names no command"},
        {"rows lit on data without a vsync",
         [&](LedMatrixTest& t) {
             t.send(join({led_stream::configuration(),
                          led_stream::frame_stream(led_stream::test_frame(), led_stream::linear)}));
             // The scan brings out the report: start_up() also sends a frame before its first
             // vsync, and that alone is not misuse.
             t.scan(2);
         },
         "without a vsync sequence"},
        {"data while unpowered",
         [&](LedMatrixTest& t) {
             t.matrix.pull_power_low(true);
             t.send(led_stream::configuration());
         },
         "unpowered"},
        {"four data lines", [&](LedMatrixTest& t) { t.matrix.port_data(words(9, 1), 4); }, "takes 2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        matrix.pull_power_low(true); // a fresh chain for each case
        matrix.pull_power_low(false);
        // Cleared after the power cycle, so the list holds only what this case causes.
        misuse.clear();
        c.act(*this);
        // Ends the test if nothing was reported, since front() below needs an element.
        ASSERT_FALSE(misuse.empty());
        // Only the first report must match; others may follow it.
        EXPECT_NE(misuse.front().find(c.expected), std::string::npos) << ::testing::PrintToString(misuse);
    }
}

} // namespace
