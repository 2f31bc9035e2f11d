// vantrel-sweep: a power cut at every card write, flash operation or time step of an update, each followed by
// a boot with the same card and flash, or a transient CRC error on every block transfer, and a check of what
// the update left.
#include "tools/vantrel_sweep/command_line.h"
#include "tools/vantrel_sweep/cut_runner.h"
#include "tools/vantrel_sweep/sweep_error.h"

#include <stdlib.h>

#include <atomic>
#include <fstream>
#include <iostream>
#include <thread>

namespace {

namespace fs = std::filesystem;
using namespace vsweep;

// mkdtemp replaces the X's in place, so it needs the string's own buffer, and the pattern holds
// the real path afterwards.
fs::path scratch_folder() {
    std::string pattern = (fs::temp_directory_path() / "vantrel-sweep-XXXXXX").string();
    if (!::mkdtemp(pattern.data()))
        throw SweepError(pattern + ": cannot make a scratch folder");
    return pattern;
}

// The name must differ for every cut of a sweep, since cuts run at the same time and would
// otherwise share a card image.
std::string cut_folder(const Cut& cut) {
    return std::string(cut_name(cut.kind)) + "-" + cut.value;
}

// Spreads the cuts over threads that draw indexes from a shared counter. Each result goes into the
// slot of its cut, so the results keep the plan's order and the vector needs no lock. An exception
// in one cut fails the whole sweep, while a failed check is an ordinary result.
std::vector<CutResult> run_cuts(const CutSetting& setting, const ExpectedOutcome& expected,
                                const std::vector<Cut>& cuts, unsigned jobs, const fs::path& work,
                                bool keep) {
    std::vector<CutResult> results(cuts.size());
    std::atomic<size_t> next{0};
    std::atomic<bool> failed{false};
    std::string error;
    std::mutex error_lock;
    auto worker = [&] {
        // Once a cut has thrown, no new one is begun, but those under way run to their end.
        for (size_t i = next++; i < cuts.size() && !failed; i = next++) {
            fs::path dir = work / cut_folder(cuts[i]);
            try {
                results[i] = run_cut(setting, expected, cuts[i], dir);
                // Only folders of recovered cuts are removed; one with problems stays for
                // inspection.
                if (!keep && results[i].check.problems.empty())
                    fs::remove_all(dir);
            } catch (const std::exception& e) {
                // An exception that left the thread would end the program, so its text is kept for
                // the caller's thread. If several cuts throw, the last one's text remains.
                std::lock_guard<std::mutex> hold(error_lock);
                error = e.what();
                failed = true;
            }
        }
    };
    std::vector<std::thread> threads;
    // Starts no more threads than cuts: 8 jobs for 3 cuts make 3. With no cuts the single worker
    // ends at once.
    for (unsigned j = 0; j < std::max(1u, std::min<unsigned>(jobs, cuts.size())); ++j)
        threads.emplace_back(worker);
    for (std::thread& thread : threads)
        thread.join();
    if (failed)
        throw SweepError(error);
    return results;
}

int sweep(const SweepOptions& options) {
    CutSetting setting{options.sim, options.card, options.flash, options.seed};
    // On Linux this link names the running program, so the simulator is found whatever the current
    // folder is.
    if (setting.sim.empty())
        setting.sim = fs::read_symlink("/proc/self/exe").parent_path() / "vantrel-sim";
    bool keep = !options.work_dir.empty();
    fs::path work = keep ? options.work_dir : scratch_folder();
    fs::create_directories(work);

    ExpectedOutcome expected = expect_outcome(options.package, options.card);
    RunCounts counts;
    CutResult uncut = run_uncut(setting, expected, work / "uncut", counts);
    // Without a sound uncut run the cuts would prove nothing and their counts would be unreliable,
    // so the sweep stops here and leaves the files, even in a scratch folder.
    if (!uncut.check.problems.empty()) {
        std::cerr << "vantrel-sweep: the uncut run does not finish the update (its files are in "
                  << (work / "uncut").string() << "):\n";
        for (const std::string& problem : uncut.check.problems)
            std::cerr << "  " << problem << "\n";
        return 1;
    }
    // The uncut run had the default limit; the cuts get one fitted to it, so that a hang ends
    // sooner. An uncut run of 100 s gives 260 s.
    setting.until_seconds = 2 * counts.virtual_seconds + 60;
    std::cerr << "sweep: the uncut run wrote " << counts.card_blocks_written << " blocks (of "
              << counts.card_block_transfers << " block transfers), started " << counts.flash_operations
              << " flash operations and took " << counts.virtual_seconds << " s of virtual time\n";

    std::vector<Cut> cuts = plan_cuts(counts, options.plan);
    // hardware_concurrency may return 0 when the number is unknown.
    unsigned jobs = options.jobs ? options.jobs : std::max(1u, std::thread::hardware_concurrency());
    std::vector<CutResult> results = run_cuts(setting, expected, cuts, jobs, work, keep);

    write_table_heading(std::cout);
    bool all_recovered = true;
    for (const CutResult& result : results) {
        write_table_row(std::cout, result);
        all_recovered = all_recovered && result.check.problems.empty();
    }
    std::cout << summary_line(results) << "\n";
    if (!options.json_file.empty()) {
        std::string shard = std::to_string(options.plan.shard) + "/" + std::to_string(options.plan.shards);
        std::ofstream json(options.json_file, std::ios::trunc);
        // The flush comes before the test so that a write error still held back by buffering is
        // noticed.
        if (!(json << summary_json(results, shard)).flush())
            throw SweepError(options.json_file.string() + ": cannot write the file");
    }
    if (!keep) {
        // The uncut run succeeded, so its card image is dropped even when the folder stays for
        // failed cuts.
        fs::remove(work / "uncut" / "card.img");
        if (all_recovered)
            fs::remove_all(work);
        else
            std::cerr << "sweep: the failed cuts' runs are in " << work.string() << "\n";
    }
    return all_recovered ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    ParsedSweepOptions parsed = parse_sweep_options(std::vector<std::string>(argv + 1, argv + argc));
    // Requested text goes to standard output, usage errors to standard error.
    if (!parsed.options) {
        (parsed.exit_code == 0 ? std::cout : std::cerr) << parsed.message;
        return parsed.exit_code;
    }
    try {
        return sweep(*parsed.options);
    } catch (const std::exception& error) {
        std::cerr << "vantrel-sweep: " << error.what() << "\n";
        return 1;
    }
}
