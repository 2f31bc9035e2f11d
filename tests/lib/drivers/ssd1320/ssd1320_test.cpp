// The OLED driver against the controller model on the board's SPI bus: the power-up order and its waits,
// the command table's format and its fatal cases, frame writes into the full window, sleep and wake.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "lib/drivers/ssd1320/ssd1320.h"
#include "lib/runtime/thread/kernel_services.h"
#include "targets/board/spi/spi.h"
#include "tests/lib/runtime/thread/thread_test_support.h"
#include "tests/support/back_panel_traffic.h"
#include "tests/support/crash_site.h"

namespace {

using Bytes = std::vector<uint8_t>;
using vstm32::kPicosPerMilli;
using vstm32::Picoseconds;

// One run on a fresh board with the panel on its bus (a board runs its image once).
class Ssd1320Driver : public ::testing::Test {
  protected:
    vstm32::RunResult run(const std::function<void()>& body) {
        // The panel is built on the old board, so it goes first. The member order gives the same
        // sequence when the fixture is destroyed.
        panel_.reset();
        board_.reset();
        board_ = std::make_unique<vtest::VirtualBoard>(vsim::BoardOptions{.strict = true});
        panel_ = std::make_unique<vtest::BackPanelTraffic>(*board_);
        supply_edges.clear();
        // A new board needs a new listener. It is added before the image starts, so the first
        // switch-on is recorded with its time.
        board_->pins().listen(vtest::kBackPanelWiring.supply_enable, [this](bool high) {
            supply_edges.push_back({board_->now(), high});
        });
        log.clear();
        return board_->run_kernel_test([&] {
            thread_test::start_runtime(log);
            mavo_hal_spi_config_init_early();
            mavo_delay_ms(1); // the controller out of its power-on reset
            body();
        });
    }
    // For runs that must end normally with every command accepted by the controller model. It
    // returns nothing because ASSERT macros need a void function.
    void run_ok(const std::function<void()>& body) {
        auto result = run(body);
        ASSERT_EQ(result.end, vstm32::RunEnd::Finished) << result.detail << log;
        ASSERT_TRUE(panel().controller().refusals().empty()) << panel().controller().refusals().front();
    }
    vtest::VirtualBoard& board() { return *board_; }
    vtest::BackPanelTraffic& panel() { return *panel_; }
    // The last time the command was sent.
    Picoseconds start_of_command(uint8_t opcode) {
        const auto& transfers = panel().transfers();
        // Searched from the newest transfer back, since an opcode can be sent more than once: 0xAE
        // goes out in the set-up and again for sleep. Data transfers are skipped because a pixel
        // byte may equal the opcode.
        for (auto t = transfers.rbegin(); t != transfers.rend(); ++t)
            if (!t->data && t->bytes[0] == opcode)
                return t->start;
        // A command that was never sent fails the test here; the zero just lets the caller go on.
        ADD_FAILURE() << "no command " << int(opcode);
        return 0;
    }

    std::string log;
    struct Edge {
        Picoseconds at;
        bool high;
    };
    std::vector<Edge> supply_edges;

