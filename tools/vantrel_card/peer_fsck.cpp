/*
 * Checks one partition of a card image with an fsck program installed on the host and turns the
 * exit status into an outcome. run_peer_fsck looks the program up first, so a host without it
 * costs no copying. Otherwise extract_partition copies the partition into a scratch folder, and
 * run starts the checker on that copy and collects what it prints. The image itself is opened only
 * for reading, and the scratch folder goes when run_peer_fsck returns or throws.
 */
#include "tools/vantrel_card/peer_fsck.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace vcard {

namespace {

constexpr size_t CHUNK = 1 << 20;

// Owns a descriptor and closes it on each way out of a scope, a throw included. The negative
// result of a failed open is kept, so the caller can test get(), and the destructor leaves it
// alone.
class Fd {
  public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    // A copy would close the same descriptor twice.
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }

  private:
    int fd_;
};

// A folder of its own under the temporary directory, removed with everything in it.
class ScratchDir {
  public:
    ScratchDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "vantrel-card-XXXXXX").string();
        // mkdtemp writes the name it chose over the X's in place, so after the call the pattern is
        // the real path.
        if (::mkdtemp(pattern.data()) == nullptr) {
            throw CardError(pattern + ": cannot make a scratch folder: " + std::strerror(errno));
        }
        path_ = pattern;
    }
    ~ScratchDir() {
        // remove_all reports a failure here instead of throwing; an exception that leaves a
        // destructor ends the program.
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};

// Searches PATH in its order, then the two sbin folders, which an ordinary user's PATH often
// lacks. An empty answer means that no executable of this name was found.
std::string find_tool(const std::string& name) {
    const char* env = std::getenv("PATH");
    std::stringstream dirs(std::string(env ? env : "") + ":/usr/sbin:/sbin");
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
        std::filesystem::path p = std::filesystem::path(dir) / name;
        if (!dir.empty() && ::access(p.c_str(), X_OK) == 0) {
            return p.string();
        }
    }
    return "";
}

// Runs a program (no shell) and answers its exit status, -1 when it did not exit normally.
int run(const std::vector<std::string>& argv, std::string* output) {
    int pipe_fds[2];
    // Both ends close at the exec; the copies made by dup2 do not inherit the flag, so the program
    // holds the pipe only as its standard output and error.
    if (::pipe2(pipe_fds, O_CLOEXEC) != 0) {
        throw CardError(std::string("cannot run ") + argv[0] + ": " + std::strerror(errno));
    }
    // execv wants a null-terminated array of pointers; these point into argv, which must stay
    // unchanged until the fork.
    std::vector<char*> args;
    for (const std::string& a : argv) {
        args.push_back(const_cast<char*>(a.c_str()));
    }
    args.push_back(nullptr);
    pid_t pid = ::fork();
    // In the child, execv returns only when it failed. _exit then skips the exit handlers and
    // stdio buffers inherited from the parent, and the parent sees status 127.
    if (pid == 0) {
        ::dup2(pipe_fds[1], 1);
        ::dup2(pipe_fds[1], 2);
        ::execv(args[0], args.data());
        ::_exit(127);
    }
    ::close(pipe_fds[1]);
    std::array<char, 4096> buf;
    ssize_t n;
    // Reads to end of file before waiting: a child with more output than the pipe holds would
    // block, and waiting first would hang both. End of file comes only because the parent closed
    // its own write end above.
    while ((n = ::read(pipe_fds[0], buf.data(), buf.size())) > 0 || (n < 0 && errno == EINTR)) {
        if (n > 0) {
            output->append(buf.data(), static_cast<size_t>(n));
        }
    }
    ::close(pipe_fds[0]);
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid) {
        throw CardError(std::string("cannot run ") + argv[0]);
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace

void extract_partition(const std::filesystem::path& image, const PartitionEntry& partition,
                       const std::filesystem::path& out) {
    Fd in(::open(image.c_str(), O_RDONLY | O_CLOEXEC));
    Fd dst(::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    if (in.get() < 0 || dst.get() < 0) {
        throw CardError(out.string() + ": cannot copy the partition: " + std::strerror(errno));
    }
    // The products are taken in 64 bits, so a partition at or beyond 4 GiB keeps its true offset
    // and length.
    uint64_t bytes = static_cast<uint64_t>(partition.sectors) * FAT_SECTOR_SIZE;
    uint64_t base = static_cast<uint64_t>(partition.first) * FAT_SECTOR_SIZE;
    std::vector<char> buf(CHUNK);
    const std::vector<char> zeros(CHUNK, 0);
    for (uint64_t done = 0; done < bytes;) {
        size_t want = static_cast<size_t>(std::min<uint64_t>(CHUNK, bytes - done));
        ssize_t n = ::pread(in.get(), buf.data(), want, static_cast<off_t>(base + done));
        if (n <= 0) {
            throw CardError(image.string() + ": partition ends beyond the end of the image");
        }
        // A piece of zeros is skipped, not written. Explicit offsets in pread and pwrite keep the
        // later pieces in their places, also after a short read.
        bool hole = std::memcmp(buf.data(), zeros.data(), static_cast<size_t>(n)) == 0;
        if (!hole && ::pwrite(dst.get(), buf.data(), static_cast<size_t>(n), static_cast<off_t>(done)) != n) {
            throw CardError(out.string() + ": " + std::strerror(errno));
        }
        done += static_cast<uint64_t>(n);
    }
    // Sets the full length, since a hole at the end was never written: 3 MiB with data only in the
    // first would otherwise leave a 1 MiB file.
    if (::ftruncate(dst.get(), static_cast<off_t>(bytes)) != 0) {
        throw CardError(out.string() + ": " + std::strerror(errno));
    }
}

PeerCheck run_peer_fsck(const std::filesystem::path& image, const PartitionEntry& partition,
                        uint8_t fs_type) {
    std::string name = fs_type == FS_EXFAT ? "fsck.exfat" : "fsck.fat";
    PeerCheck check{PeerCheck::Outcome::NotInstalled, name + " -n", ""};
    std::string tool = find_tool(name);
    if (tool.empty()) {
        return check;
    }
    ScratchDir scratch;
    std::filesystem::path part = scratch.path() / "partition.img";
    extract_partition(image, partition, part);
    int code = run({tool, "-n", part.string()}, &check.output);
    // Errors stands for each status but 0, including 127 from a failed exec and -1 from a checker
    // ended by a signal.
    check.outcome = code == 0 ? PeerCheck::Outcome::Clean : PeerCheck::Outcome::Errors;
    return check;
}

} // namespace vcard
