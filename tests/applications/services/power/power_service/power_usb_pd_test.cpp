// The USB PD sink against a source on the port, on the whole board: the answers to messages a sink does not
// take (Not_Supported, or Reject for a PD 2.0 source), MessageIDs wrapping at 8 both ways, the PPS
// keep-alive every 10 s, passive mode after the third Hard Reset, and a source that never speaks PD.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "applications/services/power/power_service/power_usb_pd_i.h"
#include "lib/runtime/sync/sync.h"
#include "lib/runtime/thread/kernel_services.h"
#include "platform/devices/charger/charger.h"
#include "platform/devices/pd_source/pd_source.h"
#include "tests/applications/services/power/power_service/power_board.h"

namespace power_test {
namespace {

using vdev::PdSource;
using vstm32::PdOrderedSet;
using vstm32::RunEnd;

struct Seen {
    uint64_t ms;
    bool from_source;
    PdOrderedSet set;
    vdev::pd::Header header;
    std::vector<uint32_t> objects;
    bool good_crc() const { return header.type == vdev::pd::GoodCrc && header.objects == 0; }
};

// The exchanges on the wire, decoded, from `from_ms` on.
std::vector<Seen> wire(const PdSource& source, uint64_t from_ms = 0) {
    std::vector<Seen> out;
    for (const auto& exchange : source.exchanges()) {
        uint64_t ms = exchange.time / vstm32::kPicosPerMilli;
        if (ms < from_ms)
            continue;
        vdev::pd::Message message;
        if (exchange.frame.set == PdOrderedSet::Sop)
            vdev::pd::decode(exchange.frame, message);
        out.push_back({ms, exchange.from_source, exchange.frame.set, message.header, message.objects});
    }
    return out;
}

// The sink's own messages (not its GoodCRCs).
std::vector<Seen> sink_messages(const std::vector<Seen>& seen) {
    std::vector<Seen> out;
    for (const Seen& s : seen)
        if (!s.from_source && s.set == PdOrderedSet::Sop && !s.good_crc())
            out.push_back(s);
    return out;
}

size_t count(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

class PowerUsbPdTest : public PowerBoardTest {
  protected:
    void plug(const vdev::SourceProfile& profile, vdev::pd::Revision revision = vdev::pd::Revision::Pd30) {
        board.use_pd_source(profile, revision);
        board.pd_source().plug();
    }
    PdSource& source() { return board.pd_source(); }
};

struct Answer {
    const char* name;
    vdev::pd::Revision revision;
    uint8_t answer;
};

void PrintTo(const Answer& a, std::ostream* out) {
    *out << a.name;
}

class PowerUsbPdAnswerTest : public PowerUsbPdTest, public testing::WithParamInterface<Answer> {};

TEST_P(PowerUsbPdAnswerTest, MessagesTheSinkDoesNotTakeAreAnsweredAndLogged) {
    plug(*vdev::source_profile("5-9-15v"), GetParam().revision);
    std::vector<uint8_t> answers;
    auto result = run([&] {
        mavo_delay_ms(4000); // the 9 V contract
        for (auto send : std::vector<std::function<void()>>{
                 [&] { source().send_control(vdev::pd::GetSourceCap); },
                 [&] { source().send_data(vdev::pd::VendorDefined, {0xFF008001}); },
                 [&] { source().send_control(vdev::pd::GetSinkCap); }}) {
            uint64_t from = board.now_ms();
            send();
            mavo_delay_ms(100);
            for (const Seen& s : sink_messages(wire(source(), from)))
                answers.push_back(s.header.type);
        }
    });
    ASSERT_EQ(result.end, RunEnd::Finished) << result.detail << "\n" << log;
    ASSERT_TRUE(source().contract());
    EXPECT_EQ(source().contract()->mv, 9000u);
    uint8_t no = GetParam().answer;
    EXPECT_EQ(answers, (std::vector<uint8_t>{no, no, vdev::pd::SinkCapabilities}));
    EXPECT_EQ(source().sink_capabilities, (std::vector<uint32_t>{0x0401912C, 0x0402D12C}));
    EXPECT_NE(log.find("[W][UsbPD] \x1b[0mUnsupported control msg 7"), std::string::npos) << log;
    EXPECT_NE(log.find("[W][UsbPD] \x1b[0mUnsupported data msg 15"), std::string::npos);
    EXPECT_TRUE(source().errors.empty()) << source().errors.front();
}

INSTANTIATE_TEST_SUITE_P(Revisions, PowerUsbPdAnswerTest,
                         testing::Values(Answer{"pd30_not_supported", vdev::pd::Revision::Pd30,
                                                vdev::pd::NotSupported},
                                         Answer{"pd20_reject", vdev::pd::Revision::Pd20, vdev::pd::Reject}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(PowerUsbPdTest, MessageIdsWrapAtEightBothWays) {
    plug(*vdev::source_profile("5-9-15v"));
    auto result = run([&] {
        mavo_delay_ms(4000);
        for (int i = 0; i < 10; ++i) {
            source().send_control(vdev::pd::GetSinkCap);
            mavo_delay_ms(100);
        }
    });
    ASSERT_EQ(result.end, RunEnd::Finished) << result.detail << "\n" << log;
    EXPECT_TRUE(source().errors.empty()) << source().errors.front();
    // Since the sink's Hard Reset at the start, both sides count from 0; a retry repeats its ID.
    std::vector<Seen> seen = wire(source());
    size_t start = 0;
    for (size_t i = 0; i < seen.size(); ++i)
        if (seen[i].set == PdOrderedSet::HardReset)
            start = i + 1;
    int last_source = -1, last_sink = -1;
    unsigned source_count = 0, sink_count = 0;
    for (size_t i = start; i < seen.size(); ++i) {
        const Seen& s = seen[i];
        if (s.set != PdOrderedSet::Sop || s.good_crc())
            continue;
        int& last = s.from_source ? last_source : last_sink;
        int id = s.header.message_id;
        if (id == last)
            continue;
        EXPECT_EQ(id, (last + 1) % 8) << (s.from_source ? "source" : "sink") << " at " << s.ms << " ms";
        last = id;
        ++(s.from_source ? source_count : sink_count);
    }
    EXPECT_GT(source_count, 8u);
    EXPECT_GT(sink_count, 8u);
    // Every GoodCRC of the sink echoes the message it acknowledges.
    for (size_t i = start + 1; i < seen.size(); ++i) {
        if (!seen[i].from_source && seen[i].good_crc() && seen[i - 1].from_source) {
            EXPECT_EQ(seen[i].header.message_id, seen[i - 1].header.message_id) << seen[i].ms << " ms";
        }
    }
}

TEST_F(PowerUsbPdTest, APpsContractIsRenewedEveryTenSeconds) {
    // Without a fixed 9 V supply, the service's 9 V request takes the programmable one.
    plug(vdev::SourceProfile{
        "5v-pps", 3, true, {vdev::pd::fixed_pdo(5000, 3000), vdev::pd::pps_apdo(3300, 11000, 3000)}});
    auto result = run([&] { mavo_delay_ms(40000); }, 120);
    ASSERT_EQ(result.end, RunEnd::Finished) << result.detail << "\n" << log;
    ASSERT_TRUE(source().contract());
    EXPECT_TRUE(source().contract()->pps);
    EXPECT_EQ(source().contract()->mv, 9000u);
    EXPECT_EQ(source().contract()->ma, 3000u);
    EXPECT_TRUE(source().errors.empty()) << source().errors.front();
    std::vector<uint64_t> pps_requests;
    for (const Seen& s : sink_messages(wire(source())))
        if (s.header.type == vdev::pd::Request && s.objects.size() == 1 && (s.objects[0] >> 28) == 2)
            pps_requests.push_back(s.ms);
    ASSERT_GE(pps_requests.size(), 4u);
    for (size_t i = 1; i < pps_requests.size(); ++i) {
        EXPECT_GE(pps_requests[i] - pps_requests[i - 1], 10000u);
        EXPECT_LE(pps_requests[i] - pps_requests[i - 1], 10010u);
    }
    EXPECT_EQ(count(log, "Request PPS cap 2"), pps_requests.size());
    // Renewals are not new contracts.
    EXPECT_EQ(count(log, "USB PD Mode: 9.000V 3.000A"), 1u) << log;
}

struct HardResets {
    const char* name;
    int count;
    bool fallback;
};

void PrintTo(const HardResets& h, std::ostream* out) {
    *out << h.name;
}

class PowerUsbPdHardResetTest : public PowerUsbPdTest, public testing::WithParamInterface<HardResets> {};

TEST_P(PowerUsbPdHardResetTest, TheThirdHardResetFallsBackToPassiveMode) {
    plug(*vdev::source_profile("5-9-15v"));
    uint64_t last_reset_ms = 0;
    auto result = run([&] {
        mavo_delay_ms(4000);
        for (int i = 0; i < GetParam().count; ++i) {
            last_reset_ms = board.now_ms();
            source().send_hard_reset();
            mavo_delay_ms(2500); // the source back with its capabilities, a new contract
        }
        mavo_delay_ms(2000);
    });
    ASSERT_EQ(result.end, RunEnd::Finished) << result.detail << "\n" << log;
    EXPECT_EQ(count(log, "[W][UsbPD] \x1b[0mHRST"), static_cast<size_t>(GetParam().count)) << log;
    size_t fallback = log.find("[W][UsbPD] \x1b[0mFallback to passive mode");
    if (GetParam().fallback) {
        ASSERT_NE(fallback, std::string::npos) << log;
        EXPECT_EQ(missing_in_order(log.substr(fallback),
                                   {"USB PD Mode: 5.000V 3.000A", "PD Capabilities: 0 (default 3.000A)"}),
                  "");
        EXPECT_FALSE(source().contract());
        // The sink no longer answers: the source's capabilities go unacknowledged.
        EXPECT_TRUE(sink_messages(wire(source(), last_reset_ms)).empty());
        for (const Seen& s : wire(source(), last_reset_ms))
            EXPECT_TRUE(s.from_source) << "sink frame at " << s.ms << " ms";
    } else {
        EXPECT_EQ(fallback, std::string::npos) << log;
        ASSERT_TRUE(source().contract());
        EXPECT_EQ(source().contract()->mv, 9000u);
    }
    // The input current limit follows: 3 A either way, in 10 mA steps.
    EXPECT_EQ(board.charger().peek(0x06) << 8 | board.charger().peek(0x07), 300);
}

INSTANTIATE_TEST_SUITE_P(Counts, PowerUsbPdHardResetTest,
                         testing::Values(HardResets{"two", 2, false}, HardResets{"three", 3, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// A message the sink cannot trust is a receive error: logged, not acknowledged, not acted on. A retry of the
// source that comes through sound is answered.
struct Broken {
    const char* name;
    void (*send)(PdSource& source);
    std::vector<uint8_t> answers; // the sink's messages after it
    size_t good_crcs;             // the sink's GoodCRCs after it
};

void PrintTo(const Broken& b, std::ostream* out) {
    *out << b.name;
}

class PowerUsbPdReceiveErrorTest : public PowerUsbPdTest, public testing::WithParamInterface<Broken> {};

TEST_P(PowerUsbPdReceiveErrorTest, IsLoggedAndDropped) {
    plug(*vdev::source_profile("5-9-15v"));
    std::vector<Seen> after;
    auto result = run([&] {
        mavo_delay_ms(4000); // the 9 V contract
        uint64_t from = board.now_ms();
        GetParam().send(source());
        mavo_delay_ms(100);
        after = wire(source(), from);
    });
    ASSERT_EQ(result.end, RunEnd::Finished) << result.detail << "\n" << log;
    ASSERT_TRUE(source().contract());
    EXPECT_EQ(source().contract()->mv, 9000u);
    std::vector<uint8_t> answers;
    for (const Seen& s : sink_messages(after))
        answers.push_back(s.header.type);
    EXPECT_EQ(answers, GetParam().answers);
    size_t good_crcs = 0;
    for (const Seen& s : after)
        good_crcs += !s.from_source && s.good_crc();
    EXPECT_EQ(good_crcs, GetParam().good_crcs);
    EXPECT_EQ(count(log, "[W][UsbPD] \x1b[0mRx error"), 1u) << log;
}

INSTANTIATE_TEST_SUITE_P(
    Messages, PowerUsbPdReceiveErrorTest,
    testing::Values(Broken{"bad_crc_then_a_sound_retry",
                           [](PdSource& source) {
                               source.corrupt_crc = PdSource::CrcFault{vdev::pd::GetSinkCap, false, 1};
                               source.send_control(vdev::pd::GetSinkCap);
                           },
                           {vdev::pd::SinkCapabilities},
                           1},
                    // Source_Capabilities whose header counts two objects, with the bytes of one.
                    Broken{"fewer_bytes_than_the_header_counts",
                           [](PdSource& source) {
                               source.send_raw({0xA1, 0x27, 0x2C, 0x91, 0x01, 0x08});
                           },
                           {},
                           0}),
    [](const auto& info) { return std::string(info.param.name); });

// The sink's loop takes the source's capabilities while its queue fills up behind it (here: it waits for the
// capabilities' lock while the test fills the queue). Asking for the first contract must not wait for room
// in that same queue, which only this loop empties.
TEST_F(PowerUsbPdTest, TheFirstRequestDoesNotWaitOnTheSinksOwnFullQueue) {
    plug(*vdev::source_profile("5-9-15v"));
    uint32_t left = 0;
    auto result = run([&] {
        PowerUsbPd* pd = power->usb_pd;
        mavo_delay_ms(1500); // attached: the source starts over after the sink's Hard Reset
        mavo_mutex_acquire(pd->cap_mutex, MavoWaitForever);
        mavo_delay_ms(1000); // its capabilities came and the loop waits for the lock
        PdMessage poll = {};
        poll.event = PdEventIdCCPoll;
        while (mavo_message_queue_put(pd->message_queue, &poll, 0) == MavoStatusOk) {
        }
        mavo_mutex_release(pd->cap_mutex);
        mavo_delay_ms(1000);
        left = mavo_message_queue_get_count(pd->message_queue);
    });
    ASSERT_EQ(result.end, RunEnd::Finished) << result.detail << "\n" << log;
    EXPECT_EQ(left, 0u) << "the loop went on";
    EXPECT_NE(log.find("Request fixed cap 1"), std::string::npos) << log;
}

TEST_F(PowerUsbPdTest, ASourceThatNeverSpeaksPdLeavesTheTypeCCurrent) {
    plug(*vdev::source_profile("silent")); // 1.5 A on CC
    auto result = run([&] { mavo_delay_ms(6000); });
    ASSERT_EQ(result.end, RunEnd::Finished) << result.detail << "\n" << log;
    EXPECT_EQ(missing_in_order(log, {"Initializing USB PD", "USB PD Mode: 5.000V 1.500A",
                                     "PD Capabilities: 0 (default 1.500A)"}),
              "")
        << log;
    EXPECT_EQ(log.find("USB PD Mode", log.find("PD Capabilities: 0")), std::string::npos)
        << "one report only";
    // The sink asked the source to start over once, and then waited.
    std::vector<Seen> seen = wire(source());
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].set, PdOrderedSet::HardReset);
    EXPECT_EQ(board.charger().peek(0x06) << 8 | board.charger().peek(0x07), 150);
}

} // namespace
} // namespace power_test
