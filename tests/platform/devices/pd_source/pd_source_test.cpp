// The USB PD source against a scripted sink on a fake chip port: capabilities, request, accept, the
// voltage transition and PS_RDY; GoodCRC MessageIDs both ways with the wrap at 8; Reject; retries without
// GoodCRC; Hard Reset with VBUS off and back; PPS keep-alive; the named profiles.
#include <gtest/gtest.h>

#include <vector>

#include "platform/devices/pd_source/pd_source.h"

namespace {

using namespace vdev;
using vstm32::kPicosPerMilli;
using vstm32::kPicosPerSecond;
using vstm32::PdFrame;
using vstm32::PdOrderedSet;
using vstm32::Picoseconds;

// Control and data messages share type numbers; a control message has no objects.
bool is_good_crc(const pd::Message& m) {
    // Type 1 is GoodCRC without objects and Source_Capabilities with them, so the type alone would
    // take the capabilities for an acknowledgement.
    return m.header.type == pd::GoodCrc && m.header.objects == 0;
}

// The chip's side of the wire, with a sink that acknowledges every sound message when asked to.
class FakePort : public vstm32::PdPort {
  public:
    explicit FakePort(vstm32::VirtualClock& clock) : clock_(clock) {}
    void attach_partner(vstm32::PdPartner* partner, unsigned line) override {
        partner_ = partner;
        line_ = line;
    }
    void set_cc_states(uint8_t cc1, uint8_t cc2) override { cc = {cc1, cc2}; }
    bool frame_to_chip(const PdFrame& frame) override {
        frames.push_back(frame);
        pd::Message m;
        // A GoodCRC is never acknowledged itself, or the two sides would answer each other without
        // end. A frame with a bad CRC gets no answer, which is what makes the source retry.
        if (sink_acks && frame.set == PdOrderedSet::Sop && vstm32::pd_crc_ok(frame) && pd::decode(frame, m) &&
            !is_good_crc(m)) {
            uint8_t id = static_cast<uint8_t>((m.header.message_id + ack_id_offset) % 8);
            // Scheduled rather than sent at once: the answer comes after the frame has ended on
            // the wire, and the source is not called back from within its own send.
            clock_.schedule_in(vstm32::pd_frame_time(frame) + 100 * vstm32::kPicosPerMicro,
                               [this, id] { sink_send(pd::GoodCrc, id); });
        }
        return true;
    }
    void sink_send(uint8_t type, uint8_t id, std::vector<uint32_t> objects = {}) {
        pd::Message m;
        // Revision code 2 is PD 3.0. The object count is left at 0 here, and the tests rely on
        // encode taking it from m.objects.
        m.header = {type, false, 2, false, id, 0, false};
        m.objects = std::move(objects);
        if (partner_)
            partner_->frame_from_chip(pd::encode(m));
    }
    // Messages (not GoodCRC) the source sent, decoded.
    std::vector<pd::Message> messages() const {
        // Decoded anew from the recorded frames on each call. Every retry counts as a message of
        // its own, and so does a frame with a broken CRC, since only the acknowledgement above
        // checks it.
        std::vector<pd::Message> out;
        for (const PdFrame& f : frames) {
            pd::Message m;
            if (f.set == PdOrderedSet::Sop && pd::decode(f, m) && !is_good_crc(m))
                out.push_back(m);
        }
        return out;
    }
    std::vector<uint8_t> good_crc_ids() const {
        std::vector<uint8_t> out;
        for (const PdFrame& f : frames) {
            pd::Message m;
            if (pd::decode(f, m) && is_good_crc(m))
                out.push_back(m.header.message_id);
        }
        return out;
    }

    std::array<uint8_t, 2> cc{};
    std::vector<PdFrame> frames;
    bool sink_acks = true;
    unsigned ack_id_offset = 0; // a sink that echoes the wrong MessageID

