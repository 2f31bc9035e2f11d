/*
 * Starts a Kermit program on the slave side of a pty and tracks it until it is reaped. The
 * constructor writes the files, makes the pty raw, builds the argument list and forks. wait and
 * has_exited both record the status in exited_ and exit_status_, so the process is reaped once and
 * the destructor knows whether to kill it.
 */
#include "tests/support/kermit_peer_process.h"

#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <fstream>
#include <stdexcept>

namespace fs = std::filesystem;

namespace vtest {
namespace {

int exit_status_of(int status) {
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
}

} // namespace

KermitPeerProcess::KermitPeerProcess(KermitProgram program, const std::vector<std::string>& arguments,
                                     const std::vector<File>& files) {
    dir_ = fs::temp_directory_path() /
           ("kermit_peer_" + std::to_string(getpid()) + "_" + std::to_string(counter_++));
    // Clears what an earlier process with the same id may have left.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    for (const auto& [name, data] : files)
        std::ofstream(dir_ / name, std::ios::binary)
            .write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
    int slave = -1;
    char name[128] = {};
    if (openpty(&master_, &slave, name, nullptr, nullptr) != 0)
        throw std::runtime_error("openpty failed");
    termios raw{};
    tcgetattr(slave, &raw);
    // Raw mode turns off echo and line editing, so packet bytes such as CR pass unchanged. It is
    // set before the fork, so the program never sees the pty in its default mode.
    cfmakeraw(&raw);
    tcsetattr(slave, TCSANOW, &raw);

    // gkermit talks on its standard input and output; C-Kermit opens the pty by its name.
    std::vector<std::string> words;
    if (program == KermitProgram::Gkermit)
        words = {"gkermit", "-q"};
    else
        words = {"kermit", "-Y", "-B",     "-q", "-l",
                 name,     "-b", "115200", "-C", "set carrier-watch off,set flow none"};
    words.insert(words.end(), arguments.begin(), arguments.end());
    // Made before the fork: the child only calls what is safe after it.
    std::vector<char*> argv;
    // The pointers lead into `words`, which must not change from here until the exec.
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);

    pid_ = fork();
    if (pid_ == 0) {
        // A new session detaches the child from the terminal the test runs in.
        setsid();
        if (chdir(dir_.c_str()) != 0)
            _exit(127);
        // A copy of the master left in the child would keep the pty from hanging up when the test
        // closes its own.
        close(master_);
        int null = open("/dev/null", O_RDWR);
        // gkermit gets the pty as input and output; C-Kermit gets /dev/null for both, as it
        // reaches the pty through -l.
        dup2(program == KermitProgram::Gkermit ? slave : null, 0);
        dup2(program == KermitProgram::Gkermit ? slave : null, 1);
        dup2(null, 2);
        close(slave);
        execvp(argv[0], argv.data());
        // Reached only when the exec fails; 127 is also the shell's status for a command not
        // found. _exit skips the parent's exit handlers and buffered output.
        _exit(127);
    }
    // C-Kermit opens the pty by its name: the slave stays open here so that it exists until then.
    if (program == KermitProgram::Gkermit)
        close(slave);
    else
        slave_ = slave;
}

KermitPeerProcess::~KermitPeerProcess() {
    // Once reaped, the id may belong to another process, so only an unreaped child is killed. The
    // waitpid leaves no zombie.
    if (pid_ > 0 && !exited_) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    close(master_);
    if (slave_ >= 0)
        close(slave_);
    fs::remove_all(dir_);
}

int KermitPeerProcess::wait() {
    if (!exited_) {
        int status = 0;
        waitpid(pid_, &status, 0);
        exited_ = true;
        exit_status_ = exit_status_of(status);
    }
    return exit_status_;
}

bool KermitPeerProcess::has_exited() {
    int status = 0;
    // WNOHANG returns 0 while the child still runs, which leaves the state untouched.
    if (!exited_ && waitpid(pid_, &status, WNOHANG) == pid_) {
        exited_ = true;
        exit_status_ = exit_status_of(status);
    }
    return exited_;
}

std::vector<fs::path> KermitPeerProcess::files() const {
    std::vector<fs::path> out;
    for (const auto& entry : fs::directory_iterator(dir_))
        out.push_back(entry.path());
    return out;
}

} // namespace vtest
