// The Kermit sender against a scripted receiver: packet formats, the byte encoding, the whole exchange, and
// what it does with NAKs, corrupted and out-of-sequence replies and broken framing.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>

#include "applications/system/updater/helpers/kermit.h"
#include "applications/system/updater/helpers/kermit_packet.h"
#include "lib/runtime/log/log.h"
#include "tests/support/kermit_frames.h"
#include "tests/support/virtual_board.h"

namespace {

using namespace kermit_test;

// The engine's file and line in one object: the inherited part serves the reads, and each send
// call adds one entry to sent, so an entry normally holds one whole packet.
struct Endpoint : FileSource {
    std::vector<Bytes> sent;
    size_t send_limit = SIZE_MAX; // a send longer than this comes back short
};

int32_t endpoint_read(void* context, uint8_t* buffer, size_t length) {
    return static_cast<Endpoint*>(context)->read(buffer, length);
}

int32_t endpoint_send(void* context, const uint8_t* data, size_t length) {
    auto* e = static_cast<Endpoint*>(context);
    size_t count = std::min(length, e->send_limit);
    // Only the bytes accepted are recorded, and the same count is returned, so the engine sees a
    // short send whenever length exceeds the limit.
    e->sent.emplace_back(data, data + count);
    return static_cast<int32_t>(count);
}

const KermitIo kIo = {endpoint_read, endpoint_send};

void capture(const uint8_t* data, size_t size, void* context) {
    static_cast<std::string*>(context)->append(reinterpret_cast<const char*>(data), size);
}

// Endpoint and log belong to the fixture and not to the board, so a test can examine them after
// run has returned. The engine exists only while the body runs.
class KermitTest : public testing::Test {
  protected:
    // Runs body on a fresh board with the log captured and an engine over the endpoint.
    void run(const std::function<void(Kermit*)>& body) {
        vtest::VirtualBoard board;
        auto result = board.run_kernel_test([&] {
            mavo_log_init();
            mavo_log_add_handler({capture, &log});
            Kermit* kermit = kermit_alloc(&kIo, &endpoint);
            body(kermit);
            kermit_free(kermit);
        });
        // A fatal assertion in a helper leaves only the helper, so the calling test carries on
        // with its own checks after a failed run.
        ASSERT_EQ(result.end, vstm32::RunEnd::Finished) << result.detail << "\n" << log;
    }
    // Passes only if the body never returns and the run ends in some way other than finishing.
    // That is why nothing after the body frees the engine.
    void expect_fatal(const std::function<void(Kermit*)>& body) {
        vtest::VirtualBoard board;
        bool returned = false;
        auto result = board.run_kernel_test([&] {
            Kermit* kermit = kermit_alloc(&kIo, &endpoint);
            body(kermit);
            returned = true;
        });
        EXPECT_FALSE(returned);
        EXPECT_NE(result.end, vstm32::RunEnd::Finished);
    }
    // Needs at least one packet sent; back() on an empty vector is undefined.
    SentPacket last() { return parse_packet(endpoint.sent.back()); }
    bool feed(Kermit* kermit, const Bytes& bytes) {
        return kermit_feed_serial_data(kermit, bytes.data(), bytes.size());
    }
    // Acknowledges every packet until the engine is done; the first ACK carries the receiver's parameters.
    bool acknowledge_all(Kermit* kermit, unsigned maxl = 94, unsigned maxlx = 9024) {
        if (!kermit_start(kermit, 2))
            return false;
        while (kermit_is_active(kermit)) {
            // The engine sends its next packet from inside the feed, so the last packet here is
            // always the one waiting for an ACK. Acknowledging the final 'B' makes the engine
            // inactive and ends the loop.
            SentPacket p = last();
            if (!feed(kermit, reply('Y', p.seq, p.type == 'S' ? init_params(maxl, maxlx) : Bytes{})))
                return false;
        }
        return true;
    }
    // Parsed in sending order: index 0 is the Send-Init, 1 the file header and, when nothing was
    // retransmitted, 2 the first data packet of a file that is not empty.
    std::vector<SentPacket> packets() {
        std::vector<SentPacket> out;
        for (const Bytes& b : endpoint.sent)
            out.push_back(parse_packet(b));
        return out;
    }

