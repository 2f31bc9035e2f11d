// The bootloader's Kermit receiver against real Kermit senders (gkermit and C-Kermit) on a pseudo-terminal:
// a sound sender breaks none of its rules, and the file arrives byte for byte.
#include <gtest/gtest.h>

#include <poll.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/devices/coprocessor/kermit_receiver.h"
#include "tests/support/kermit_peer_process.h"

namespace {

// A guard against a sender that hangs; no case relies on it.
constexpr int kHangLimitMs = 30000;

using vtest::KermitPeerProcess;
using vtest::KermitProgram;

// Feeds what the sender writes to the receiver and writes back its replies, until the break is
// acknowledged, the sender goes away or it hangs.
void receive(KermitPeerProcess& sender, vdev::KermitReceiver& receiver) {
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
    KermitProgram sender;
};

class KermitReceiverPeerTest : public testing::TestWithParam<PeerCase> {};

TEST_P(KermitReceiverPeerTest, TakesARealSendersFileWithoutAViolation) {
    std::vector<uint8_t> file;
    for (unsigned i = 0; i < 40000; ++i)
        file.push_back(static_cast<uint8_t>((i * 131) ^ (i >> 7))); // every byte value, control ones too
    // One sender process, sending one file of its own folder.
    KermitPeerProcess sender(GetParam().sender, {"-i", "-s", "image.rps"}, {{"image.rps", file}});
    vdev::KermitReceiver receiver(94, 9024);
    receive(sender, receiver);
    EXPECT_TRUE(receiver.done());
    EXPECT_TRUE(receiver.violations().empty()) << receiver.violations().front();
    EXPECT_EQ(receiver.file(), file);
    EXPECT_GT(receiver.largest_data_field(), 94u) << "extended-length packets";
}

INSTANTIATE_TEST_SUITE_P(Senders, KermitReceiverPeerTest,
                         testing::Values(PeerCase{"gkermit", KermitProgram::Gkermit},
                                         PeerCase{"ckermit", KermitProgram::CKermit}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
