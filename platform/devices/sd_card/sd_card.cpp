/*
 * Answers the commands and data transfers of an SD card or eMMC device on top of a block store.
 * command() tests each index against the current state through taken_in(), then tries the shared
 * commands before the SD or MMC ones. Read and write commands just set the next block and a
 * direction, and the blocks move later through send_data() and receive_block(). Errors collect in
 * status_errors_, and the next R1 response reports and clears them. Register contents sent as data
 * wait in outgoing_, which send_data() empties before it turns to blocks.
 */
#include "platform/devices/sd_card/sd_card.h"

#include <algorithm>
#include <initializer_list>

namespace vdev {

using vstm32::SdDataResult;
using vstm32::SdResponse;

namespace {

// Card status bits of R1.
constexpr uint32_t kOutOfRange = 1u << 31;
constexpr uint32_t kAddressError = 1u << 30;
constexpr uint32_t kCardIsLocked = 1u << 25;
constexpr uint32_t kIllegalCommand = 1u << 22;
constexpr uint32_t kReadyForData = 1u << 8;
constexpr uint32_t kAppCmd = 1u << 5;

// Writes `width` bits of value at [msb..msb-width+1] of a 128-bit register stored most significant word
// first.
void put_bits(std::array<uint32_t, 4>& reg, unsigned msb, unsigned width, uint64_t value) {
    for (unsigned i = 0; i < width; ++i) {
        unsigned bit = msb - i;
        bool on = (value >> (width - 1 - i)) & 1u;
        // Bit 127 falls in reg[0] and bit 0 in reg[3].
        uint32_t& word = reg[3 - bit / 32];
        if (on)
            word |= 1u << (bit % 32);
        else
            word &= ~(1u << (bit % 32));
    }
}

// The same numbering for a byte array whose first byte is the most significant. In the 64-byte SD
// status, bit 511 is the top of byte 0 and bit 447 the top of byte 8.
void put_bits(std::vector<uint8_t>& bytes, unsigned msb, unsigned width, uint64_t value) {
    unsigned total = static_cast<unsigned>(bytes.size()) * 8;
    for (unsigned i = 0; i < width; ++i) {
        unsigned bit = msb - i;
        bool on = (value >> (width - 1 - i)) & 1u;
        unsigned byte = (total - 1 - bit) / 8;
        uint8_t mask = static_cast<uint8_t>(1u << (bit % 8));
        bytes[byte] = on ? (bytes[byte] | mask) : (bytes[byte] & ~mask);
    }
}

// Makes a set with one bit per state number, which command() tests with a single mask. States 3
// and 4 give 0x18.
constexpr uint32_t in(std::initializer_list<unsigned> states) {
    uint32_t mask = 0;
    for (unsigned state : states)
        mask |= 1u << state;
    return mask;
}

// Indexed by the state number, so the order must follow the State values.
const char* const kStateNames[] = {"idle",    "ready",     "identification", "stand-by",  "transfer",
                                   "sending", "receiving", "programming",    "disconnect"};

} // namespace

SdCard::SdCard(BlockStore& store, CardKind kind, CardIdentity identity)
    : store_(store), kind_(kind), identity_(std::move(identity)) {
    build_registers();
}

void SdCard::build_registers() {
    uint64_t blocks = store_.block_count();
    cid_ = {};
    put_bits(cid_, 127, 8, identity_.manufacturer_id);
    // The first character goes into the high byte, and missing ones become spaces. "AB" gives
    // 0x4142.
    uint32_t oid = (static_cast<uint8_t>(identity_.oem_id.size() > 0 ? identity_.oem_id[0] : ' ') << 8) |
                   static_cast<uint8_t>(identity_.oem_id.size() > 1 ? identity_.oem_id[1] : ' ');
    unsigned name_chars = is_mmc() ? 6 : 5;
    std::string name = identity_.product_name;
    // Shorter names are padded with spaces and longer ones cut, so the loops below can read a
    // fixed number of characters.
    name.resize(name_chars, ' ');
    if (is_mmc()) {
        put_bits(cid_, 111, 8, oid & 0xFF); // MMC: OID is one byte
        for (unsigned i = 0; i < 6; ++i)
            put_bits(cid_, 103 - 8 * i, 8, static_cast<uint8_t>(name[i]));
        put_bits(cid_, 55, 8, identity_.revision);
        put_bits(cid_, 47, 32, identity_.serial);
        put_bits(cid_, 15, 4, identity_.month);
        // The year is a four-bit count from 2013, so 2024 is stored as 11.
        put_bits(cid_, 11, 4, (identity_.year - 2013) & 0xF);
    } else {
        put_bits(cid_, 119, 16, oid);
        for (unsigned i = 0; i < 5; ++i)
            put_bits(cid_, 103 - 8 * i, 8, static_cast<uint8_t>(name[i]));
        put_bits(cid_, 63, 8, identity_.revision);
        put_bits(cid_, 55, 32, identity_.serial);
        // Here the year is an eight-bit count from 2000, so 2024 is stored as 24.
        put_bits(cid_, 19, 8, identity_.year - 2000);
        put_bits(cid_, 11, 4, identity_.month);
    }
    put_bits(cid_, 0, 1, 1);

    csd_ = {};
    switch (kind_) {
    case CardKind::SdHighCapacity:
        put_bits(csd_, 127, 2, 1);    // CSD version 2
        put_bits(csd_, 103, 8, 0x32); // TRAN_SPEED 25 MHz
        put_bits(csd_, 83, 4, 9);     // READ_BL_LEN
        // The capacity is counted in units of 1024 blocks, less one, and a partial unit is
        // dropped. 8388608 blocks, or 4 GiB, give 8191.
        put_bits(csd_, 69, 22, blocks / 1024 - 1);
        break;
    case CardKind::MmcHighCapacity:
        put_bits(csd_, 127, 2, 3);
        put_bits(csd_, 125, 4, 4); // spec version 4
        put_bits(csd_, 83, 4, 9);
        put_bits(csd_, 73, 12, 0xFFF); // capacity in the extended CSD
        put_bits(csd_, 49, 3, 7);
        break;
    default: {
        // Standard capacity: (C_SIZE + 1) * 2^(C_SIZE_MULT + 2) blocks of 2^READ_BL_LEN bytes.
        unsigned read_bl_len = 9;
        uint64_t mult_blocks = 512; // C_SIZE_MULT 7
        // C_SIZE has 12 bits, so the read block length grows until at most 4096 units remain. For
        // 4194304 blocks (2 GiB), 512-byte blocks give 8192 units, 1024-byte blocks give 4096, and
        // C_SIZE becomes 4095.
        while (blocks * 512 / (uint64_t{1} << read_bl_len) / mult_blocks > 4096 && read_bl_len < 11)
            ++read_bl_len;
        uint64_t c_size = blocks * 512 / (uint64_t{1} << read_bl_len) / mult_blocks - 1;
        put_bits(csd_, 127, 2, kind_ == CardKind::MmcLowCapacity ? 2 : 0);
        put_bits(csd_, 83, 4, read_bl_len);
        put_bits(csd_, 73, 12, c_size);
        put_bits(csd_, 49, 3, 7);
        break;
    }
    }
    put_bits(csd_, 0, 1, 1);

    ext_csd_.fill(0);
    if (is_mmc()) {
        uint32_t sectors = static_cast<uint32_t>(blocks);
        // The sector count is stored least significant byte first in bytes 212 to 215.
        for (unsigned i = 0; i < 4; ++i)
            ext_csd_[212 + i] = static_cast<uint8_t>(sectors >> (8 * i));
        ext_csd_[196] = 0x07; // CARD_TYPE: 26 and 52 MHz, DDR 52 MHz
        ext_csd_[192] = 8;    // EXT_CSD_REV
        ext_csd_[202] = 0x11; // PWR_CL_52_360
        ext_csd_[239] = 0x22; // PWR_CL_DDR_52_360
    }
}

uint32_t SdCard::status(bool now_busy) const {
    uint32_t state = state_;
    // state_ itself stays at transfer while the card is busy. Programming is derived here for the
    // answer, and command() derives it the same way for its check.
    if (state_ == Transfer && now_busy)
        state = Program;
    // The state sits in bits 12 to 9. An idle bus in the transfer state with no error, lock or
    // application flag reads 0x900.
    uint32_t value = (state << 9) | status_errors_;
    if (!now_busy)
        value |= kReadyForData;
    if (locked)
        value |= kCardIsLocked;
    if (app_next_)
        value |= kAppCmd;
    return value;
}

SdResponse SdCard::r1(bool busy_type, bool now_busy) {
    SdResponse response;
    response.kind = busy_type ? SdResponse::R1b : SdResponse::R1;
    response.words[0] = status(now_busy);
    // Cleared after the status was taken, so an error is reported once and the next status starts
    // without it.
    status_errors_ = 0;
    return response;
}

SdResponse SdCard::r2(const std::array<uint32_t, 4>& reg) {
    SdResponse response;
    response.kind = SdResponse::R2;
    response.words = reg;
    return response;
}

bool SdCard::address_to_block(uint32_t argument, uint64_t& block) {
    if (block_addressed()) {
        block = argument;
    } else {
        // Byte addresses must fall on a block boundary: 1024 is block 2, while 1000 sets the
        // address error.
        if (argument % kBlockSize) {
            status_errors_ |= kAddressError;
            return false;
        }
        block = argument / kBlockSize;
    }
    if (block >= store_.block_count()) {
        status_errors_ |= kOutOfRange;
        return false;
    }
    return true;
}

// The states that take each command, as the physical layer gives them; none for a command this kind of card
// does not know.
uint32_t SdCard::taken_in(uint8_t index, bool app) const {
    constexpr uint32_t kAddressed = in({Standby, Transfer, Data, Receive, Program, Disconnect});
    uint32_t states = 0;
    // These application commands have their own states: ACMD13 needs transfer, while CMD13 is
    // taken in any addressed state. Other indexes after CMD55 go by the normal table.
    if (app && !is_mmc() && (index == 6 || index == 13 || index == 41 || index == 51)) {
        states = index == 41 ? in({Idle}) : in({Transfer});
    } else {
        switch (index) {
        case 1:
            states = is_mmc() ? in({Idle}) : 0;
            break;
        case 2:
            states = in({Ready});
            break;
        case 3:
            // An SD card can be asked for its relative address again in stand-by, an MMC device
            // cannot.
            states = is_mmc() ? in({Ident}) : in({Ident, Standby});
            break;
        case 6:
            states = is_mmc() ? in({Transfer}) : 0;
            break;
        case 16:
        case 17:
        case 18:
        case 24:
        case 25:
            states = in({Transfer});
            break;
        case 7:
            states = in({Standby, Transfer, Data, Program, Disconnect});
            break;
        case 8:
            // CMD8 reads the extended CSD on MMC but is an interface check in idle on SD. The
            // oldest SD kind does not know it.
            states = is_mmc() ? in({Transfer}) : kind_ == CardKind::SdV1 ? 0 : in({Idle});
            break;
        case 9:
        case 10:
            states = in({Standby});
            break;
        case 12:
            // A single-block transfer returns to the transfer state by itself, so a CMD12 after
            // its block has moved is refused.
            states = in({Data, Receive});
            break;
        case 13:
            states = kAddressed;
            break;
        case 55:
            // Idle is included because ACMD41, which takes the card out of idle, needs its CMD55
            // first.
            states = is_mmc() ? 0 : kAddressed | in({Idle});
            break;
        default:
            break;
        }
    }
    return states;
}

// A command the card does not know (a host probing for the kind of card) only sets the bit; one it knows
// but not in this state is the host's fault.
SdResponse SdCard::refuse(uint8_t index, bool app, unsigned state) {
    // The command gets no response, so the bit stays set until a later R1 carries it to the host.
    status_errors_ |= kIllegalCommand;
    if (taken_in(index, app) && on_misuse)
        on_misuse("SD card: " + std::string(app ? "ACMD" : "CMD") + std::to_string(index) + " in the " +
                  kStateNames[state] + " state");
    return SdResponse{SdResponse::None, {}, true};
}

SdResponse SdCard::command(uint8_t index, uint32_t argument, bool now_busy) {
    bool app = app_next_;
    // Recorded before the removal check, so the trace also shows commands sent to a card that no
    // longer answers.
    trace.push_back(CardCommand{index, argument, app});
    if (faults.removed)
        return SdResponse{SdResponse::None, {}, true};
    // The CMD55 prefix covers one command, even if that command is refused.
    app_next_ = false;
    // A card deselected while programming moves to stand-by lazily, at the first command that
    // finds it no longer busy.
    if (state_ == Disconnect && !now_busy)
        state_ = Standby;
    // Programming is the transfer state while the card is busy.
    unsigned state = state_ == Transfer && now_busy ? Program : state_;
    // CMD0 skips the check and is taken in every state.
    if (index != 0 && !(taken_in(index, app) & (1u << state)))
        return refuse(index, app, state);
    if (index == 0) {
        state_ = Idle;
        status_errors_ = 0;
        powered_up_ = false;
        op_cond_polls_ = 0;
        bus_width_ = 1;
        // The state is already idle here, so stop_transfer() clears the transfer flags and waiting
        // data without moving the card to transfer.
        stop_transfer();
        return SdResponse{};
    }
    if (!app) {
        // Application commands must skip the shared ones, or ACMD13 would be answered as CMD13.
        if (auto response = shared_command(index, argument, now_busy))
            return *response;
    }
    return is_mmc() ? mmc_command(index, argument, now_busy) : sd_command(index, argument, app, now_busy);
}

// Commands SD cards and eMMC devices answer alike.
std::optional<SdResponse> SdCard::shared_command(uint8_t index, uint32_t argument, bool now_busy) {
    switch (index) {
    case 2:
        state_ = Ident;
        return r2(cid_);
    case 9:
        return r2(csd_);
    case 12:
        // Stopping first makes the response show transfer, or programming while busy, and not the
        // data state just left.
        stop_transfer();
        return r1(true, now_busy);
    case 13:
        return r1(false, now_busy);
    case 16:
        // The block length is fixed, so any other value just raises the error in this response.
        if (argument != kBlockSize)
            status_errors_ |= 1u << 29; // BLOCK_LEN_ERROR
        return r1(false, now_busy);
    case 17:
    case 18:
    case 24:
    case 25:
        return data_command(index, argument, now_busy);
    default:
        return std::nullopt;
    }
}

SdResponse SdCard::data_command(uint8_t index, uint32_t argument, bool now_busy) {
    if (locked) {
        status_errors_ |= kIllegalCommand;
        return r1(false, now_busy);
    }
    uint64_t block = 0;
    bool ok = address_to_block(argument, block);
    // Built after the address check, so its error bits are in this very response, and before the
    // state changes, so the host sees the state in which the command arrived.
    SdResponse response = r1(false, now_busy);
    if (!ok)
        return response;
    next_block_ = block;
    // An open-ended transfer keeps its direction flag after each block until CMD12 or CMD0 ends
    // it.
    multiple_ = index == 18 || index == 25;
    if (index == 17 || index == 18) {
        sending_blocks_ = true;
        state_ = Data;
    } else {
        receiving_blocks_ = true;
        state_ = Receive;
    }
    return response;
}

SdResponse SdCard::sd_command(uint8_t index, uint32_t argument, bool app, bool now_busy) {
    if (app) {
        switch (index) {
        case 41: {
            // Ready after a few polls, like a card finishing its power-up.
            if (kind_ == CardKind::SdV1 || (argument & 0x00FF8000)) {
                // An argument without voltage bits is an inquiry and does not count as a poll,
                // except for the oldest kind. The card stays idle until the third poll, so the
                // host can keep asking.
                if (++op_cond_polls_ >= 3)
                    powered_up_ = true;
            }
            SdResponse response;
            response.kind = SdResponse::R3;
            uint32_t ocr = 0x00FF8000;
            if (powered_up_) {
                ocr |= 1u << 31;
                // High capacity is announced only if the host set the same bit in its argument.
                if (kind_ == CardKind::SdHighCapacity && (argument & (1u << 30)))
                    ocr |= 1u << 30;
                state_ = Ready;
            }
            response.words[0] = ocr;
            return response;
        }
        case 6:
            if (!four_bit_capable) {
                status_errors_ |= kIllegalCommand;
                return r1(false, now_busy);
            }
            // The value 2 selects four bits, and the other values fall back to one.
            bus_width_ = (argument & 3u) == 2 ? 4 : 1;
            return r1(false, now_busy);
        case 13: {
            // Taken before state_ becomes Data, so the response reports the transfer state.
            SdResponse response = r1(false, now_busy);
            std::vector<uint8_t> status_bytes(64, 0);
            put_bits(status_bytes, 511, 2, bus_width_ == 4 ? 2 : 0);
            put_bits(status_bytes, 447, 8, 4); // speed class 10
            put_bits(status_bytes, 431, 4, 9); // AU 4 MiB
            if (kind_ == CardKind::SdHighCapacity) {
                put_bits(status_bytes, 399, 4, 1); // UHS speed grade 1
                put_bits(status_bytes, 395, 4, 9);
            }
            outgoing_ = status_bytes;
            state_ = Data;
            return response;
        }
        case 51: {
            SdResponse response = r1(false, now_busy);
            std::vector<uint8_t> scr(8, 0);
            put_bits(scr, 63, 4, 0);                               // SCR structure
            put_bits(scr, 59, 4, kind_ == CardKind::SdV1 ? 1 : 2); // SD spec
            put_bits(scr, 51, 4, four_bit_capable ? 0x5 : 0x1);    // bus widths: 1 and 4 bits
            outgoing_ = scr;
            state_ = Data;
            return response;
        }
        default:
            break; // an unknown application command is taken as the normal one
        }
    }
    switch (index) {
    case 8:
        if (kind_ == CardKind::SdV1)
            return SdResponse{SdResponse::None, {}, true};
        {
            SdResponse response;
            response.kind = SdResponse::R7;
            // The voltage and check pattern come back unchanged, as in 0x1AA for 0x1AA, which
            // shows the host that the card understood.
            response.words[0] = argument & 0xFFF;
            return response;
        }
    case 55: {
        SdResponse response = r1(false, now_busy);
        // command() cleared the flag on entry and status() has already run, so the bit is added to
        // the finished response by hand.
        app_next_ = true;
        response.words[0] |= kAppCmd;
        return response;
    }
    case 3: {
        state_ = Standby;
        SdResponse response;
        response.kind = SdResponse::R6;
        response.words[0] = (kRca << 16) | 0x0500; // state ident, ready for data
        return response;
    }
    case 10:
        return r2(cid_);
    case 7:
        // Any address but the card's own deselects it, 0 included.
        return select(argument >> 16 == kRca, now_busy);
    default:
        status_errors_ |= kIllegalCommand;
        return SdResponse{SdResponse::None, {}, true};
    }
}

SdResponse SdCard::mmc_command(uint8_t index, uint32_t argument, bool now_busy) {
    switch (index) {
    case 1: {
        // Unlike ACMD41, each poll counts here whatever its argument, and the third one reports
        // ready.
        if (++op_cond_polls_ >= 3)
            powered_up_ = true;
        SdResponse response;
        response.kind = SdResponse::R3;
        uint32_t ocr = 0x00FF8080;
        if (powered_up_) {
            ocr |= 1u << 31;
            if (kind_ == CardKind::MmcHighCapacity)
                ocr |= 1u << 30;
            state_ = Ready;
        }
        response.words[0] = ocr;
        return response;
    }
    case 3:
        state_ = Standby;
        return r1(false, now_busy);
    case 6: {
        // The argument 0x03B70200 has access 3, byte 183 and value 2, which sets an eight-bit bus.
        unsigned access = (argument >> 24) & 3u, byte = (argument >> 16) & 0xFFu,
                 value = (argument >> 8) & 0xFFu;
        // Only access 3, which writes a whole byte, changes anything. The other modes are still
        // answered with R1b.
        if (access == 3 && byte < ext_csd_.size()) {
            ext_csd_[byte] = static_cast<uint8_t>(value);
            if (byte == 183) { // 1 and 2: 4 and 8 bits; 5 and 6: the same at double data rate
                unsigned width = value & 0x0F;
                bus_width_ = (width == 1 || width == 5) ? 4 : (width == 2 || width == 6) ? 8 : 1;
            }
        }
        return r1(true, now_busy);
    }
    case 7:
        return select(argument >> 16 != 0, now_busy);
    case 8: {
        SdResponse response = r1(false, now_busy);
        // Copied, because send_data() clears outgoing_ while the register must keep its contents.
        outgoing_.assign(ext_csd_.begin(), ext_csd_.end());
        state_ = Data;
        return response;
    }
    default:
        status_errors_ |= kIllegalCommand;
        return SdResponse{SdResponse::None, {}, true};
    }
}

// Selected, the card goes to transfer (programming while busy) and answers; deselected, it goes to stand-by
// (disconnect while busy) without an answer.
SdResponse SdCard::select(bool selected, bool now_busy) {
    if (selected) {
        state_ = Transfer;
        return r1(true, now_busy);
    }
    // Busy matters only for a card that was in transfer or already disconnected. From other states
    // it goes straight to stand-by.
    state_ = now_busy && (state_ == Transfer || state_ == Disconnect) ? Disconnect : Standby;
    return SdResponse{};
}

bool SdCard::fails_now(const std::optional<uint64_t>& error_block, uint64_t block) {
    if (!error_block || *error_block != block)
        return false;
    // Without a count the block fails each time. With a count of 2, the first two accesses fail
    // and later ones succeed.
    if (!faults.error_times)
        return true;
    if (*faults.error_times == 0)
        return false;
    --*faults.error_times;
    return true;
}

bool SdCard::transient_error_now() {
    // The number belongs to the attempt and not to the block, so a retry of the same block gets a
    // new one and is not hit again.
    uint64_t transfer = block_transfers++;
    return faults.crc_error_at_transfer == transfer;
}

SdDataResult SdCard::send_data(std::vector<uint8_t>& out, size_t bytes) {
    if (faults.data_timeout || faults.removed)
        return SdDataResult::Timeout;
    if (!outgoing_.empty()) {
        // Register data goes out in one call. If the host asks for fewer bytes than are waiting,
        // the rest is discarded.
        size_t n = std::min(bytes, outgoing_.size());
        out.insert(out.end(), outgoing_.begin(), outgoing_.begin() + static_cast<long>(n));
        outgoing_.clear();
        state_ = Transfer;
        return SdDataResult::Ok;
    }
    // A multiple read that runs past the last block ends in a timeout, and the out-of-range bit
    // waits for the next R1.
    if (!sending_blocks_ || next_block_ >= store_.block_count()) {
        status_errors_ |= kOutOfRange;
        return SdDataResult::Timeout;
    }
    std::array<uint8_t, kBlockSize> block{};
    store_.read(next_block_, block);
    out.insert(out.end(), block.begin(), block.end());
    bool bad = transient_error_now();
    // Both checks run for each block, so the attempt number and the failure count advance even if
    // the other check already found an error. The data is delivered and the position moves on
    // either way.
    bad = fails_now(faults.read_error_block, next_block_) || bad;
    ++next_block_;
    if (!multiple_) {
        sending_blocks_ = false;
        state_ = Transfer;
    }
    return bad ? SdDataResult::CrcError : SdDataResult::Ok;
}

SdDataResult SdCard::receive_block(const uint8_t* block) {
    if (faults.data_timeout || faults.removed)
        return SdDataResult::Timeout;
    if (!receiving_blocks_ || next_block_ >= store_.block_count()) {
        status_errors_ |= kOutOfRange;
        return SdDataResult::Timeout;
    }
    // Evaluated on its own line so that the attempt is counted even when the block error below
    // already decides the result.
    bool transient = transient_error_now();
    // Unlike a failed read, a failed write stores nothing and leaves next_block_ in place.
    if (fails_now(faults.write_error_block, next_block_) || transient)
        return SdDataResult::CrcError;
    // With a limit of 3, the block that arrives when three are already counted is lost. From then
    // on the card counts as removed, so commands go unanswered and data times out.
    if (faults.power_cut_after_writes && blocks_written >= *faults.power_cut_after_writes) {
        faults.removed = true;
        if (on_power_cut)
            on_power_cut();
        return SdDataResult::Timeout;
    }
    store_.write(next_block_, std::span<const uint8_t>(block, kBlockSize));
    ++blocks_written;
    ++next_block_;
    if (!multiple_) {
        receiving_blocks_ = false;
        state_ = Transfer;
    }
    return SdDataResult::Ok;
}

void SdCard::stop_transfer() {
    sending_blocks_ = receiving_blocks_ = false;
    // Other states are left alone, which CMD0 relies on after it has set idle.
    if (state_ == Data || state_ == Receive)
        state_ = Transfer;
    outgoing_.clear();
}

} // namespace vdev
