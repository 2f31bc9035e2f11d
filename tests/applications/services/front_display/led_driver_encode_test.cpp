// The LED driver chain's stream as the system encodes it, against the stream built apart from it: register
// writes, frames through the gamma table in the transmit order, and the gamma table's ends.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

#include "applications/services/front_display/led_driver_encode.h"
#include "tests/lib/runtime/memmgr/before_scheduler.h"
#include "tests/platform/devices/led_matrix/led_stream.h"

namespace {

using heap_test::run;

// Starts from a zeroed table, so an entry the builder failed to write would show up as 0 and not
// as a random value.
std::array<uint16_t, 256> gamma_of(uint8_t brightness) {
    std::array<uint16_t, 256> table{};
    led_driver_build_gamma(table.data(), brightness);
    return table;
}

TEST(LedDriverEncode, WordsCarryTheirCommandInTheLastLatchEnableCycles) {
    struct Case {
        uint16_t value;
        unsigned le_cycles;
    };
    // The cases run from no latch-enable cycles, plain data, to all 16 of a word. The values have
    // unequal halves or single bits at the ends, so swapped bytes or a reversed bit order would
    // show.
    const Case cases[] = {{0x0000, 0}, {0xFFFF, 0}, {0xA5C3, 1}, {0x1234, 3}, {0x8001, 14}, {0x7FFE, 16}};
    run([&] {
        for (const Case& c : cases) {
            std::vector<uint8_t> expected;
            led_stream::append_word(expected, c.value, c.le_cycles);
            uint8_t got[4];
            led_driver_encode_word(got, c.value, c.le_cycles);
            EXPECT_EQ(std::vector<uint8_t>(got, got + 4), expected)
                << std::hex << c.value << " " << c.le_cycles;
        }
    });
}

TEST(LedDriverEncode, RegisterWritesMatchTheChainsFormat) {
    struct Case {
        LedDriverCommand command;
        std::array<uint16_t, 3> values;
    };
    // Each write carries three values. They differ in the second and last cases, which makes their
    // order visible; three equal ones would hide a swap.
    const Case cases[] = {{LedDriverCmdWriteCfg1, {0x1730, 0x1730, 0x1730}},
                          {LedDriverCmdWriteCfg2, {0x7FFF, 0x73FF, 0x5FFF}},
                          {LedDriverCmdEnOp, {0, 0, 0}},
                          {LedDriverCmdMbist, {0x0102, 0x0304, 0x0506}}};
    run([&] {
        for (const Case& c : cases) {
            std::vector<uint8_t> got(LED_DRIVER_REGISTER_WRITE_SIZE);
            led_driver_encode_register_write(got.data(), c.command, c.values.data());
            EXPECT_EQ(got, led_stream::register_write(c.command, c.values)) << "command " << c.command;
        }
    });
}

TEST(LedDriverEncode, AFrameGoesOutInTransmitOrderThroughTheGammaTable) {
    auto frame = led_stream::test_frame();
    // Clears all three colours of pixel 5, so that the shortcut for black is compared with the
    // reference stream too.
    frame[5 * 3] = frame[5 * 3 + 1] = frame[5 * 3 + 2] = 0; // a black pixel takes the short way
    run([&] {
        std::array<uint16_t, LED_DRIVER_POSITIONS> index{};
        led_driver_build_index(index.data());
        // An entry is a pixel number, row * 72 + column: 15 * 72 + 48 = 1128 here and 14 * 72 + 48
        // = 1056 below. The positions start at the bottom row and work upwards.
        EXPECT_EQ(index[0], 15 * 72 + 48) << "position 0: row 15, column 48";
        EXPECT_EQ(index[3], 14 * 72 + 48) << "position 3: row 14, column 48";
        // Two brightness levels share one index table, since the transmit order does not depend on
        // the gamma table.
        for (uint8_t brightness : {100, 40}) {
            auto gamma = gamma_of(brightness);
            std::vector<uint8_t> got(LED_DRIVER_STREAM_SIZE);
            led_driver_encode_buffer(got.data(), frame.data(), gamma.data(), index.data());
            EXPECT_EQ(got, led_stream::frame_stream(frame, [&](uint8_t v) { return gamma[v]; }))
                << "brightness " << int{brightness};
        }
        auto gamma = gamma_of(100);
        std::vector<uint8_t> got(LED_DRIVER_STREAM_SIZE);
        // A null frame is allowed here and must encode exactly as a frame of zero bytes does.
        led_driver_encode_buffer(got.data(), nullptr, gamma.data(), index.data());
        EXPECT_EQ(got,
                  led_stream::frame_stream(std::vector<uint8_t>(LED_DRIVER_FRAME_SIZE), led_stream::linear));
    });
}

TEST(LedDriverEncode, GammaTableEnds) {
    run([] {
        auto full = gamma_of(100);
        EXPECT_EQ(full[0], 0);
        EXPECT_EQ(full[255], 65535);
        EXPECT_EQ(gamma_of(250), full) << "above 100 counts as 100";
        auto off = gamma_of(0);
        EXPECT_EQ(off, (std::array<uint16_t, 256>{}));
        auto dim = gamma_of(1);
        EXPECT_EQ(dim[0], 0);
        // The exact value is 65535 / 100, so truncating or rounding to nearest would give 655.
        EXPECT_EQ(dim[255], 656) << "ceil(655.35)";
        // The table may repeat a value but must not fall, or a brighter input would show darker.
        // The loop starts at 1 because each entry is compared with the one before it.
        for (unsigned i = 1; i < 256; ++i)
            ASSERT_GE(full[i], full[i - 1]) << i;
    });
}

} // namespace
