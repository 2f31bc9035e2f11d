#pragma once
// A real Kermit program (gkermit or C-Kermit) on a fresh pseudo-terminal, run in a folder of its own; the
// test talks to it through the pty's master side. The process is killed, if still running, and its folder
// removed when the object goes.

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace vtest {

enum class KermitProgram { Gkermit, CKermit };

class KermitPeerProcess {
  public:
    using File = std::pair<std::string, std::vector<uint8_t>>;

    // `arguments` say what it does (send, receive, with which options), after the ones that put it on the pty
    // quietly; `files` are written into its folder before it starts.
    KermitPeerProcess(KermitProgram program, const std::vector<std::string>& arguments,
                      const std::vector<File>& files = {});
    ~KermitPeerProcess();
    KermitPeerProcess(const KermitPeerProcess&) = delete;
    KermitPeerProcess& operator=(const KermitPeerProcess&) = delete;

    int master() const { return master_; }
    // Waits for the process to end, unless it has already; its exit status (128 when a signal ended it).
    int wait();
    bool has_exited();
    // What its folder holds now.
    std::vector<std::filesystem::path> files() const;

  private:
    static inline unsigned counter_ = 0;
    std::filesystem::path dir_;
    int master_ = -1;
    int slave_ = -1;
    pid_t pid_ = -1;
    bool exited_ = false;
    int exit_status_ = -1;
};

} // namespace vtest