    Endpoint endpoint;
    std::string log;
};

TEST_F(KermitTest, BlockCheckOfAbcIsF) {
    run([](Kermit*) {
        const uint8_t abc[] = {'a', 'b', 'c'};
        // The sum is 97 + 98 + 99 = 294. Bits 6 and 7 of it are zero and add nothing, the low six
        // bits give 38, and 38 + 32 = 70 is 'F'.
        EXPECT_EQ(kermit_checksum(abc, 3), 'F');
    });
}

TEST_F(KermitTest, SendInitAdvertisesTheDefaultsAndTheTimeout) {
    run([&](Kermit* kermit) { ASSERT_TRUE(kermit_start(kermit, 2)); });
    ASSERT_EQ(endpoint.sent.size(), 1u);
    // Numeric fields are sent as value + 32: '~' is 94 for the longest packet, '"' is the timeout
    // of 2 passed to kermit_start, and '-' is 13, a CR as the packet end. 'N' declines eighth-bit
    // prefixing, which is why bytes of the upper half go out raw. The later '"' is the capability
    // bit for extended lengths, and the last two characters carry MAXLX.
    const Bytes expected_data = {'~', '"', ' ', '@', '-', '#', 'N', '1', ' ', '"', ' ', '~', '~'};
    EXPECT_EQ(endpoint.sent[0], frame('S', 0, expected_data)) << "MAXLX 9024 is 94 * 95 + 94";
}

struct TransferCase {
    unsigned maxlx;
    size_t file_size;
};

void PrintTo(const TransferCase& c, std::ostream* os) {
    *os << "MAXLX " << c.maxlx << ", " << c.file_size << " bytes";
}

class KermitTransferTest : public KermitTest, public testing::WithParamInterface<TransferCase> {};

// Runs a whole exchange against a willing receiver, then rebuilds the file from the recorded
// packets and compares it with the source.
TEST_P(KermitTransferTest, WholeTransferInHalfExtendedLengthPieces) {
    const TransferCase& c = GetParam();
    // The i / 7 term keeps the content from repeating every 256 bytes, so pieces lost or swapped
    // show up in the final comparison.
    for (size_t i = 0; i < c.file_size; ++i)
        endpoint.file.push_back(static_cast<uint8_t>(i * 131 + i / 7));
    bool done = false;
    run([&](Kermit* kermit) {
        done = acknowledge_all(kermit, 94, c.maxlx);
        EXPECT_FALSE(kermit_is_active(kermit));
    });
    ASSERT_TRUE(done) << log;
    std::vector<SentPacket> sent = packets();
    // Two length characters count at most 9024, the block check included.
    size_t piece_size = std::min(c.maxlx, 9023u) / 2;
    // Pieces are half the usable length because a byte may go out as two characters. The division
    // rounds up: at MAXLX 9024 a piece is 9023 / 2 = 4511 bytes, so 20000 bytes take four full
    // packets and one of 1956.
    size_t data_packets = (c.file_size + piece_size - 1) / piece_size;
    // The four others are the Send-Init, the file header, the end of file and the end of
    // transmission.
    ASSERT_EQ(sent.size(), data_packets + 4);
    EXPECT_EQ(sent[0].type, 'S');
    EXPECT_EQ(sent[1].type, 'F');
    EXPECT_FALSE(sent[1].extended);
    EXPECT_EQ(std::string(sent[1].data.begin(), sent[1].data.end()), "FIRMWA.RPS");
    Bytes received;
    for (size_t i = 0; i < sent.size(); ++i) {
        EXPECT_TRUE(sent[i].checks_ok) << i;
        // Sequence numbers wrap after 63. The longest case here sends 9 packets, so none of them
        // gets that far.
        EXPECT_EQ(sent[i].seq, i % 64) << i;
    }
    for (size_t i = 2; i < 2 + data_packets; ++i) {
        EXPECT_EQ(sent[i].type, 'D');
        EXPECT_TRUE(sent[i].extended);
        EXPECT_LE(sent[i].data.size(), c.maxlx);
        Bytes piece = decode(sent[i].data);
        // Only the last data packet may be short.
        if (i + 1 < 2 + data_packets) {
            EXPECT_EQ(piece.size(), piece_size) << i;
        }
        received.insert(received.end(), piece.begin(), piece.end());
    }
    EXPECT_EQ(received, endpoint.file);
    EXPECT_EQ(sent[sent.size() - 2].type, 'Z');
    EXPECT_EQ(sent.back().type, 'B');
    EXPECT_TRUE(sent.back().data.empty());
    // The log gives the receiver's own figure, so 9024 appears as it is although the pieces are
    // cut for 9023.
    EXPECT_NE(log.find("Established max len: 94, max ext len: " + std::to_string(c.maxlx)),
              std::string::npos);
    EXPECT_NE(log.find("File transfer done"), std::string::npos);
}

// 9000 bytes at MAXLX 9000 divide into exactly two pieces, so a stray empty packet at the end
// would break the count. MAXLX 2 leaves pieces of a single byte, the least that can still carry
// any byte.
INSTANTIATE_TEST_SUITE_P(Lengths, KermitTransferTest,
                         testing::Values(TransferCase{9024, 20000}, TransferCase{9000, 9000},
                                         TransferCase{500, 1001}, TransferCase{2, 3}),
                         [](const auto& info) { return "maxlx_" + std::to_string(info.param.maxlx); });

TEST_F(KermitTest, APacketOfPrefixedBytesAtTheLargestLengthStillHasALengthItCanCount) {
    // A full piece of 4511 zeros becomes 9022 characters, and the block check makes 9023 = 94 * 95
    // + 93. One byte more would give 9025 = 95 * 95, whose first length character would be 95 + 32
    // = 127, which is not printable.
    endpoint.file = Bytes(5000, 0x00); // every byte goes as two characters
    run([&](Kermit* kermit) { EXPECT_TRUE(acknowledge_all(kermit)); });
    SentPacket first = packets()[2];
    ASSERT_EQ(first.type, 'D');
    EXPECT_TRUE(first.checks_ok);
    EXPECT_EQ(first.data.size(), 9022u);
    // In an extended packet the mark, a blank length, the sequence and the type come first, so the
    // two length characters are at 4 and 5.
    const Bytes& wire = endpoint.sent[2];
    EXPECT_LE(wire[4], '~') << "a length character is printable";
    EXPECT_EQ((wire[4] - 32u) * 95u + (wire[5] - 32u), 9023u);
}

// An empty file must not produce an empty data packet.
TEST_F(KermitTest, EmptyFileSendsTheEofRightAfterTheHeader) {
    run([&](Kermit* kermit) { EXPECT_TRUE(acknowledge_all(kermit)); });
    std::string types;
    for (const SentPacket& p : packets())
        types.push_back(p.type);
    EXPECT_EQ(types, "SFZB");
}

TEST_F(KermitTest, ControlCharactersArePrefixedAndTheUpperHalfGoesAsItIs) {
    endpoint.file = {0x0D, 0x7F, 0x9B, '#', 0xFF, 0xA3, 0x00, 0x1F, 0x20, 0x80, 0x9F, 0xA0, 'A', 0x60, 0x40};
    run([&](Kermit* kermit) { EXPECT_TRUE(acknowledge_all(kermit)); });
    // A control character becomes '#' and the byte with bit 6 flipped: 0x0D gives 'M', 0x7F gives
    // '?' and 0x9B gives 0xDB. '#' itself is doubled. 0xFF and 0xA3, which are 0x7F and '#' with
    // the top bit set, need no prefix, and neither do 0x20 and 0xA0, which lie just above the two
    // control ranges.
    const Bytes expected = {'#', 'M', '#', '?', '#',  0xDB, '#',  '#',  0xFF, 0xA3, '#', '@',
                            '#', '_', ' ', '#', 0xC0, '#',  0xDF, 0xA0, 'A',  0x60, 0x40};
    EXPECT_EQ(packets()[2].data, expected);
}

TEST_F(KermitTest, AckWithAnotherSequenceNumberEndsTheTransfer) {
    // Starts as true so that the check after the run can pass only if the last feed really
    // happened and failed.
    bool fed = true;
    run([&](Kermit* kermit) {
        ASSERT_TRUE(kermit_start(kermit, 2));
        ASSERT_TRUE(feed(kermit, reply('Y', 0, init_params(94, 9024))));
        fed = feed(kermit, reply('Y', 0)); // the header went out as 1
    });
    EXPECT_FALSE(fed);
    EXPECT_NE(log.find("Broken sequencing"), std::string::npos);
    EXPECT_EQ(endpoint.sent.size(), 2u) << "nothing sent after it";
}

TEST_F(KermitTest, ReplyWithABadCheckCharacterIsIgnored) {
    run([&](Kermit* kermit) {
        ASSERT_TRUE(kermit_start(kermit, 2));
        // The final argument spoils the block check. The feed still succeeds, because a damaged
        // reply is dropped and is not an error; the engine stays where it was, so the intact copy
        // below is accepted with the same sequence number.
        EXPECT_TRUE(feed(kermit, reply('Y', 0, init_params(94, 9024), true)));
        EXPECT_EQ(endpoint.sent.size(), 1u) << "no answer, no NAK";
        EXPECT_TRUE(feed(kermit, reply('Y', 0, init_params(94, 9024))));
        EXPECT_EQ(last().type, 'F');
    });
    EXPECT_NE(log.find("Checksum mismatch"), std::string::npos);
}

TEST_F(KermitTest, NakRetransmitsTheLastPacketUnchanged) {
    endpoint.file = Bytes(100, 'x');
    run([&](Kermit* kermit) {
        ASSERT_TRUE(kermit_start(kermit, 2));
        // The receiver never got the Send-Init: it NAKs sequence 0.
        EXPECT_TRUE(feed(kermit, reply('N', 0)));
        ASSERT_EQ(endpoint.sent.size(), 2u);
        EXPECT_EQ(endpoint.sent[1], endpoint.sent[0]);
        EXPECT_EQ(last().seq, 0u);
        // The retransmission did not advance the sequence, so the receiver's ACK still carries 0.
        ASSERT_TRUE(feed(kermit, reply('Y', 0, init_params(94, 9024))));
        ASSERT_TRUE(feed(kermit, reply('Y', 1)));
        ASSERT_EQ(last().type, 'D');
        EXPECT_TRUE(feed(kermit, reply('N', 2)));
        EXPECT_EQ(endpoint.sent.back(), endpoint.sent[endpoint.sent.size() - 2]);
        // The 100 bytes fit one packet. Getting 'Z' next shows that the retransmission neither
        // read the file again nor lost the engine's place in it.
        ASSERT_TRUE(feed(kermit, reply('Y', 2)));
        EXPECT_EQ(last().type, 'Z');
    });
    EXPECT_NE(log.find("NAK received, retransmitting last packet"), std::string::npos);
}

TEST_F(KermitTest, RepliesSplitAcrossFeedsAndNoiseBeforeTheMark) {
    run([&](Kermit* kermit) {
        ASSERT_TRUE(kermit_start(kermit, 2));
        // Bytes before the mark are skipped, including a CR, which ends a packet only once one has
        // begun.
        Bytes answer = {'x', '\r', '\n'};
        Bytes ack = reply('Y', 0, init_params(94, 9024));
        answer.insert(answer.end(), ack.begin(), ack.end());
        // Every feed of one byte must succeed, so an incomplete packet is kept between calls and
        // never reported as a failure.
        for (uint8_t b : answer)
            ASSERT_TRUE(kermit_feed_serial_data(kermit, &b, 1));
        EXPECT_EQ(last().type, 'F');
    });
}

// Bytes that must fail a feed, with the log text expected for them. The bytes come from a
// function, so each row builds its own when the test runs.
struct FramingCase {
    const char* name;
    Bytes (*bytes)();
    const char* message;
    bool stays_failed; // only a reset leaves the error state
};

void PrintTo(const FramingCase& c, std::ostream* os) {
    *os << c.name;
}

class KermitFramingTest : public KermitTest, public testing::WithParamInterface<FramingCase> {};

TEST_P(KermitFramingTest, BrokenFramingFailsTheFeed) {
    const FramingCase& c = GetParam();
    bool first = true, later = true;
    run([&](Kermit* kermit) {
        ASSERT_TRUE(kermit_start(kermit, 2));
        first = feed(kermit, c.bytes());
        // A valid ACK tells the two kinds of failure apart: it is refused while the engine is in
        // the error state, and accepted if only the one packet was rejected.
        later = feed(kermit, reply('Y', 0, init_params(94, 9024)));
    });
    EXPECT_FALSE(first);
    EXPECT_NE(log.find(c.message), std::string::npos) << log;
    EXPECT_EQ(later, !c.stays_failed);
}

// The first four rows break the framing itself and need a reset. The last two are complete packets
// of a wrong type, so the engine is still in step with the stream. The expected "(8dh)" includes
// its bracket, so a type byte printed with its sign extended, as ffffff8d, would not match.
INSTANTIATE_TEST_SUITE_P(
    Framings, KermitFramingTest,
    testing::Values(FramingCase{"too_long",
                                [] {
                                    // These two bytes are enough to fail, because the length is
                                    // judged before the rest of the packet arrives.
                                    return Bytes{0x01, tochar(95)};
                                },
                                "Invalid packet length: 95 > 94", true},
                    FramingCase{"too_short",
                                [] {
                                    // The length counts the sequence, the type and the block
                                    // check, so 3 is the least a packet can have.
                                    return Bytes{0x01, tochar(2)};
                                },
                                "Invalid packet length: 2 < 3", true},
                    FramingCase{"bad_end",
                                [] {
                                    Bytes bad_end = reply('Y', 0);
                                    // The last byte is the packet end; the length and the block
                                    // check before it stay correct.
                                    bad_end.back() = 'x';
                                    return bad_end;
                                },
                                "Invalid end of packet", true},
                    FramingCase{"cr_inside_the_data",
                                [] {
                                    return reply('Y', 0, {'a', 0x0D, 'b'});
                                },
                                "Error state", true},
                    // A whole packet of a type it does not take: the next one is read again.
                    FramingCase{"unsupported_type", [] { return reply('E', 0); },
                                "Unsupported packet type: 'E' (45h)", false},
                    FramingCase{"type_in_the_upper_half", [] { return reply(static_cast<char>(0x8D), 0); },
                                "(8dh)", false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(KermitTest, FieldsBeyondTheThirteenKnownOnesAreIgnored) {
    // gkermit's answer: checkpointing, system type and the rest after MAXLX.
    Bytes params = init_params(90, 8993);
    // Nine more fields after MAXLX; the lengths read from their fixed places must come out
    // unchanged.
    for (char ch : std::string("0+++J\"U1A"))
        params.push_back(static_cast<uint8_t>(ch));
    run([&](Kermit* kermit) {
        ASSERT_TRUE(kermit_start(kermit, 2));
        EXPECT_TRUE(feed(kermit, reply('Y', 0, params)));
        EXPECT_EQ(last().type, 'F');
    });
    EXPECT_NE(log.find("Established max len: 90, max ext len: 8993"), std::string::npos);
}

TEST_F(KermitTest, UnusableReceiverParametersFailAfterTheHeaderIsSent) {
    bool fed = true;
    run([&](Kermit* kermit) {
        ASSERT_TRUE(kermit_start(kermit, 2));
        // Only the packet length and the timeout, so the data ends long before MAXLX.
        fed = feed(kermit, reply('Y', 0, {'~', '%'}));
    });
    EXPECT_FALSE(fed);
    EXPECT_NE(log.find("Invalid ACK packet size: 2"), std::string::npos);
    EXPECT_EQ(last().type, 'F');
}

// Lengths the sender cannot work with: the header still goes out, at the default lengths, and the feed
// fails; nothing is fatal and no data is sent.
struct UnusableLengthsCase {
    unsigned maxl;
    unsigned maxlx;
    const char* message;
};

class KermitUnusableLengthsTest : public KermitTest,
                                  public testing::WithParamInterface<UnusableLengthsCase> {};

TEST_P(KermitUnusableLengthsTest, FailAfterTheHeaderIsSent) {
    const UnusableLengthsCase& c = GetParam();
    // With bytes waiting in the file, a position still at 0 shows that the engine never tried to
    // read it.
    endpoint.file = Bytes(100, 'x');
    bool fed = true;
    run([&](Kermit* kermit) {
        ASSERT_TRUE(kermit_start(kermit, 2));
        fed = feed(kermit, reply('Y', 0, init_params(c.maxl, c.maxlx)));
    });
    EXPECT_FALSE(fed);
    EXPECT_NE(log.find(c.message), std::string::npos) << log;
    SentPacket header = last();
    EXPECT_EQ(header.type, 'F');
    EXPECT_TRUE(header.checks_ok);
    EXPECT_EQ(endpoint.position, 0u);
}

// Each row spoils one length and keeps the other usable. A MAXLX of 1 halves to pieces of 0 bytes,
// so the transfer could never advance, while 2 is accepted in the transfer cases above.
INSTANTIATE_TEST_SUITE_P(
    Lengths, KermitUnusableLengthsTest,
    testing::Values(UnusableLengthsCase{9, 9024, "Unusable receiver lengths: max len 9, max ext len 9024"},
                    UnusableLengthsCase{0, 9024, "Unusable receiver lengths: max len 0, max ext len 9024"},
                    UnusableLengthsCase{94, 1, "Unusable receiver lengths: max len 94, max ext len 1"},
                    UnusableLengthsCase{94, 0, "Unusable receiver lengths: max len 94, max ext len 0"}),
    [](const auto& info) {
        // Both values are needed in the name, since 94 and 9024 each occur in two rows and test
        // names must be unique.
        return "maxl_" + std::to_string(info.param.maxl) + "_maxlx_" + std::to_string(info.param.maxlx);
    });

TEST_F(KermitTest, AShortSendFailsTheStart) {
    // Shorter than the Send-Init, which has 13 data characters alone, so the very first send comes
    // back short.
    endpoint.send_limit = 5;
    bool started = true;
    run([&](Kermit* kermit) { started = kermit_start(kermit, 2); });
    EXPECT_FALSE(started);
}

TEST_F(KermitTest, AFileReadErrorFailsTheTransfer) {
    endpoint.read_fails = true;
    bool fed = true;
    run([&](Kermit* kermit) {
        ASSERT_TRUE(kermit_start(kermit, 2));
        ASSERT_TRUE(feed(kermit, reply('Y', 0, init_params(94, 9024))));
        // The header needs nothing from the file, so the first read, and with it the failure,
        // comes only when the header is acknowledged.
        fed = feed(kermit, reply('Y', 1));
    });
    EXPECT_FALSE(fed) << "a file that cannot be read is not sent as an empty one";
    EXPECT_EQ(last().type, 'F');
}

TEST_F(KermitTest, ResetStartsAgainFromSequenceZero) {
    run([&](Kermit* kermit) {
        ASSERT_TRUE(kermit_start(kermit, 2));
        // Lengths other than the defaults, so that a reset which kept them would show in the next
        // Send-Init.
        ASSERT_TRUE(feed(kermit, reply('Y', 0, init_params(40, 1000))));
        // An impossible length puts the engine in the error state, which only a reset can leave.
        EXPECT_FALSE(feed(kermit, {0x01, tochar(2)}));
        kermit_reset_state(kermit);
        EXPECT_TRUE(kermit_is_active(kermit));
        ASSERT_TRUE(kermit_start(kermit, 2));
        EXPECT_EQ(endpoint.sent.back(), endpoint.sent.front()) << "defaults again, sequence 0";
        EXPECT_TRUE(feed(kermit, reply('Y', 0, init_params(94, 9024))));
    });
}

// Each body breaks a precondition that the engine enforces by stopping the system, so callers
// cannot expect an error result for any of these.
TEST_F(KermitTest, MisuseIsFatal) {
    const std::function<void(Kermit*)> cases[] = {
        [](Kermit* kermit) {
            kermit_start(kermit, 2);
            // A second start without a reset in between is fatal; the reset test shows the
            // permitted way to start again.
            kermit_start(kermit, 2);
        },
        [](Kermit* kermit) {
            uint8_t b = 0;
            // An empty feed is fatal even with a valid pointer, so a caller that has read nothing
            // must skip the call.
            kermit_feed_serial_data(kermit, &b, 0);
        },
        [](Kermit* kermit) { kermit_feed_serial_data(kermit, nullptr, 1); },
        [](Kermit*) { kermit_alloc(nullptr, nullptr); },
        [](Kermit* kermit) {
            // One byte more than 94, the most that a single length character can count.
            uint8_t data[95] = {};
            kermit_create_packet(kermit, KermitPacketTypeData, data, sizeof data);
        },
        [](Kermit* kermit) { kermit_create_packet(kermit, KermitPacketTypeData, nullptr, 1); },
    };
    // Every body gets a board of its own, since a fatal stop ends the run it happens in.
    for (const auto& body : cases)
        expect_fatal(body);
}

} // namespace
