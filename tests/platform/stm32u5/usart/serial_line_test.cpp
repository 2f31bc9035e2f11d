// The line's levels and edges are worked out from the frames laid on it: each case lists the changes a
// scope on the wire would show, and the line must give the same levels at every instant and the same edges
// from every starting point, sender stopped mid-frame and forgotten history included.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/stm32u5/usart/serial_line.h"

namespace {

using namespace vstm32;

constexpr Picoseconds kBit = 10;
constexpr Picoseconds kSpan = 250; // past every case's last change

struct Laid {
    Picoseconds start;
    uint16_t word;
    unsigned bits;
};

struct Change {
    Picoseconds time;
    bool level;
};

struct Case {
    const char* what;
    std::vector<Laid> frames;
    std::optional<Picoseconds> cut; // after the last frame was laid
    std::vector<Change> changes;    // in the order they happen
};

bool level_after(const std::vector<Change>& changes, Picoseconds time) {
    bool level = true;
    for (const Change& change : changes)
        if (change.time <= time)
            level = change.level;
    return level;
}

std::optional<Picoseconds> first_edge(const std::vector<Change>& changes, bool level, Picoseconds from,
                                      unsigned nth) {
    for (const Change& change : changes)
        if (change.time >= from && change.level == level && --nth == 0)
            return change.time;
    return std::nullopt;
}

TEST(SerialLine, LevelsAndEdgesAreThoseOfTheFramesLaid) {
    const Case cases[] = {
        {"alternating bits",
         {{0, 0x55, 8}},
         {},
         {{0, 0}, {10, 1}, {20, 0}, {30, 1}, {40, 0}, {50, 1}, {60, 0}, {70, 1}, {80, 0}, {90, 1}}},
        {"all zeros rise only at the stop bit", {{0, 0x00, 8}}, {}, {{0, 0}, {90, 1}}},
        {"all ones rise after the start bit", {{0, 0xFF, 8}}, {}, {{0, 0}, {10, 1}}},
        {"nine bits, the last low", {{0, 0x0FF, 9}}, {}, {{0, 0}, {10, 1}, {90, 0}, {100, 1}}},
        {"stopped inside a low bit",
         {{0, 0x55, 8}},
         45,
         {{0, 0}, {10, 1}, {20, 0}, {30, 1}, {40, 0}, {45, 1}}},
        {"stopped inside a high bit", {{0, 0x55, 8}}, 35, {{0, 0}, {10, 1}, {20, 0}, {30, 1}}},
        {"stopped as a bit falls", {{0, 0x55, 8}}, 40, {{0, 0}, {10, 1}, {20, 0}, {30, 1}, {40, 0}, {40, 1}}},
        {"stopped as it starts", {{0, 0x55, 8}}, 0, {{0, 0}, {0, 1}}},
        {"stopped during its stop bits", {{0, 0x00, 8}}, 95, {{0, 0}, {90, 1}}},
        {"frames back to back",
         {{0, 0x03, 8}, {100, 0x80, 8}, {200, 0x00, 7}},
         {},
         {{0, 0}, {10, 1}, {30, 0}, {90, 1}, {100, 0}, {180, 1}, {200, 0}, {280, 1}}},
        {"stopped frame followed by another at once",
         {{0, 0x00, 8}, {50, 0xFE, 8}},
         {},
         {{0, 0}, {50, 1}, {50, 0}, {70, 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SerialLine line;
        unsigned notices = 0;
        line.set_listener([&] { notices++; });
        for (const Laid& laid : c.frames) {
            if (&laid != &c.frames.front() && laid.start < (&laid - 1)->start + (laid.bits + 2) * kBit)
                line.cut(laid.start); // a sender stopped and started again
            line.drive_frame(laid.start, laid.word, laid.bits, kBit);
        }
        if (c.cut)
            line.cut(*c.cut);
        EXPECT_GE(notices, c.frames.size());
        for (Picoseconds t = 0; t < kSpan + 100; ++t)
            ASSERT_EQ(line.level_at(t), level_after(c.changes, t)) << "at " << t;
        for (bool level : {false, true}) {
            for (Picoseconds from = 0; from < kSpan + 100; ++from)
                ASSERT_EQ(line.edge_to(level, from), first_edge(c.changes, level, from, 1))
                    << "to " << level << " from " << from;
            for (unsigned nth = 1; nth <= c.changes.size() + 1; ++nth)
                ASSERT_EQ(line.edge_to(level, 0, nth), first_edge(c.changes, level, 0, nth))
                    << "nth " << nth << " to " << level;
        }
        const Laid& last = c.frames.back();
        std::optional<SerialLine::Frame> frame = line.frame_from(last.start);
        ASSERT_TRUE(frame);
        EXPECT_EQ(frame->word, last.word);
        EXPECT_EQ(frame->whole, !c.cut || *c.cut >= last.start + (last.bits + 1) * kBit);
        EXPECT_FALSE(line.frame_from(last.start + 1));
    }
}

// A receiver forgets what it sampled. One expecting fewer bits than were sent forgets from inside a frame:
// the rest of that frame still counts, and the next start is found behind it.
TEST(SerialLine, ForgettingKeepsWhatLiesAhead) {
    SerialLine line;
    line.drive_frame(0, 0x0FF, 9, kBit); // low again from 90, high at 100
    line.drive_frame(100, 0x0F, 8, kBit);
    line.forget_before(85); // an 8-bit receiver's stop sample
    EXPECT_FALSE(line.level_at(95));
    EXPECT_TRUE(line.level_at(30)) << "earlier times read as the line did when it was forgotten";
    EXPECT_EQ(line.edge_to(false, 0), Picoseconds{90});
    EXPECT_EQ(line.edge_to(true, 86), Picoseconds{100});
    EXPECT_EQ(line.edge_to(false, 91), Picoseconds{100});

    line.forget_before(195);
    EXPECT_EQ(line.edge_to(false, 0), std::nullopt);
    EXPECT_TRUE(line.level_at(150));
    EXPECT_FALSE(line.frame_from(0));
    line.drive_frame(300, 0x00, 8, kBit);
    EXPECT_EQ(line.edge_to(true, 0), Picoseconds{390});
}

} // namespace