  private:
    vstm32::VirtualClock& clock_;
    vstm32::PdPartner* partner_ = nullptr;
    unsigned line_ = 0;
};

// Operating and maximum current are the same value in 10 mA steps. Position 2 at 3000 mA gives 300
// in both fields, 0x2304B12C.
uint32_t fixed_request(unsigned position, uint32_t ma) {
    return (position << 28) | (1u << 25) | (1u << 24) | ((ma / 10) << 10) | (ma / 10);
}
// Voltage goes in 20 mV steps and current in 50 mA steps; a remainder is dropped. 7000 mV and 3000
// mA become 350 and 60.
uint32_t pps_request(unsigned position, uint32_t mv, uint32_t ma) {
    return (position << 28) | (1u << 25) | (1u << 24) | ((mv / 20) << 9) | (ma / 50);
}

class PdSourceTest : public ::testing::Test {
  protected:
    void make(const char* profile, pd::Revision revision = pd::Revision::Pd30) {
        // The profile name has to be a known one: the lookup gives an empty result for others, and
        // it is dereferenced here unchecked.
        source = std::make_unique<PdSource>(clock, port, *source_profile(profile), revision);
        source->on_vbus = [this](double mv) { vbus.push_back(mv); };
    }
    void run_for(Picoseconds t) { clock.advance_to(clock.now() + t); }
    // Plugged in, capabilities sent and acknowledged.
    void plug_and_take_caps() {
        source->plug();
        // Long enough for the capabilities and their GoodCRC, short enough that the source still
        // waits for a Request.
        run_for(PdSource::kFirstCapsDelay + 2 * kPicosPerMilli);
        // A failed assertion leaves only this helper; the calling test runs on.
        ASSERT_EQ(port.messages().size(), 1u);
        ASSERT_EQ(port.messages()[0].header.type, pd::SourceCapabilities);
    }
    void request(uint32_t rdo, uint8_t id = 0) {
        // A second request in the same test needs a new id, because the source does not act on a
        // repeated one. The 100 ms cover Accept, the voltage change and PS_RDY.
        port.sink_send(pd::Request, id, {rdo});
        run_for(100 * kPicosPerMilli);
    }
    std::vector<uint8_t> types_sent() {
        std::vector<uint8_t> t;
        for (const auto& m : port.messages())
            t.push_back(m.header.type);
        return t;
    }