  private:
    std::unique_ptr<vtest::VirtualBoard> board_;
    std::unique_ptr<vtest::BackPanelTraffic> panel_;
};

TEST_F(Ssd1320Driver, InitConfiguresClearsSuppliesAndLightsThePanel) {
    Picoseconds started = 0, returned = 0;
    run_ok([&] {
        // Read inside the body, so the start-up waits in run() are not counted as part of init.
        started = board().now();
        ssd1320_init();
        returned = board().now();
    });
    const std::vector<Bytes> configuration = {
        {0xAE},
        {0xD5, 0x22},
        {0xA8, 0x4F},
        {0xD3, 0x78},
        {0xA2, 0x00},
        {0xA1},
        {0xC0},
        {0xDA, 0x32},
        {0x81, 0x27},
        {0xBC, 0x0C},
        {0xD9, 0x62},
        {0xDB, 0x30},
        {0xAD, 0x10},
        {0xD8, 0xD5, 0xF0, 0x21},
        {0xBE, 0x02, 0x04, 0x07, 0x0A, 0x0E, 0x12, 0x16, 0x1B, 0x1F, 0x24, 0x29, 0x2F, 0x34, 0x3A, 0x3F},
        {0x20, 0x00},
        {0xA4},
        {0xA6}};
    std::vector<Bytes> expected = configuration;
    expected.push_back({0x21, 0x00, 0x4F, 0x22, 0x00, 0x9F}); // the clear's window
    expected.push_back({0xAF});
    // commands() holds no data transfers, so the cleared frame is checked separately below.
    EXPECT_EQ(panel().commands(), expected);

    const auto& transfers = panel().transfers();
    // 18 set-up commands, the window and 0xAF make 20 commands; the clear's data is the one
    // transfer more.
    ASSERT_EQ(transfers.size(), expected.size() + 1);
    // Transfers 0 to 17 are the set-up and 18 is the window, so 19 is the data that follows it.
    const vtest::OledTransfer& clear = transfers[configuration.size() + 1];
    EXPECT_TRUE(clear.data);
    EXPECT_EQ(clear.bytes, Bytes(SSD1320_FRAME_SIZE, 0));

    EXPECT_GE(transfers.front().start - started, 1 * kPicosPerMilli) << "a settling wait before the table";
    ASSERT_EQ(supply_edges.size(), 1u) << "the supply comes on once";
    EXPECT_TRUE(supply_edges[0].high);
    EXPECT_GT(supply_edges[0].at, clear.start) << "after the panel's RAM is cleared";
    // The supply gets at least 5 ms before the panel is switched on, and init returns no sooner
    // than 10 ms after that command started.
    EXPECT_GE(start_of_command(0xAF) - supply_edges[0].at, 5 * kPicosPerMilli);
    EXPECT_GE(returned - start_of_command(0xAF), 10 * kPicosPerMilli);

    vdev::OledPicture shown = panel().controller().picture();
    EXPECT_TRUE(panel().controller().lit());
    EXPECT_EQ(shown, vdev::OledPicture{}) << "lit, every pixel black";
}

struct TableCase {
    const char* name;
    Bytes table;
    size_t length;
    std::vector<Bytes> commands;
    Picoseconds gap; // at least between the first two commands
};

// A table entry is a byte with the number of bytes after the opcode, then the opcode and those
// bytes. 0xFE is followed by a wait in milliseconds and 0xFF ends the table. Thus 00 A1 sends one
// byte, and 02 21 00 4F sends the three bytes 21 00 4F.
TEST_F(Ssd1320Driver, CommandTableEntriesAndWaits) {
    const TableCase cases[] = {
        {"commands of one and of several bytes",
         {0x00, 0xA1, 0x02, 0x21, 0x00, 0x4F, 0xFF},
         7,
         {{0xA1}, {0x21, 0x00, 0x4F}},
         0},
        {"a wait between two commands",
         {0x00, 0xA1, 0xFE, 7, 0x00, 0xA0, 0xFF},
         7,
         {{0xA1}, {0xA0}},
         7 * kPicosPerMilli},
        {"the longest command, 16 bytes",
         {0x0F, 0xBE, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 0xFF},
         18,
         {{0xBE, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}},
         0},
        {"the end marker ends the table before its length", {0x00, 0xA1, 0xFF, 0x00, 0xA0}, 5, {{0xA1}}, 0},
    };
    for (const TableCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a fresh board, so the commands compared below come from this table alone.
        run_ok([&] { ssd1320_send_init_sequence(c.table.data(), c.length); });
        EXPECT_EQ(panel().commands(), c.commands);
        if (c.gap) {
            // Measured from start to start, so the first command's own transfer time counts
            // towards the gap.
            EXPECT_GE(panel().transfers()[1].start - panel().transfers()[0].start, c.gap);
        }
    }
}

TEST(Ssd1320DriverFatal, MalformedCommandTablesAreFatal) {
    struct Case {
        const char* name;
        Bytes table;
        size_t length;
        std::vector<Bytes> sent; // the entries before the fault
        const char* check;
    };
    // Each fault is the first check that fails. In the overrunning command the offset is 2 and the
    // size 4, and 2 + 1 + 4 exceeds the length of 6. In the table without an end marker the offset
    // reaches 4 with length 4, so the 0xFF at index 4 is never read. The wait at offset 2 needs 4
    // bytes but the length is 3.
    const Case cases[] = {
        {"a length byte of 16",
         {0x00, 0xA1, 0x10, 0xA0, 0xFF},
         5,
         {{0xA1}},
         "mavo_check(entry < kMaxCommandSize"},
        {"a length byte of 253", {0xFD, 0xA0, 0xFF}, 3, {}, "mavo_check(entry < kMaxCommandSize"},
        {"no end marker within the length",
         {0x00, 0xA1, 0x00, 0xA0, 0xFF},
         4,
         {{0xA1}, {0xA0}},
         "mavo_check(offset < length"},
        {"a command running past the length",
         {0x00, 0xA1, 0x03, 0xD8, 0xD5, 0xF0},
         6,
         {{0xA1}},
         "mavo_check(offset + 1 + size <= length"},
        {"a wait without its time", {0x00, 0xA1, 0xFE}, 3, {{0xA1}}, "mavo_check(offset + 2 <= length"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fatal check ends the board's run, so each case boots its own.
        vtest::VirtualBoard board;
        vtest::BackPanelTraffic panel{board};
        std::string log;
        auto result = board.run_kernel_test([&] {
            thread_test::start_runtime(log);
            mavo_hal_spi_config_init_early();
            mavo_delay_ms(1);
            ssd1320_send_init_sequence(c.table.data(), c.length);
        });
        EXPECT_TRUE(vtest::crashed_at(result, "lib/drivers/ssd1320/ssd1320.cpp", c.check)) << log;
        // Entries are checked as they are reached, not in a pass beforehand, so the good ones have
        // already gone out.
        EXPECT_EQ(panel.commands(), c.sent) << "what comes before the fault is sent";
    }
}

TEST_F(Ssd1320Driver, DrawWritesTheFrameIntoTheFullWindow) {
    Bytes frame(SSD1320_FRAME_SIZE);
    // i / 80 adds the row number at 80 bytes a row, making each row start 49 higher than the last,
    // modulo 256. A row written to the wrong place therefore shows.
    for (size_t i = 0; i < frame.size(); ++i)
        frame[i] = static_cast<uint8_t>(i * 7 + i / 80);
    run_ok([&] {
        ssd1320_init();
        ssd1320_draw(frame.data());
    });
    const vtest::OledTransfer& last = panel().transfers().back();
    EXPECT_TRUE(last.data);
    EXPECT_EQ(last.bytes, frame);
    // The full window is set again before the frame, so the data starts at the first byte of RAM
    // wherever the previous write ended.
    EXPECT_EQ(panel().commands().back(), (Bytes{0x21, 0x00, 0x4F, 0x22, 0x00, 0x9F}));
    const std::vector<uint8_t>& ram = panel().controller().ram();
    // Compares the frame's length only; the RAM beyond it is not looked at.
    EXPECT_TRUE(std::equal(frame.begin(), frame.end(), ram.begin())) << "RAM rows 0..79";
    vdev::OledPicture picture = panel().controller().picture();
    EXPECT_EQ(picture.grey_at(0, 0), frame[0] & 0xF) << "the low nibble is the left pixel";
    EXPECT_EQ(picture.grey_at(1, 0), frame[0] >> 4);
    // Column 159 is odd, so the last pixel is the high nibble of the last byte.
    EXPECT_EQ(picture.grey_at(159, 79), frame.back() >> 4);
}

TEST_F(Ssd1320Driver, SettingsAndSleep) {
    SSD1320GrayscaleTable table;
    // Fifteen rising levels from 3 to 59, all different, so a swapped or shifted entry is caught.
    for (uint8_t i = 0; i < 15; ++i)
        table.levels[i] = static_cast<uint8_t>(4 * i + 3);
    bool lit_asleep = true, lit_awake = false;
    run_ok([&] {
        ssd1320_init();
        ssd1320_set_contrast(25);
        ssd1320_set_grayscale_table(&table);
        ssd1320_sleep_mode(true);
        // Sampled during the run, because the panel is awake again by the time the body ends.
        lit_asleep = panel().controller().lit();
        ssd1320_sleep_mode(false);
        lit_awake = panel().controller().lit();
    });
    // Read after the sleep and wake, so this also shows that both settings survive them.
    EXPECT_EQ(panel().controller().registers().contrast, 25);
    EXPECT_TRUE(std::equal(std::begin(table.levels), std::end(table.levels),
                           panel().controller().registers().grey_levels.begin()));
    std::vector<Bytes> commands = panel().commands();
    EXPECT_EQ(commands[commands.size() - 2], Bytes{0xAE});
    EXPECT_EQ(commands.back(), Bytes{0xAF});
    // On at init, off for sleep and on again for waking.
    ASSERT_EQ(supply_edges.size(), 3u);
    EXPECT_FALSE(supply_edges[1].high);
    // start_of_command finds the sleep's 0xAE, not the one in the set-up. The + 1 lets an edge at
    // the very moment the command starts still count as first.
    EXPECT_LT(supply_edges[1].at, start_of_command(0xAE) + 1) << "asleep: the supply goes first";
    EXPECT_FALSE(lit_asleep);
    EXPECT_TRUE(lit_awake);
}

} // namespace
