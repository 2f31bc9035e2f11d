// The Kermit sender, running in the image on the virtual board, sending files to real Kermit receivers
// (gkermit and C-Kermit) on a pseudo-terminal; what they stored is compared byte for byte.
#include <gtest/gtest.h>

#include <poll.h>
#include <unistd.h>

#include <cctype>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "applications/system/updater/helpers/kermit.h"
#include "lib/runtime/log/log.h"
#include "tests/support/kermit_peer_process.h"
#include "tests/support/virtual_board.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// A guard against a receiver that hangs; no case relies on it.
constexpr int kHangLimitMs = 30000;

using vtest::KermitPeerProcess;
using vtest::KermitProgram;

// What a receiver is told: store into its own folder, offering `maxlx` as its longest packet.
std::vector<std::string> receiving(unsigned maxlx) {
    return {"-i", "-w", "-e", std::to_string(maxlx), "-r"};
}

struct Link {
    KermitPeerProcess* peer;
    const Bytes* file;
    size_t position = 0;
};

int32_t link_read(void* context, uint8_t* buffer, size_t length) {
    auto* link = static_cast<Link*>(context);
    size_t count = std::min(length, link->file->size() - link->position);
    if (count > 0)
        std::memcpy(buffer, link->file->data() + link->position, count);
    link->position += count;
    return static_cast<int32_t>(count);
}

int32_t link_send(void* context, const uint8_t* data, size_t length) {
    auto* link = static_cast<Link*>(context);
    size_t done = 0;
    while (done < length) {
        ssize_t n = write(link->peer->master(), data + done, length - done);
        if (n <= 0)
            break;
        done += static_cast<size_t>(n);
    }
    return static_cast<int32_t>(done);
}

const KermitIo kIo = {link_read, link_send};

void capture(const uint8_t* data, size_t size, void* context) {
    static_cast<std::string*>(context)->append(reinterpret_cast<const char*>(data), size);
}

struct TransferResult {
    bool started = false;
    bool completed = false; // the engine saw the final ACK
    bool feed_failed = false;
    std::string log;
};

// Runs the engine on a board task: start, then feed it what the receiver answers until it is done, fails, or
// the receiver goes away.
TransferResult send_file(KermitPeerProcess& peer, const Bytes& file) {
    TransferResult result;
    Link link{&peer, &file};
    vtest::VirtualBoard board;
    auto run = board.run_kernel_test([&] {
        mavo_log_init();
        mavo_log_add_handler({capture, &result.log});
        Kermit* kermit = kermit_alloc(&kIo, &link);
        result.started = kermit_start(kermit, 5);
        uint8_t buffer[512];
        int waited_ms = 0;
        while (result.started && kermit_is_active(kermit)) {
            pollfd p{peer.master(), POLLIN, 0};
            int ready = poll(&p, 1, 100);
            if (ready == 0) {
                if (peer.has_exited())
                    break;
                if ((waited_ms += 100) > kHangLimitMs)
                    break;
                continue;
            }
            ssize_t n = read(peer.master(), buffer, sizeof buffer);
            if (n <= 0)
                break; // the receiver closed its end
            if (!kermit_feed_serial_data(kermit, buffer, static_cast<size_t>(n))) {
                result.feed_failed = true;
                break;
            }
        }
        result.completed = result.started && !kermit_is_active(kermit);
        kermit_free(kermit);
    });
    EXPECT_EQ(run.end, vstm32::RunEnd::Finished) << run.detail;
    return result;
}

Bytes sample_file(size_t size, uint32_t seed) {
    std::mt19937 random(seed);
    Bytes out(size);
    for (size_t i = 0; i < size; ++i) {
        // Random bytes with long runs of zeros, as padding in an image, so packets reach twice their bytes.
        out[i] = (i / 5000) % 3 == 1 ? 0 : static_cast<uint8_t>(random());
    }
    return out;
}

Bytes read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct PeerCase {
    KermitProgram receiver;
    unsigned maxlx;
    size_t size;
    bool zeros = false; // every data packet as long as the receiver allows
};

class KermitPeer : public testing::TestWithParam<PeerCase> {};

TEST_P(KermitPeer, ReceiverStoresTheFileByteForByte) {
    const PeerCase& c = GetParam();
    Bytes file = c.zeros ? Bytes(c.size, 0) : sample_file(c.size, static_cast<uint32_t>(c.size));
    KermitPeerProcess peer(c.receiver, receiving(c.maxlx));
    TransferResult result = send_file(peer, file);
    ASSERT_TRUE(result.completed) << result.log;
    EXPECT_EQ(peer.wait(), 0);
    auto files = peer.files();
    ASSERT_EQ(files.size(), 1u);
    std::string name = files[0].filename().string();
    for (char& ch : name)
        ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    EXPECT_EQ(name, "FIRMWA.RPS");
    EXPECT_EQ(read_file(files[0]), file);
}

INSTANTIATE_TEST_SUITE_P(
    Receivers, KermitPeer,
    testing::Values(PeerCase{KermitProgram::Gkermit, 8993, 0}, PeerCase{KermitProgram::Gkermit, 8993, 1},
                    PeerCase{KermitProgram::Gkermit, 8993, 60000}, PeerCase{KermitProgram::CKermit, 9024, 0},
                    PeerCase{KermitProgram::CKermit, 9024, 60000},
                    PeerCase{KermitProgram::Gkermit, 8993, 30000, true},
                    PeerCase{KermitProgram::CKermit, 9024, 30000, true}),
    [](const testing::TestParamInfo<PeerCase>& info) {
        return std::string(info.param.receiver == KermitProgram::Gkermit ? "gkermit" : "ckermit") + "_" +
               std::to_string(info.param.size) + (info.param.zeros ? "_zeros" : "_bytes");
    });

// gkermit offers 9000 but gives up on packets of 8994 and more: a receiver that fails mid-transfer.
TEST(KermitPeerFailure, ReceiverThatAbortsMidTransferLeavesTheTransferUnfinished) {
    // Zeros go as two characters each, so every data packet carries 9000 of them.
    Bytes file(60000, 0);
    KermitPeerProcess peer(KermitProgram::Gkermit, receiving(9000));
    TransferResult result = send_file(peer, file);
    EXPECT_FALSE(result.completed) << result.log;
    EXPECT_EQ(peer.wait(), 1);
    EXPECT_TRUE(peer.files().empty() || read_file(peer.files()[0]).size() < file.size());
    EXPECT_NE(result.log.find("Established max len: 94, max ext len: 9000"), std::string::npos) << result.log;
}

} // namespace
