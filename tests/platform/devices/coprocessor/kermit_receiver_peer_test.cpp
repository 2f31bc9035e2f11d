// The bootloader's Kermit receiver against real Kermit senders (gkermit and C-Kermit) on a pseudo-terminal:
// a sound sender breaks none of its rules, and the file arrives byte for byte.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/devices/coprocessor/kermit_receiver.h"

namespace {

namespace fs = std::filesystem;

// A guard against a sender that hangs; no case relies on it.
constexpr int kHangLimitMs = 30000;

enum class Sender { Gkermit, CKermit };

// One sender process on a fresh pty, sending one file of its own folder.
class PeerSender {
  public:
    PeerSender(Sender kind, const std::vector<uint8_t>& file) {
        dir_ = fs::temp_directory_path() /
               ("kermit_sender_" + std::to_string(getpid()) + "_" + std::to_string(counter_++));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        std::ofstream(dir_ / "image.rps", std::ios::binary)
            .write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
        int slave = -1;
        char name[128] = {};
        if (openpty(&master_, &slave, name, nullptr, nullptr) != 0)
            throw std::runtime_error("openpty failed");
        termios raw{};
        tcgetattr(slave, &raw);
        cfmakeraw(&raw);
        tcsetattr(slave, TCSANOW, &raw);
        pid_ = fork();
        if (pid_ == 0) {
            setsid();
            if (chdir(dir_.c_str()) != 0)
                _exit(127);
            close(master_);
            if (kind == Sender::Gkermit) {
                dup2(slave, 0);
                dup2(slave, 1);
                int null = open("/dev/null", O_WRONLY);
                dup2(null, 2);
                execlp("gkermit", "gkermit", "-q", "-i", "-s", "image.rps", nullptr);
            } else {
                int null = open("/dev/null", O_RDWR);
                dup2(null, 0);
                dup2(null, 1);
                dup2(null, 2);
                close(slave);
                execlp("kermit", "kermit", "-Y", "-B", "-q", "-l", name, "-b", "115200", "-C",
                       "set carrier-watch off,set flow none", "-i", "-s", "image.rps", nullptr);
            }
            _exit(127);
        }
        // C-Kermit opens the pty by its name: the slave stays open here so that it exists until then.
        if (kind == Sender::Gkermit)
            close(slave);
        else
            slave_ = slave;
    }
    ~PeerSender() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        close(master_);
        if (slave_ >= 0)
            close(slave_);
        fs::remove_all(dir_);
    }
    int master() const { return master_; }

  private:
    static inline unsigned counter_ = 0;
    fs::path dir_;
    int master_ = -1;
    int slave_ = -1;
    pid_t pid_ = -1;
};

// Feeds what the sender writes to the receiver and writes back its replies, until the break is
// acknowledged, the sender goes away or it hangs.
void receive(PeerSender& sender, vdev::KermitReceiver& receiver) {
    uint8_t buffer[4096];
    int waited_ms = 0;
    while (!receiver.done() && !receiver.failed()) {
        pollfd p{sender.master(), POLLIN, 0};
        int ready = poll(&p, 1, 100);
        if (ready == 0) {
            if ((waited_ms += 100) > kHangLimitMs)
                return;
            continue;
        }
        ssize_t n = read(sender.master(), buffer, sizeof buffer);
        if (n <= 0)
            return;
        for (ssize_t i = 0; i < n; ++i) {
            if (auto reply = receiver.feed(buffer[i]))
                if (write(sender.master(), reply->data(), reply->size()) !=
                    static_cast<ssize_t>(reply->size()))
                    return;
        }
    }
}

struct PeerCase {
    const char* name;
    Sender sender;
};

class KermitReceiverPeerTest : public testing::TestWithParam<PeerCase> {};

TEST_P(KermitReceiverPeerTest, TakesARealSendersFileWithoutAViolation) {
    std::vector<uint8_t> file;
    for (unsigned i = 0; i < 40000; ++i)
        file.push_back(static_cast<uint8_t>((i * 131) ^ (i >> 7))); // every byte value, control ones too
    PeerSender sender(GetParam().sender, file);
    vdev::KermitReceiver receiver(94, 9024);
    receive(sender, receiver);
    EXPECT_TRUE(receiver.done());
    EXPECT_TRUE(receiver.violations().empty()) << receiver.violations().front();
    EXPECT_EQ(receiver.file(), file);
    EXPECT_GT(receiver.largest_data_field(), 94u) << "extended-length packets";
}

INSTANTIATE_TEST_SUITE_P(Senders, KermitReceiverPeerTest,
                         testing::Values(PeerCase{"gkermit", Sender::Gkermit},
                                         PeerCase{"ckermit", Sender::CKermit}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
