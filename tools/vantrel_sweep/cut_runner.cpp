/*
 * Runs the simulator for one cut, or for the uncut reference, on private copies of the starting
 * card and flash, and has the result checked. Runs in the same folder share those two files, which
 * is how a rerun boots from what the cut left behind. Each run has its own name for its output, so
 * the records of a cut and its rerun stay apart.
 */
#include "tools/vantrel_sweep/cut_runner.h"

#include <cstdio>

namespace vsweep {
namespace {

namespace fs = std::filesystem;

std::string seconds_text(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", seconds);
    return text;
}

// The card and flash of the start, in dir; the run's options for them.
struct RunFiles {
    fs::path card;
    fs::path flash;
};

// The starting files are copied, not used in place, so every cut begins from the same state. An
// old flash.bin must go first: copy_file fails on an existing target, and with an erased start a
// leftover from an earlier run would be used instead.
RunFiles start_files(const CutSetting& setting, const fs::path& dir) {
    fs::create_directories(dir);
    RunFiles files{dir / "card.img", dir / "flash.bin"};
    copy_sparse(setting.card, files.card);
    fs::remove(files.flash);
    if (!setting.flash.empty())
        fs::copy_file(setting.flash, files.flash);
    return files;
}

RunRecord run(const CutSetting& setting, const RunFiles& files, const fs::path& dir, const std::string& name,
              std::vector<std::string> extra) {
    fs::path out = dir / (name + "-coprocessor");
    std::vector<std::string> arguments = {"--card",       files.card.string(),
                                          "--flash",      files.flash.string(),
                                          "--coproc-out", out.string(),
                                          "--seed",       std::to_string(setting.seed),
                                          "--until",      seconds_text(setting.until_seconds)};
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    return {run_sim(setting.sim, arguments, dir, name), out};
}

} // namespace

CutResult run_uncut(const CutSetting& setting, const ExpectedOutcome& expected, const fs::path& dir,
                    RunCounts& counts) {
    RunFiles files = start_files(setting, dir);
    RunRecord uncut = run(setting, files, dir, "uncut", {});
    counts = {uncut.report.card_blocks_written, uncut.report.flash_operations, uncut.report.virtual_seconds,
              uncut.report.card_block_transfers};
    // There is no cut to describe, so a placeholder stands in, marked as not hit, and the one
    // outcome fills both places.
    CutResult result{{CutKind::Time, 0, "none"}, uncut.report.outcome, false, uncut.report.outcome, {}};
    result.check = check_outcome(expected, {uncut}, files.card, files.flash);
    return result;
}

CutResult run_cut(const CutSetting& setting, const ExpectedOutcome& expected, const Cut& cut,
                  const fs::path& dir) {
    RunFiles files = start_files(setting, dir);
    RunRecord cut_run = run(setting, files, dir, "cut", {cut_option(cut.kind), cut.value});
    if (cut.kind == CutKind::CardCrcError) {
        // The error counts as hit when the run got past its point: point 5 needs at least 6
        // transfers, as points count from 0.
        CutResult result{
            cut, cut_run.report.outcome, cut_run.report.card_block_transfers > cut.point, "", {}};
        result.check = check_outcome(expected, {cut_run}, files.card, files.flash);
        return result;
    }
    // start_files must not be called again here, or the rerun would start from the untouched card
    // and flash.
    RunRecord rerun = run(setting, files, dir, "rerun", {});
    // A run that ended before the cut came does not report "power off", so the cut is recorded as
    // not hit.
    CutResult result{cut,
                     cut_run.report.outcome,
                     cut_run.report.outcome.starts_with("power off"),
                     rerun.report.outcome,
                     {}};
    result.check = check_outcome(expected, {cut_run, rerun}, files.card, files.flash);
    return result;
}

} // namespace vsweep
