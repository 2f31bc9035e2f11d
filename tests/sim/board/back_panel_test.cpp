// The back panel on the board: bytes on SPI1 with PA6 low reach it, and what it refuses ends a strict run
// there and then, or is one of the board's remarks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lib/drivers/ssd1320/ssd1320.h"
#include "lib/runtime/thread/kernel_services.h"
#include "platform/devices/oled/ssd1320.h"
#include "targets/board/spi/spi.h"
#include "tests/lib/runtime/thread/thread_test_support.h"
#include "tests/support/virtual_board.h"

namespace {

TEST(BoardBackPanel, RefusalsEndAStrictRunAndAreRemarksOtherwise) {
    // Each mode gets a board of its own, so no register or remark carries over from the strict
    // pass.
    for (bool strict : {true, false}) {
        SCOPED_TRACE(strict ? "strict" : "not strict");
        vtest::VirtualBoard board{vsim::BoardOptions{.strict = strict}};
        std::vector<std::string> remarks;
        board.on_report = [&](const std::string& line) { remarks.push_back(line); };
        // The refused 0x5C stands between 0xA1 and 0xA0, so segment_remap tells how far the panel
        // got: set if the run stopped at 0x5C, clear again if the rest was taken.
        const uint8_t table[] = {0x00, 0xA1, 0x00, 0x5C, 0x00, 0xA0, 0xFF};
        // Set by the program itself after the send returns; if it is still false, the run ended
        // inside the send.
        bool past_refusal = false;
        std::string log;
        auto result = board.run_kernel_test([&] {
            thread_test::start_runtime(log);
            mavo_hal_spi_config_init_early();
            mavo_delay_ms(1);
            ssd1320_send_init_sequence(table, sizeof(table));
            past_refusal = true;
        });
        // Other models report through the same callback, so only lines with the panel's prefix are
        // compared.
        std::vector<std::string> panel_remarks;
        for (const std::string& line : remarks)
            if (line.starts_with("back panel:"))
                panel_remarks.push_back(line);
        if (strict) {
            EXPECT_EQ(result.cause, vstm32::RunCause::Strict);
            EXPECT_EQ(result.detail, "strict: back panel: unknown command 0x5C");
            EXPECT_FALSE(past_refusal);
            EXPECT_TRUE(board.back_panel().registers().segment_remap) << "what came before was taken";
        } else {
            EXPECT_EQ(result.end, vstm32::RunEnd::Finished) << result.detail;
            // Comparing the whole list also proves that the bytes around 0x5C drew no remark.
            EXPECT_EQ(panel_remarks, std::vector<std::string>{"back panel: unknown command 0x5C"});
            EXPECT_FALSE(board.back_panel().registers().segment_remap) << "what came after was taken too";
        }
    }
}

} // namespace
