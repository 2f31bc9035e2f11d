// The co-processor's bootloader dialogue and its Kermit receiver, driven by a small host in the test.
#include <gtest/gtest.h>

#include <span>
#include <string>
#include <vector>

#include "platform/devices/coprocessor/coprocessor.h"
#include "platform/stm32u5/usart/serial_wire.h"
#include "tests/support/kermit_frames.h"

namespace {

using namespace vstm32;
using kermit_test::encode;
using kermit_test::frame;
using vdev::BootloaderStep;
using vdev::Coprocessor;
using vdev::KermitReceiver;

// A Send-Init data field as the updater's sender fills it.
const std::vector<uint8_t> kInit{'~', '%', ' ', '@', '-', '#', 'N', '1', ' ', '"', ' ', '`', 'L'};

// Feeds a packet byte by byte; the reply to it, if one came.
std::optional<std::vector<uint8_t>> feed(KermitReceiver& receiver, const std::vector<uint8_t>& packet) {
    // A later reply within the same packet would replace an earlier one, so the caller sees the
    // last.
    std::optional<std::vector<uint8_t>> reply;
    for (uint8_t b : packet)
        if (auto r = receiver.feed(b))
            reply = r;
    return reply;
}

// The reply packet's type and sequence.
std::pair<char, unsigned> reply_to(KermitReceiver& receiver, const std::vector<uint8_t>& packet) {
    std::optional<std::vector<uint8_t>> reply = feed(receiver, packet);
    // Zero as the type means silence, which no real packet type can be confused with.
    if (!reply)
        return {0, 0};
    // In a packet, byte 2 holds the sequence number plus 32 and byte 3 the type. A space therefore
    // means 0 and '"' means 2.
    return {static_cast<char>((*reply)[3]), (*reply)[2] - 32u};
}

TEST(KermitReceiver, ReceivesAFileThroughNormalAndExtendedPackets) {
    KermitReceiver receiver(94, 9024);
    std::vector<uint8_t> file;
    // Steps of 7 wrap around at 256 and, since 7 is odd, pass through every byte value. 600 bytes
    // are also far more than a normal packet can hold, so the data needs an extended one.
    for (unsigned i = 0; i < 600; ++i)
        file.push_back(static_cast<uint8_t>(i * 7));
    // These bytes need care in Kermit's encoding: control characters with and without the high
    // bit, the quote character '#' itself, and '#' with the high bit set (0xA3).
    file.insert(file.end(), {0x0D, 0x7F, 0x9B, '#', 0xFF, 0xA3});
    EXPECT_EQ(reply_to(receiver, frame('S', 0, kInit)), std::make_pair('Y', 0u));
    EXPECT_EQ(reply_to(receiver, frame('F', 1, {'F', 'I', 'R', 'M', 'W', 'A', '.', 'R', 'P', 'S'})).first,
              'Y');
    // The last argument asks for an extended packet; the other packets in this test are normal
    // ones.
    EXPECT_EQ(reply_to(receiver, frame('D', 2, encode(file), true)).first, 'Y');
    EXPECT_EQ(reply_to(receiver, frame('Z', 3)).first, 'Y');
    EXPECT_EQ(reply_to(receiver, frame('B', 4)), std::make_pair('Y', 4u));
    // The transfer counts as done after the break packet (B), not already at the end of the file
    // (Z).
    EXPECT_TRUE(receiver.done());
    EXPECT_EQ(receiver.file_name(), "FIRMWA.RPS");
    EXPECT_EQ(receiver.file(), file);
}

// One packet to the receiver and what must come back: its type (0 for none), whether it acknowledges that
// packet's sequence number and whether its own check holds.
struct KermitExchange {
    std::vector<uint8_t> packet;
    char reply;
    // The defaults describe a proper answer, so a case spells out just the property that its fault
    // spoils.
    bool same_seq = true;
    bool check_ok = true;
};

// One fault to switch on, and the packets that show its effect. The knob changes the receiver's
// fault settings before the first packet is fed.
struct FaultCase {
    const char* name;
    void (*knob)(vdev::KermitReceiverFaults& faults);
    std::vector<KermitExchange> exchanges;
};

// GoogleTest finds this function by its name and prints the case's name instead of the raw bytes
// of the struct.
void PrintTo(const FaultCase& c, std::ostream* os) {
    *os << c.name;
}

// The last byte is the packet's terminator, so the one before it belongs to the block check.
// Flipping its lowest bit makes the check wrong and leaves the rest of the packet intact.
std::vector<uint8_t> with_bad_check(std::vector<uint8_t> packet) {
    packet[packet.size() - 2] ^= 1;
    return packet;
}

class KermitReceiverFaultTest : public testing::TestWithParam<FaultCase> {};

TEST_P(KermitReceiverFaultTest, ShapesTheReplies) {
    KermitReceiver receiver;
    GetParam().knob(receiver.faults);
    // One receiver sees all the packets of a case, so a later exchange depends on what the earlier
    // ones did.
    for (const KermitExchange& exchange : GetParam().exchanges) {
        std::optional<std::vector<uint8_t>> reply = feed(receiver, exchange.packet);
        // When silence is expected there is nothing to parse, so the loop moves on before the
        // reply is used.
        if (exchange.reply == 0) {
            EXPECT_FALSE(reply) << "no answer";
            continue;
        }
        ASSERT_TRUE(reply);
        kermit_test::SentPacket answer = kermit_test::parse_packet(*reply);
        EXPECT_EQ(answer.type, exchange.reply);
        // Compares two truth values. A case that expects a wrong sequence number fails if the
        // receiver answers with the right one.
        EXPECT_EQ(answer.seq == exchange.packet[2] - 32u, exchange.same_seq);
        EXPECT_EQ(answer.checks_ok, exchange.check_ok);
    }
}

// The knobs name a packet counted from 0: here 0 is the Send-Init and 1 the file header. In the
// first case the repeated Send-Init is accepted, which shows that the refusal happens once and
// does not catch the retransmission.
INSTANTIATE_TEST_SUITE_P(Knobs, KermitReceiverFaultTest,
                         testing::Values(
                             // The retransmission is answered.
                             FaultCase{"nak_once",
                                       [](vdev::KermitReceiverFaults& f) { f.nak_packet = 0; },
                                       {{frame('S', 0, kInit), 'N'}, {frame('S', 0, kInit), 'Y'}}},
                             FaultCase{"wrong_seq",
                                       [](vdev::KermitReceiverFaults& f) { f.wrong_seq_packet = 0; },
                                       {{frame('S', 0, kInit), 'Y', false}}},
                             FaultCase{"corrupt_check",
                                       [](vdev::KermitReceiverFaults& f) { f.corrupt_check_packet = 0; },
                                       {{frame('S', 0, kInit), 'Y', true, false}}},
                             FaultCase{"stall",
                                       [](vdev::KermitReceiverFaults& f) { f.stall_packet = 1; },
                                       {{frame('S', 0, kInit), 'Y'}, {frame('F', 1, {'X'}), 0}}},
                             FaultCase{"none_refuses_a_bad_check",
                                       [](vdev::KermitReceiverFaults&) {},
                                       {{with_bad_check(frame('S', 0, kInit)), 'N'}}}),
                         [](const auto& info) { return std::string(info.param.name); });

// A sender that breaks the protocol: each packet with the reply type and sequence number it must get, then
// how many violations were recorded and what file the receiver kept.
struct StrictCase {
    const char* name;
    std::vector<std::pair<std::vector<uint8_t>, std::pair<char, unsigned>>> exchanges;
    size_t violations;
    std::vector<uint8_t> file;
    // Stays false unless a case runs through to an accepted break packet.
    bool done = false;
};

void PrintTo(const StrictCase& c, std::ostream* os) {
    *os << c.name;
}

const std::vector<uint8_t> kName{'F', 'I', 'R', 'M', 'W', 'A', '.', 'R', 'P', 'S'};

// A normal packet whose length character claims fewer than the three bytes every packet has.
std::vector<uint8_t> with_length(std::vector<uint8_t> packet, unsigned len) {
    // The length character is the length plus 32, so a length of 2 is written as '"'. The rest of
    // the packet, including its check, stays as it was.
    packet[1] = static_cast<uint8_t>(len + 32);
    return packet;
}

class KermitReceiverStrictTest : public testing::TestWithParam<StrictCase> {};

TEST_P(KermitReceiverStrictTest, RefusesWhatABootloaderRefuses) {
    KermitReceiver receiver;
    std::vector<std::string> reported;
    receiver.on_violation = [&](const std::string& text) { reported.push_back(text); };
    // The packets build on one another, so their order within a case matters. The message names
    // the packet by its sequence number, not by its place in the list.
    for (const auto& [packet, expected] : GetParam().exchanges)
        EXPECT_EQ(reply_to(receiver, packet), expected) << "to packet #" << packet[2] - 32u;
    EXPECT_EQ(receiver.violations().size(), GetParam().violations);
    // Each violation has to reach the callback as well as the list, with the same text and in the
    // same order.
    EXPECT_EQ(reported, receiver.violations());
    EXPECT_EQ(receiver.file(), GetParam().file);
    EXPECT_EQ(receiver.done(), GetParam().done);
}

// A packet type that comes too early gets an error (E). A damaged or skipped packet gets a NAK
// with the number that is due: when 3 arrives while 2 is expected, the answer is N 2, and sending
// 2 then continues the transfer. A duplicate is acknowledged again with its own number, but its
// data is not stored twice. Data accepted before a violation stays in the file.
INSTANTIATE_TEST_SUITE_P(
    Sequences, KermitReceiverStrictTest,
    testing::Values(StrictCase{"data_without_send_init", {{frame('D', 0, {'a'}, true), {'E', 0}}}, 1, {}},
                    StrictCase{"data_without_file_header",
                               {{frame('S', 0, kInit), {'Y', 0}}, {frame('D', 1, {'a'}, true), {'E', 1}}},
                               1,
                               {}},
                    StrictCase{"break_before_end_of_file",
                               {{frame('S', 0, kInit), {'Y', 0}},
                                {frame('F', 1, kName), {'Y', 1}},
                                {frame('D', 2, {'a'}, true), {'Y', 2}},
                                {frame('B', 3), {'E', 3}}},
                               1,
                               {'a'}},
                    StrictCase{"duplicate_is_acknowledged_and_kept_once",
                               {{frame('S', 0, kInit), {'Y', 0}},
                                {frame('F', 1, kName), {'Y', 1}},
                                {frame('D', 2, {'a', 'b'}, true), {'Y', 2}},
                                {frame('D', 2, {'a', 'b'}, true), {'Y', 2}},
                                {frame('Z', 3), {'Y', 3}},
                                {frame('B', 4), {'Y', 4}}},
                               1,
                               {'a', 'b'},
                               true},
                    StrictCase{"gap_is_answered_with_a_nak_for_the_packet_due",
                               {{frame('S', 0, kInit), {'Y', 0}},
                                {frame('F', 1, kName), {'Y', 1}},
                                {frame('D', 3, {'x'}, true), {'N', 2}},
                                {frame('D', 2, {'a'}, true), {'Y', 2}}},
                               1,
                               {'a'}},
                    StrictCase{"bad_block_check_is_answered_with_a_nak",
                               {{frame('S', 0, kInit), {'Y', 0}},
                                {frame('F', 1, kName), {'Y', 1}},
                                {with_bad_check(frame('D', 2, {'x'})), {'N', 2}},
                                {frame('D', 2, {'a'}), {'Y', 2}}},
                               1,
                               {'a'}},
                    StrictCase{
                        "length_below_three_is_answered_with_a_nak",
                        {{frame('S', 0, kInit), {'Y', 0}}, {with_length(frame('F', 1, kName), 2), {'N', 1}}},
                        1,
                        {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(KermitReceiver, SequenceNumbersWrapAtSixtyFour) {
    KermitReceiver receiver;
    ASSERT_EQ(reply_to(receiver, frame('S', 0, kInit)), std::make_pair('Y', 0u));
    ASSERT_EQ(reply_to(receiver, frame('F', 1, kName)), std::make_pair('Y', 1u));
    std::vector<uint8_t> file;
    // Data starts at 2, after the Send-Init and the file header. 62 packets use the numbers 2 to
    // 63 and the other eight use 0 to 7, so the end-of-file packet carries 8.
    unsigned seq = 2;
    for (unsigned i = 0; i < 70; ++i, seq = (seq + 1) % 64) {
        file.push_back(static_cast<uint8_t>('A' + i % 26));
        ASSERT_EQ(reply_to(receiver, frame('D', seq, {file.back()}, true)), std::make_pair('Y', seq));
    }
    EXPECT_EQ(reply_to(receiver, frame('Z', seq)), std::make_pair('Y', seq));
    EXPECT_EQ(reply_to(receiver, frame('B', (seq + 1) % 64)).first, 'Y');
    EXPECT_TRUE(receiver.done());
    EXPECT_EQ(receiver.file(), file);
    // The return to 0 must not be counted as a gap or a duplicate.
    EXPECT_TRUE(receiver.violations().empty());
}

// One step of the dialogue: the character the host sends and the text that has to follow it.
struct Exchange {
    char send;
    const char* expect;
};

// The host side of the dialogue: waits for texts and answers, as the updater does.
struct Host {
    VirtualClock clock;
    PinNets pins;
    PinId reset{0, 4}, boot_select{2, 7};
    Coprocessor coprocessor{clock, pins, reset, boot_select};
    SerialDevicePort host{clock, Coprocessor::kStartRate};
    SerialWire wire{host, coprocessor.port()};
    std::string received;
    Host() {
        host.on_frame = [this](const ReceivedFrame& f) {
            // Characters with a framing error, as a mismatch in speed can cause, are dropped and
            // do not end up in the text being searched.
            if (!f.framing_error)
                received.push_back(static_cast<char>(f.word));
        };
    }
    // Boot-select goes low before reset does and stays low for 150 ms after reset is released.
    // Letting it go too early would start the normal firmware instead of the bootloader.
    void reset_into_bootloader() {
        pins.set_chip_drive(boot_select, Drive::Low);
        pins.set_chip_drive(reset, Drive::Low);
        clock.advance_to(clock.now() + 20 * kPicosPerMilli);
        pins.set_chip_drive(reset, Drive::None);
        clock.advance_to(clock.now() + 150 * kPicosPerMilli);
        pins.set_chip_drive(boot_select, Drive::None);
    }
    bool wait_for(const std::string& text, Picoseconds limit = kPicosPerSecond) {
        // The limit is virtual time. Text that has already arrived is searched first, so a match
        // may return without the clock moving at all.
        Picoseconds end = clock.now() + limit;
        while (received.find(text) == std::string::npos && clock.now() < end)
            clock.advance_to(clock.now() + 100 * kPicosPerMicro);
        bool found = received.find(text) != std::string::npos;
        if (found)
            received.clear();
        return found;
    }
    // The length is given explicitly because the dialogue opens with a zero character, which would
    // end an ordinary C string.
    void send(char c) { host.send(std::string(1, c)); }
    // Each answer, then the text the bootloader must say to it.
    testing::AssertionResult walk(std::span<const Exchange> steps) {
        // Stops at the first text that fails to appear and names it, since the steps after it
        // would fail as well.
        for (const Exchange& step : steps) {
            send(step.send);
            if (!wait_for(step.expect))
                return testing::AssertionFailure()
                       << "no \"" << step.expect << "\" after '" << step.send << "'";
        }
        return testing::AssertionSuccess();
    }
    // The speed choice, then the host's own switch once the choice has left.
    void choose_rate(char choice, uint32_t rate) {
        send(choice);
        // The choice has to leave at the old speed. Changing the rate at once would alter the
        // character while it is still on the wire.
        clock.advance_to(clock.now() + 200 * kPicosPerMicro);
        host.set_rate(rate);
    }
};

// The dialogue as the updater walks it: up to the speed menu, and from the confirmed switch to the Kermit
// prompt.
constexpr Exchange kUpToSpeedMenu[] = {
    {'\0', "Enter 'U'"}, {'U', "Change UART Baud Rate\r\n"}, {'b', "5 115200\r\n"}};
// The first 'U' is needed to bring up the command menu after the switch, since the confirmation is
// not followed by the menu on its own.
constexpr Exchange kUpToKermitPrompt[] = {
    {'U', "Enter Next Command"}, {'B', "Enter Wireless Image No(0-f)"}, {'0', "Send NWP firmware(*.rps) "}};

TEST(Coprocessor, MenuDialogueUpToTheKermitPromptAtTheNewRate) {
    Host h;
    h.reset_into_bootloader();
    ASSERT_EQ(h.coprocessor.mode(), Coprocessor::Mode::Bootloader);
    ASSERT_TRUE(h.walk(kUpToSpeedMenu));
    h.choose_rate('4', 921600);
    bool updated = false;
    // The bootloader needs time to change over, so the host repeats 'U' and listens for 2 ms each
    // time. Fifty tries give it about 100 ms.
    for (int i = 0; i < 50 && !updated; ++i) {
        h.send('U');
        updated = h.wait_for("Baud Rate was updated successfully!", 2 * kPicosPerMilli);
    }
    ASSERT_TRUE(updated);
    // wait_for discarded the confirmation text, so a match here would have to be a menu sent
    // without being asked for.
    ASSERT_FALSE(h.wait_for("Enter Next Command", kPicosPerMilli)) << "not before the next leader";
    ASSERT_TRUE(h.walk(kUpToKermitPrompt));
    // One entry: a single attempt, at the new rate.
    EXPECT_EQ(h.coprocessor.attempt_rates(), std::vector<uint32_t>{921600});
}

TEST(Coprocessor, ARateItCannotReachNeverConfirms) {
    Host h;
    // The menu still offers 921600, but this co-processor stops at 460800, so the two sides no
    // longer share a speed.
    h.coprocessor.options.fastest_rate = 460800;
    h.reset_into_bootloader();
    ASSERT_TRUE(h.walk(kUpToSpeedMenu));
    h.choose_rate('4', 921600);
    // The confirmation must be missing after each of the twenty tries, not just after the first.
    for (int i = 0; i < 20; ++i) {
        h.send('U');
        EXPECT_FALSE(h.wait_for("Baud Rate was updated successfully!", 2 * kPicosPerMilli));
    }
}

TEST(Coprocessor, SilentStepAnswersNothing) {
    Host h;
    // Has to be set before the reset, as the greeting is the first step of the dialogue.
    h.coprocessor.options.silent_at = BootloaderStep::Greeting;
    h.reset_into_bootloader();
    h.send('\0');
    EXPECT_FALSE(h.wait_for("Enter 'U'"));
}

// How long boot-select stays low after reset is released, and what starts.
struct BootSelectCase {
    const char* name;
    // An empty value and 0 are different cases. With 0 the line is low during reset and let go
    // together with it; with none it is never driven.
    std::optional<Picoseconds> held; // none: never pulled low
    Coprocessor::Mode mode;
};

void PrintTo(const BootSelectCase& c, std::ostream* os) {
    *os << c.name;
}

class CoprocessorBootSelectTest : public testing::TestWithParam<BootSelectCase> {};

TEST_P(CoprocessorBootSelectTest, StartsTheBootloaderOnlyForALineHeldLongEnough) {
    Host h;
    const BootSelectCase& c = GetParam();
    // The line is pulled low before reset begins, so it is already stable when reset is released.
    if (c.held)
        h.pins.set_chip_drive(h.boot_select, Drive::Low);
    h.pins.set_chip_drive(h.reset, Drive::Low);
    h.clock.advance_to(h.clock.now() + 20 * kPicosPerMilli);
    h.pins.set_chip_drive(h.reset, Drive::None);
    if (c.held) {
        // The hold time counts from the release of reset, not from the moment the line went low.
        h.clock.advance_to(h.clock.now() + *c.held);
        h.pins.set_chip_drive(h.boot_select, Drive::None);
    }
    // Leaves enough time after the release for either start to complete before the mode is
    // checked.
    h.clock.advance_to(h.clock.now() + 200 * kPicosPerMilli);
    EXPECT_EQ(h.coprocessor.mode(), c.mode);
    EXPECT_EQ(h.coprocessor.boots_into_bootloader(), c.mode == Coprocessor::Mode::Bootloader ? 1u : 0u);
    // The zero character draws the greeting from the bootloader. The normal firmware must stay
    // silent, which confirms the mode from the outside.
    h.send('\0');
    EXPECT_EQ(h.wait_for("Enter 'U'"), c.mode == Coprocessor::Mode::Bootloader);
}

// The middle cases lie on both sides of the limit. Holding one microsecond less than the minimum
// starts the firmware, while exactly the minimum is enough for the bootloader.
INSTANTIATE_TEST_SUITE_P(
    Holds, CoprocessorBootSelectTest,
    testing::Values(
        BootSelectCase{"high", std::nullopt, Coprocessor::Mode::Firmware},
        BootSelectCase{"released_with_reset", 0, Coprocessor::Mode::Firmware},
        BootSelectCase{"released_just_too_early", Coprocessor::kBootSelectHold - kPicosPerMicro,
                       Coprocessor::Mode::Firmware},
        BootSelectCase{"held_the_minimum", Coprocessor::kBootSelectHold, Coprocessor::Mode::Bootloader},
        BootSelectCase{"held_as_the_board_holds_it", 150 * kPicosPerMilli, Coprocessor::Mode::Bootloader}),
    [](const auto& info) { return std::string(info.param.name); });

// An answer a menu does not offer is a misuse, and the menu comes again; the offered answer then works.
struct WrongAnswerCase {
    const char* name;
    std::vector<Exchange> before; // up to the menu under test
    char wrong;
    const char* menu_again;
    Exchange right;
};

void PrintTo(const WrongAnswerCase& c, std::ostream* os) {
    *os << c.name;
}

class CoprocessorWrongAnswerTest : public testing::TestWithParam<WrongAnswerCase> {};

TEST_P(CoprocessorWrongAnswerTest, GetsTheMenuAgain) {
    Host h;
    std::vector<std::string> misuse;
    // Collects the reports, so the test can count them and see that a valid answer adds none.
    h.coprocessor.on_misuse = [&](const std::string& text) { misuse.push_back(text); };
    h.reset_into_bootloader();
    const WrongAnswerCase& c = GetParam();
    ASSERT_TRUE(h.walk(c.before));
    h.send(c.wrong);
    // The walk discarded the first copy of the menu when it matched, so this match has to come
    // from a second one.
    EXPECT_TRUE(h.wait_for(c.menu_again));
    EXPECT_EQ(misuse.size(), 1u);
    // Wraps the one remaining step as a span of length 1, so that walk can be used for it too.
    EXPECT_TRUE(h.walk(std::span(&c.right, 1)));
    EXPECT_EQ(misuse.size(), 1u);
}

// The wrong answers include near misses: 'g' follows the last slot 'f', and '0' is valid for the
// wireless image but not for the M4 image, whose slots start at 1. After '5' in the speed menu the
// host keeps its rate, so the reply must be readable at the speed already in use.
INSTANTIATE_TEST_SUITE_P(
    Menus, CoprocessorWrongAnswerTest,
    testing::Values(
        WrongAnswerCase{"main_menu",
                        {{'\0', "Enter 'U'"}, {'U', "Enter Next Command"}},
                        'x',
                        "Enter Next Command",
                        {'B', "Enter Wireless Image No(0-f)"}},
        WrongAnswerCase{"speed_menu",
                        {{'\0', "Enter 'U'"}, {'U', "Enter Next Command"}, {'b', "5 115200\r\n"}},
                        '9',
                        "5 115200\r\n",
                        {'5', "U"}},
        WrongAnswerCase{"wireless_slot",
                        {{'\0', "Enter 'U'"}, {'U', "Enter Next Command"}, {'B', "Image No(0-f)"}},
                        'g',
                        "Enter Wireless Image No(0-f)",
                        {'0', "Send NWP firmware(*.rps) "}},
        WrongAnswerCase{"m4_slot_zero_is_not_offered",
                        {{'\0', "Enter 'U'"}, {'U', "Enter Next Command"}, {'4', "Image No(1-f)"}},
                        '0',
                        "Enter M4 Image No(1-f)",
                        {'1', "Send MCU firmware(*.rps)"}}),
    [](const auto& info) { return std::string(info.param.name); });

// A sender that skips the Send-Init is reported through the co-processor, and nothing is installed.
TEST(Coprocessor, ReportsKermitViolations) {
    Host h;
    std::vector<std::string> misuse;
    h.coprocessor.on_misuse = [&](const std::string& text) { misuse.push_back(text); };
    h.reset_into_bootloader();
    // Goes to the Kermit prompt without changing the speed, since the rate plays no part in this
    // test.
    ASSERT_TRUE(h.walk(std::vector<Exchange>{
        {'\0', "Enter 'U'"}, {'U', "Enter Next Command"}, {'B', "Image No(0-f)"}, {'0', "(*.rps) "}}));
    // The file header is sent as packet 0, in the place where the Send-Init belongs.
    std::vector<uint8_t> header = frame('F', 0, kName);
    h.host.send(std::span<const uint8_t>(header));
    // Gives the bytes time to cross the wire and be processed; sending alone does not move the
    // clock.
    h.clock.advance_to(h.clock.now() + 10 * kPicosPerMilli);
    ASSERT_EQ(misuse.size(), 1u);
    // The receiver's own text is passed on with the co-processor's name in front, so a report
    // shows where it came from.
    EXPECT_NE(misuse[0].find("co-processor: Kermit: file header"), std::string::npos) << misuse[0];
    EXPECT_TRUE(h.coprocessor.images().empty());
}

} // namespace