    vstm32::VirtualClock clock;
    FakePort port{clock};
    // Declared after the clock and the port it works on, so it is destroyed before them.
    std::unique_ptr<PdSource> source;
    std::vector<double> vbus;
};

TEST_F(PdSourceTest, CapabilitiesRequestAcceptTransitionAndPsRdy) {
    make("5-9-15v");
    plug_and_take_caps();
    EXPECT_EQ(port.cc, (std::array<uint8_t, 2>{3, 0}));
    const pd::Message caps = port.messages()[0];
    EXPECT_TRUE(caps.header.power_role_source);
    EXPECT_TRUE(caps.header.data_role_dfp);
    // The revision field is one less than the major revision: 2 for PD 3.0, 1 for PD 2.0.
    EXPECT_EQ(caps.header.revision, 2);
    // Voltage is in 50 mV steps from bit 10 and current in 10 mA steps in the low bits. 0x0002D12C
    // holds 180 and 300: 9 V at 3 A.
    EXPECT_EQ(caps.objects, (std::vector<uint32_t>{0x0001912C, 0x0002D12C, 0x0004B12C}));

    request(fixed_request(2, 3000));
    EXPECT_EQ(types_sent(), (std::vector<uint8_t>{pd::SourceCapabilities, pd::Accept, pd::PsRdy}));
    EXPECT_EQ(vbus, (std::vector<double>{5000, 9000}));
    ASSERT_TRUE(source->contract());
    // Positions count from 1, so 2 is the 9 V object.
    EXPECT_EQ(source->contract()->position, 2u);
    EXPECT_EQ(source->contract()->mv, 9000u);
    EXPECT_EQ(source->contract()->ma, 3000u);
    EXPECT_TRUE(source->errors.empty());
}

TEST_F(PdSourceTest, GoodCrcEchoesMessageIdsAndBothCountersWrapAtEight) {
    make("5v");
    plug_and_take_caps();
    request(fixed_request(1, 3000));
    // The Request took id 0, so these go on with 1 to 7, then 0, 1 and 2.
    for (uint8_t n = 1; n <= 10; ++n) {
        port.sink_send(pd::Accept, n % 8); // ignored by the source, acknowledged all the same
        run_for(kPicosPerMilli);
    }
    EXPECT_EQ(port.good_crc_ids(), (std::vector<uint8_t>{0, 1, 2, 3, 4, 5, 6, 7, 0, 1, 2}));
    // The source's own messages: caps, Accept and PS_RDY took 0..2; nine more go on and wrap.
    for (int n = 0; n < 9; ++n) {
        source->send_control(pd::GetSinkCap);
        // Leaves time for the sink's GoodCRC before the next message goes out.
        run_for(kPicosPerMilli * 2);
    }
    std::vector<uint8_t> ids;
    for (const auto& m : port.messages())
        ids.push_back(m.header.message_id);
    EXPECT_EQ(ids, (std::vector<uint8_t>{0, 1, 2, 3, 4, 5, 6, 7, 0, 1, 2, 3}));
}

TEST_F(PdSourceTest, RepeatedMessageIdIsAcknowledgedButNotActedOnAgain) {
    make("5-9-15v");
    plug_and_take_caps();
    // Id 3 is taken although nothing came before it: a first message may carry any id.
    request(fixed_request(2, 1000), 3);
    // Asks for 15 V under the id just used. The contract has to stay at 9 V, yet a GoodCRC goes
    // out so that a sink that missed the first one would stop retrying.
    request(fixed_request(3, 1000), 3);
    EXPECT_EQ(source->contract()->mv, 9000u);
    EXPECT_EQ(port.good_crc_ids(), (std::vector<uint8_t>{3, 3}));
}

TEST_F(PdSourceTest, RejectsWhenToldAndForAnObjectItDoesNotOffer) {
    make("5-9-15v");
    source->reject_requests = true;
    plug_and_take_caps();
    request(fixed_request(2, 3000));
    EXPECT_EQ(types_sent().back(), pd::Reject);
    EXPECT_FALSE(source->contract());
    EXPECT_EQ(vbus, (std::vector<double>{5000}));

    source->reject_requests = false;
    // The offer has three objects, so position 5 names none.
    request(fixed_request(5, 3000), 1);
    EXPECT_EQ(types_sent().back(), pd::Reject);
    // Only the bad position is logged; the Reject ordered by the knob is not an error.
    ASSERT_EQ(source->errors.size(), 1u);
    request(fixed_request(1, 3500), 2);
    EXPECT_EQ(types_sent().back(), pd::Reject) << "more current than the object offers";
}

TEST_F(PdSourceTest, WrongGoodCrcIdIsAnErrorAndTheMessageIsRetried) {
    make("5v");
    port.ack_id_offset = 1;
    source->plug();
    // Room for all three tries, but too short for the capabilities to be repeated, which would
    // raise the count.
    run_for(PdSource::kFirstCapsDelay + 5 * kPicosPerMilli);
    EXPECT_EQ(port.messages().size(), 3u) << "one try and two retries";
    EXPECT_FALSE(source->errors.empty());
    EXPECT_EQ(source->errors[0], "GoodCRC MessageID 1 (expected 0)");
}

TEST_F(PdSourceTest, UnacknowledgedCapabilitiesRepeatFiftyTimesThenStop) {
    make("5v", pd::Revision::Pd20);
    port.sink_acks = false;
    source->plug();
    run_for(20 * kPicosPerSecond);
    EXPECT_EQ(port.messages().size(), 50u * 4u) << "PD 2.0: three retries each";
    // A second stretch of the same length shows that the source has given up and is not merely
    // between two tries.
    run_for(20 * kPicosPerSecond);
    EXPECT_EQ(port.messages().size(), 200u);
    EXPECT_EQ(source->vbus_mv(), 5000);
}

TEST_F(PdSourceTest, HardResetFromTheSinkTurnsVbusOffAndOnAndStartsAgain) {
    make("5-9-15v");
    plug_and_take_caps();
    request(fixed_request(2, 3000));
    // Forgets the first negotiation, so that messages() below holds only what follows the reset.
    port.frames.clear();
    source->frame_from_chip(PdFrame{PdOrderedSet::HardReset, {}});
    // Checked before the clock moves: the count and the loss of the contract are immediate, while
    // VBUS follows in timed steps.
    EXPECT_EQ(source->hard_resets_received, 1u);
    EXPECT_FALSE(source->contract());
    run_for(PdSource::kHardResetVbusOff);
    EXPECT_EQ(vbus.back(), 0);
    run_for(PdSource::kRecover);
    EXPECT_EQ(vbus.back(), 5000);
    run_for(PdSource::kFirstCapsDelay + 2 * kPicosPerMilli);
    ASSERT_EQ(port.messages().size(), 1u);
    EXPECT_EQ(port.messages()[0].header.type, pd::SourceCapabilities);
    // The capabilities, Accept and PS_RDY had used ids 0 to 2, so without a restart this would be
    // 3.
    EXPECT_EQ(port.messages()[0].header.message_id, 0) << "counters restart";
}

TEST_F(PdSourceTest, SourceHardResetKnobAndMissingRequest) {
    make("5v");
    plug_and_take_caps();
    // The wait for a Request began while the capabilities were being taken, so a further full
    // period is sure to reach its end.
    run_for(PdSource::kSenderResponse);
    EXPECT_EQ(source->hard_resets_sent, 1u) << "no Request after the capabilities";
    EXPECT_EQ(port.frames.back().set, PdOrderedSet::HardReset);
    source->send_hard_reset();
    EXPECT_EQ(source->hard_resets_sent, 2u);
}

TEST_F(PdSourceTest, PpsContractNeedsRenewalWithinFifteenSeconds) {
    make("pps");
    plug_and_take_caps();
    EXPECT_EQ(port.messages()[0].objects.size(), 3u);
    // The fields are 110 and 33 in 100 mV steps and 60 in 50 mA steps.
    EXPECT_EQ(port.messages()[0].objects[2], 0xC0DC213Cu) << "3.3-11 V, 3 A";
    request(pps_request(3, 7000, 3000));
    ASSERT_TRUE(source->contract());
    EXPECT_TRUE(source->contract()->pps);
    EXPECT_EQ(vbus.back(), 7000);
    run_for(10 * kPicosPerSecond);
    request(pps_request(3, 7000, 3000), 1);
    // Some 20 s after the first contract, more than the 15 s limit, so only the renewal can have
    // kept the source from a reset.
    run_for(10 * kPicosPerSecond);
    EXPECT_EQ(source->hard_resets_sent, 0u) << "renewed in time";
    // Brings the time since the renewal to about 15.6 s, just past the limit.
    run_for(5500 * kPicosPerMilli);
    EXPECT_EQ(source->hard_resets_sent, 1u);
    EXPECT_EQ(source->errors, (std::vector<std::string>{"PPS contract not renewed in time"}));
}

TEST_F(PdSourceTest, RevisionTwoOffersNoProgrammableSupply) {
    make("pps", pd::Revision::Pd20);
    plug_and_take_caps();
    // The two fixed objects stay; the third, programmable one is left out.
    EXPECT_EQ(port.messages()[0].objects.size(), 2u);
    EXPECT_EQ(port.messages()[0].header.revision, 1);
}

TEST_F(PdSourceTest, GetSinkCapAndUnsupportedMessages) {
    make("5v");
    plug_and_take_caps();
    // Settles the contract first, because a missing Request would cause a hard reset by itself and
    // spoil the last check.
    request(fixed_request(1, 3000));
    source->send_control(pd::GetSinkCap);
    run_for(2 * kPicosPerMilli);
    port.sink_send(pd::SinkCapabilities, 1, {0x0401912C, 0x0402D12C});
    run_for(2 * kPicosPerMilli);
    EXPECT_EQ(source->sink_capabilities, (std::vector<uint32_t>{0x0401912C, 0x0402D12C}));
    // The sink acknowledges this but never replies to it, and that silence must not end in a hard
    // reset.
    source->send_data(pd::VendorDefined, {0xFF008001});
    run_for(2 * kPicosPerMilli);
    EXPECT_EQ(port.messages().back().header.type, pd::VendorDefined);
    EXPECT_EQ(source->hard_resets_sent, 0u);
}

TEST_F(PdSourceTest, SilentAndAbsentProfiles) {
    make("silent");
    port.sink_acks = false;
    source->plug();
    run_for(10 * kPicosPerSecond);
    EXPECT_EQ(port.cc, (std::array<uint8_t, 2>{2, 0})) << "1.5 A on CC";
    EXPECT_EQ(source->vbus_mv(), 5000);
    EXPECT_TRUE(port.frames.empty());
    source->frame_from_chip(PdFrame{PdOrderedSet::HardReset, {}});
    run_for(2 * kPicosPerSecond);
    EXPECT_EQ(source->vbus_mv(), 5000) << "it knows no PD";

    // Replaces the source only; the port and the recorded VBUS history carry over.
    make("none");
    source->plug();
    EXPECT_TRUE(vbus.empty() || vbus.back() == 5000); // only the silent source's own history
    EXPECT_EQ(source->vbus_mv(), 0);
    EXPECT_FALSE(source_profile("9v-only"));
}

TEST_F(PdSourceTest, UnplugRemovesRpAndVbus) {
    make("5v");
    plug_and_take_caps();
    source->unplug_at(clock.now() + kPicosPerSecond);
    // Ends exactly at the unplug time, so this also relies on the clock running what is due at the
    // moment it stops.
    run_for(kPicosPerSecond);
    EXPECT_EQ(port.cc, (std::array<uint8_t, 2>{0, 0}));
    EXPECT_EQ(vbus.back(), 0);
}

// The knob breaks the CRC of the message it names, as often as asked, and a retry goes out sound; a frame of
// the sink whose CRC is wrong gets no GoodCRC.
TEST_F(PdSourceTest, CrcFaultsOnTheWire) {
    make("5-9-15v");
    // The last value is how many frames to break: with 1, the first try is spoilt and the retry is
    // sound.
    source->corrupt_crc = PdSource::CrcFault{pd::SourceCapabilities, true, 1};
    source->plug();
    run_for(PdSource::kFirstCapsDelay + 5 * kPicosPerMilli);
    ASSERT_EQ(port.messages().size(), 2u) << "sent again when no GoodCRC came";
    std::vector<bool> caps_crc;
    for (const PdFrame& f : port.frames)
        caps_crc.push_back(vstm32::pd_crc_ok(f));
    ASSERT_GE(caps_crc.size(), 2u);
    EXPECT_FALSE(caps_crc[0]);
    EXPECT_TRUE(caps_crc[1]);

    size_t before = port.good_crc_ids().size();
    pd::Message request;
    // Built by hand because sink_send gives every frame a sound CRC. The request itself would be
    // accepted, so the one flipped bit is the only reason for the silence.
    request.header = {pd::Request, false, 2, false, 0, 0, false};
    request.objects = {fixed_request(2, 3000)};
    PdFrame broken = pd::encode(request);
    broken.crc ^= 1;
    source->frame_from_chip(broken);
    run_for(100 * kPicosPerMilli);
    EXPECT_EQ(port.good_crc_ids().size(), before);
    EXPECT_FALSE(source->contract());
}

} // namespace
