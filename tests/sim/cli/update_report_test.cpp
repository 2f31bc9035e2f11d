// The simulator's reading of the update's progress records and of the device log: which progress lines it
// shows, the overall figure, the stage times with their names, and the last error-level log line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim/cli/device_log.h"
#include "sim/cli/update_report.h"

namespace {

using vstm32::kPicosPerMilli;

// The text has no terminator of its own on the wire: lines_of adds the zero byte that ends a
// record, and gives all bytes of a record the same time.
struct Record {
    const char* text;
    vstm32::Picoseconds at;
};

// Records of a short run: stage 1 in small steps, its overall figure dipping, then stage 2 and the end.
const Record kRun[] = {
    {"progress 1 0 1 Loading update manifest", 0},
    {"progress 1 5 1 Loading update manifest", 1 * kPicosPerMilli},
    {"progress 1 15 1 Loading update manifest", 2 * kPicosPerMilli},
    {"progress 1 18 0 Loading update manifest", 3 * kPicosPerMilli},
    {"progress 1 100 0 Loading update manifest", 18 * kPicosPerMilli},
    {"progress 2 0 3 Checking DFU file", 18 * kPicosPerMilli},
    {"progress 2 92 40 Checking DFU file", 30 * kPicosPerMilli},
    {"end 0", 40 * kPicosPerMilli},
};

// Plays kRun into a fresh report and returns the lines it showed. The stage times are checked
// here, so they are held to the same values whichever way every_report is set.
std::vector<std::string> lines_of(bool every_report) {
    std::vector<std::string> lines;
    vsim::UpdateReport report([&](const std::string& line) { lines.push_back(line); }, [] {}, every_report);
    for (const Record& record : kRun) {
        for (const char* c = record.text; *c; ++c)
            report.on_byte(static_cast<uint8_t>(*c), record.at);
        report.on_byte(0, record.at);
    }
    // Stage 1 runs from 0 to 18 ms. Stage 2 runs from 18 ms to the 50 ms passed in, which gives 32
    // ms: the end record at 40 ms does not close it.
    EXPECT_EQ(report.stage_times(50 * kPicosPerMilli),
              "1 Loading update manifest 0.018 s, 2 Checking DFU file 0.032 s");
    return lines;
}

// Of stage 1, 5% is left out as it is in the same ten as 0%, 15% is shown, and 18% is left out
// again. The overall figure drops to 0 in the records from 18% on, yet the line at 100% still says
// 1%.
TEST(UpdateReport, ShowsStageChangesAndTensWithAnOverallThatNeverFalls) {
    EXPECT_EQ(lines_of(false), (std::vector<std::string>{
                                   "update: stage 1 at 0%, overall 1%: Loading update manifest",
                                   "update: stage 1 at 15%, overall 1%: Loading update manifest",
                                   "update: stage 1 at 100%, overall 1%: Loading update manifest",
                                   "update: stage 2 at 0%, overall 3%: Checking DFU file",
                                   "update: stage 2 at 92%, overall 40%: Checking DFU file",
                                   "update: overall 100%",
                                   "update: the worker returned 0",
                               }));
}

TEST(UpdateReport, EveryReportShowsEachRecord) {
    std::vector<std::string> lines = lines_of(true);
    // One line for each record and one more, because the end record gives two: the overall 100%
    // and the worker's result.
    ASSERT_EQ(lines.size(), std::size(kRun) + 1);
    EXPECT_EQ(lines[1], "update: stage 1 at 5%, overall 1%: Loading update manifest");
    EXPECT_EQ(lines[3], "update: stage 1 at 18%, overall 1%: Loading update manifest");
}

// The third line must win: it is later than the first error, the fourth is an info line that
// merely quotes [E], and the last has no line end. The result also loses the leading time, the
// colour sequences and the carriage return.
TEST(DeviceLog, KeepsTheLastErrorLineWithoutColours) {
    vsim::DeviceLog log;
    const std::string text =
        "178 \x1b[0;31m[E][MavoHalSDMMC] \x1b[0msdmmc_init_mmc failed\r\n"
        "190 \x1b[0;32m[I][Storage] \x1b[0mmounted\r\n"
        "197 \x1b[0;31m[E][Updater] \x1b[0mPtr open failed: Err: filesystem not ready\r\n"
        "198 \x1b[0;32m[I][Updater] \x1b[0mquoting [E][x] is not an error\r\n"
        "199 \x1b[0;31m[E][Cut] \x1b[0mno line end yet";
    for (char c : text)
        log.on_byte(c);
    EXPECT_EQ(log.last_error(), "[E][Updater] Ptr open failed: Err: filesystem not ready");
}

} // namespace
