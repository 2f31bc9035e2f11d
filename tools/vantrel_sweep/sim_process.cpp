/*
 * Starts the simulator as a child process, turns its JSON report into a SimReport, and copies card
 * images without filling their holes. run_sim builds the command line, spawn_and_wait runs it to
 * its end, and parse_report reads the file it left. The report decides the result; the child's own
 * status is used only to explain a run without a usable report. Failures to start or wait for the
 * child, or to copy an image, are thrown as SweepError.
 */
#include "tools/vantrel_sweep/sim_process.h"

#include "tools/vantrel_sweep/sweep_error.h"

#include <cjson/cJSON.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>

// Handed to posix_spawn so that the child inherits this process's environment.
extern char** environ;

namespace vsweep {
namespace {

namespace fs = std::filesystem;

struct JsonDeleter {
    void operator()(cJSON* item) const { cJSON_Delete(item); }
};

// Blocks until the child ends and returns its exit code, or 128 plus the signal number if a signal
// ended it: SIGKILL, 9, gives 137.
int spawn_and_wait(const std::vector<std::string>& words, const fs::path& out, const fs::path& err) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    std::vector<char*> argv;
    // argv points into the strings of words, which must stay unchanged until posix_spawn returns.
    // The list must end with a null pointer.
    for (const std::string& word : words)
        argv.push_back(const_cast<char*>(word.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    // posix_spawn returns the error number itself, so strerror gets that value and not errno.
    // argv[0] is used as a path, with no search through PATH.
    int failed = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (failed)
        throw SweepError(words[0] + ": cannot run: " + std::strerror(failed));
    int status = 0;
    // A signal to this process can interrupt the wait, which is then simply repeated; other errors
    // mean the child's status cannot be had.
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            throw SweepError(words[0] + ": lost the child process: " + std::strerror(errno));
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

const cJSON* item(const cJSON* object, const char* key) {
    return cJSON_GetObjectItemCaseSensitive(object, key);
}

// A missing key or a value of another type gives 0. cJSON lookups accept a null object, so nested
// calls such as those for "flash" need no test in between.
double number(const cJSON* object, const char* key) {
    const cJSON* value = item(object, key);
    return cJSON_IsNumber(value) ? value->valuedouble : 0;
}

std::string text(const cJSON* object, const char* key) {
    const cJSON* value = item(object, key);
    return cJSON_IsString(value) ? value->valuestring : "";
}

SimReport parse_report(const std::string& json) {
    std::unique_ptr<cJSON, JsonDeleter> root(cJSON_Parse(json.c_str()));
    SimReport report;
    // Empty or broken JSON leaves exit_status at its default of -1, which run_sim takes as the
    // sign of a missing report.
    if (!cJSON_IsObject(root.get())) {
        report.outcome = "no report";
        return report;
    }
    report.exit_status = static_cast<int>(number(root.get(), "exit_status"));
    report.outcome = text(root.get(), "outcome");
    report.cause = text(root.get(), "cause");
    report.virtual_seconds = number(root.get(), "virtual_s");
    report.flash_operations = static_cast<uint64_t>(number(item(root.get(), "flash"), "operations"));
    report.card_blocks_written = static_cast<uint64_t>(number(item(root.get(), "card"), "blocks_written"));
    report.card_block_transfers = static_cast<uint64_t>(number(item(root.get(), "card"), "block_transfers"));
    const cJSON* image = nullptr;
    // Keeps the report's order, on which the search for the last installed image depends. Without
    // an images array the loop does nothing.
    cJSON_ArrayForEach(image, item(item(root.get(), "coprocessor"), "images")) {
        report.images.push_back(
            {text(image, "type"), text(image, "slot"), cJSON_IsTrue(item(image, "installed")) != 0});
    }
    return report;
}

} // namespace

SimReport run_sim(const fs::path& sim, const std::vector<std::string>& arguments, const fs::path& dir,
                  const std::string& name) {
    fs::path report_file = dir / (name + ".json");
    // Removes a report left by an earlier run of the same name; otherwise a child that died early
    // would seem to have written it.
    fs::remove(report_file);
    std::vector<std::string> words = {sim.string(), "--no-color", "--report", report_file.string()};
    words.insert(words.end(), arguments.begin(), arguments.end());
    int status = spawn_and_wait(words, dir / (name + ".out"), dir / (name + ".err"));
    std::ifstream in(report_file);
    std::stringstream json;
    json << in.rdbuf();
    SimReport report = parse_report(json.str());
    if (report.exit_status < 0) {
        report.outcome = "exit status " + std::to_string(status) + ", no report (see " +
                         (dir / (name + ".err")).string() + ")";
    }
    return report;
}

// Copies only the ranges that hold data, found with SEEK_DATA and SEEK_HOLE, to the same offsets
// in the new file.
void copy_sparse(const fs::path& from, const fs::path& to) {
    int in = ::open(from.c_str(), O_RDONLY);
    if (in < 0)
        throw SweepError(from.string() + ": " + std::strerror(errno));
    int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (out < 0) {
        ::close(in);
        throw SweepError(to.string() + ": " + std::strerror(errno));
    }
    off_t size = ::lseek(in, 0, SEEK_END);
    // Sets the full length first, so that ranges never written read as zeros and a hole at the end
    // still counts towards the size.
    bool ok = size >= 0 && ::ftruncate(out, size) == 0;
    std::vector<char> buffer(1 << 20);
    for (off_t at = 0; ok && at < size;) {
        off_t data = ::lseek(in, at, SEEK_DATA);
        if (data < 0)
            break; // only a hole is left
        // The end of the file counts as a hole, so this finds an end for the last data range too.
        // A range of 2.5 MiB is copied in reads of up to 1 MiB each.
        off_t hole = ::lseek(in, data, SEEK_HOLE);
        for (off_t pos = data; ok && pos < hole;) {
            ssize_t got = ::pread(in, buffer.data(), std::min<off_t>(hole - pos, buffer.size()), pos);
            // A read of nothing or a short write counts as failure and ends both loops.
            ok = got > 0 && ::pwrite(out, buffer.data(), got, pos) == got;
            pos += got;
        }
        at = hole;
    }
    ::close(in);
    // close comes first in the condition so that it runs even after a failed copy; it can also
    // report a late write error.
    if (::close(out) != 0 || !ok)
        throw SweepError(to.string() + ": cannot copy " + from.string());
}

} // namespace vsweep
