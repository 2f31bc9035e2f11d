/*
 * Turns the bytes of the two-wire port into shifted bits and commands, and keeps the registers,
 * grey values and scan position these lead to. clock_byte feeds the chain and counts the cycles
 * with LE high; when LE falls, or lines_low says the clock has stopped, end_command hands both
 * counts to execute. Data commands then copy words out of the chain, so their bits must be in
 * before LE falls. Separately, grey_clock_burst walks through the scan lines, whose number comes
 * from configuration register 1.
 */
#include "platform/devices/led_matrix/led_driver_chain.h"

namespace vdev {
namespace {

constexpr unsigned kChipBits = 48;
// A chip's word sits in a 64-bit integer, so bits pushed above bit 47 have to be cleared after
// each shift.
constexpr uint64_t kChipMask = (uint64_t{1} << kChipBits) - 1;

const char* command_name(LedDriverCommand command) {
    // Indexed by the command's value, so the order must follow LedDriverCommand; execute rejects
    // larger values before it looks up a name.
    static const char* const kNames[] = {"none",
                                         "data latch",
                                         "configuration 5 write",
                                         "vsync",
                                         "cfg1 write",
                                         "cfg1 read",
                                         "cfg2 write",
                                         "cfg2 read",
                                         "cfg3 write",
                                         "cfg3 read",
                                         "cfg4 write",
                                         "cfg4 read",
                                         "enable",
                                         "disable",
                                         "preactive",
                                         "memory self-test"};
    return kNames[static_cast<unsigned>(command)];
}

bool carries_data(LedDriverCommand command) {
    switch (command) {
    case LedDriverCommand::DataLatch:
    case LedDriverCommand::WriteCfg1:
    case LedDriverCommand::WriteCfg2:
    case LedDriverCommand::WriteCfg3:
    case LedDriverCommand::WriteCfg4:
    case LedDriverCommand::WriteCfg5Dbg:
        return true;
    default:
        return false;
    }
}

} // namespace

// Four cycles a byte, LE on the odd bits, SDI on the even ones, first cycle highest. The chain shifts the
// bits between two command ends in one go.
void LedDriverChain::clock_byte(uint8_t byte) {
    uint64_t bits_in = 0;
    unsigned count = 0;
    for (int shift = 6; shift >= 0; shift -= 2) {
        bool le = byte & (2u << shift);
        // LE is low in this cycle, so its bit already belongs to the next command. For 0xC0 the
        // first cycle ends up in the command, and the other three count towards the one after it.
        if (!le && le_cycles_ > 0) {
            shift_in(bits_in, count); // the command sees every bit before its end
            bits_in = 0;
            count = 0;
            end_command();
        }
        bits_in = (bits_in << 1) | ((byte >> shift) & 1u);
        ++count;
        ++bits_;
        if (le)
            ++le_cycles_;
    }
    shift_in(bits_in, count);
}

// `count` bits into chip 0, the first one shifted in highest; each chip's top bits move on to the next.
void LedDriverChain::shift_in(uint64_t bits_in, unsigned count) {
    // Happens when LE stayed high to the end of the last byte and falls in the first cycle of this
    // one.
    if (count == 0)
        return;
    uint64_t carry = bits_in;
    for (uint64_t& chip : chain_) {
        // With four bits, bits 47..44 of one chip become bits 3..0 of the next, and what leaves
        // the last chip is lost. After 144 bits the first 48 are therefore in chip 2.
        uint64_t out = chip >> (kChipBits - count);
        chip = ((chip << count) | carry) & kChipMask;
        carry = out;
    }
}

void LedDriverChain::lines_low() {
    // clock_byte ends a command only on a later low cycle, so one whose LE is high in the very
    // last cycle would otherwise stay pending.
    if (le_cycles_ > 0)
        end_command();
}

void LedDriverChain::end_command() {
    unsigned le_cycles = le_cycles_, bits = bits_;
    // Both counts restart even if execute turns the command down, so bits are counted from one
    // fall of LE to the next.
    le_cycles_ = 0;
    bits_ = 0;
    execute(le_cycles, bits);
}

unsigned LedDriverChain::scan_lines() const {
    // Chip 0's red unit speaks for the whole chain. The five-bit field gives 1 to 32 lines, within
    // kMaxScanLines: 0x0F00 means 16, and a cleared register means 1.
    return ((config_[0][Red][0] >> 8) & 0x1Fu) + 1;
}

void LedDriverChain::execute(unsigned le_cycles, unsigned bits) {
    if (le_cycles >= commands_.size()) {
        misuse("LE high for " + std::to_string(le_cycles) + " cycles names no command");
        return;
    }
    auto command = static_cast<LedDriverCommand>(le_cycles);
    ++commands_[le_cycles];
    // The chain holds one 48-bit word a chip when at least its length came in; what came beyond it fell off
    // the far end, which is harmless only within the word a command's own byte leaves behind.
    if (carries_data(command) && (bits < kChainBits || bits >= kChainBits + 16)) {
        // With 144 chain bits, 144 to 159 are accepted. A command rejected here is already counted
        // in commands_ but changes no register or grey value.
        misuse(std::string(command_name(command)) + " after " + std::to_string(bits) + " bits, not " +
               std::to_string(kChainBits / 16) + " words of 16 bits");
        return;
    }
    // Preactive covers just the next command carried out, so the flag is taken and cleared before
    // the switch, where only Preactive sets it again.
    bool after_preactive = preactive_;
    preactive_ = false;
    switch (command) {
    case LedDriverCommand::DataLatch:
        latch_data();
        break;
    case LedDriverCommand::Vsync:
        // The position wraps to 0 after a full frame, so anything else means a frame cut short. It
        // is reported, and the restart happens all the same.
        if (write_position_ != 0)
            misuse("vsync after " + std::to_string(write_position_) + " data latches of a frame of " +
                   std::to_string(scan_lines() * kOutputs));
        write_position_ = 0;
        scan_line_ = 0;
        ++vsyncs_since_enable_;
        break;
    case LedDriverCommand::WriteCfg1:
    case LedDriverCommand::WriteCfg2:
    case LedDriverCommand::WriteCfg3:
    case LedDriverCommand::WriteCfg4:
        if (!after_preactive) {
            misuse(std::string(command_name(command)) + " without a preactive command just before it");
            break;
        }
        // Maps 4, 6, 8 and 10 cycles to registers 1 to 4.
        write_config((le_cycles - 2) / 2);
        break;
    case LedDriverCommand::WriteCfg5Dbg:
        if (!after_preactive)
            misuse("configuration 5 write without a preactive command just before it");
        break;
    case LedDriverCommand::EnOp:
        operating_ = true;
        vsyncs_since_enable_ = 0;
        break;
    case LedDriverCommand::DisOp:
        operating_ = false;
        break;
    case LedDriverCommand::Preactive:
        preactive_ = true;
        break;
    // Both callers of end_command require at least one cycle with LE high, so this value does not
    // arrive here.
    case LedDriverCommand::None:
        break;
    default: // reads and the self-test: this board does not wire the chips' serial output
        misuse(std::string(command_name(command)) + " is not wired on this board");
        break;
    }
}

void LedDriverChain::latch_data() {
    unsigned line = write_position_ / kOutputs, output = write_position_ % kOutputs;
    for (unsigned chip = 0; chip < kChips; ++chip)
        for (unsigned colour = 0; colour < kColours; ++colour)
            grey_[chip][line][output][colour] = word(chip, static_cast<Colour>(colour));
    write_position_ = (write_position_ + 1) % (scan_lines() * kOutputs);
}

void LedDriverChain::write_config(unsigned index) {
    for (unsigned chip = 0; chip < kChips; ++chip)
        for (unsigned colour = 0; colour < kColours; ++colour)
            config_[chip][colour][index - 1] = word(chip, static_cast<Colour>(colour));
    // The new register 1 may have shortened the frame, so positions outside it go back to 0. Going
    // from 32 lines to 16, position 300 is past the 256 latches of a frame. The registers must be
    // stored first, since scan_lines reads them.
    if (write_position_ >= scan_lines() * kOutputs)
        write_position_ = 0;
    if (scan_line_ >= scan_lines())
        scan_line_ = 0;
}

void LedDriverChain::power(bool on) {
    // Switching on twice must not wipe the state. A real change in either direction clears
    // everything but the command counts, so configuration and enable have to be sent again.
    if (on == powered_)
        return;
    powered_ = on;
    operating_ = preactive_ = false;
    chain_ = {};
    le_cycles_ = bits_ = write_position_ = scan_line_ = vsyncs_since_enable_ = 0;
    config_ = {};
    grey_ = {};
}

std::optional<unsigned> LedDriverChain::grey_clock_burst(unsigned pulses) {
    // A burst that shows nothing does not advance the scan either. Beyond zero, the number of
    // pulses makes no difference.
    if (!powered_ || !operating_ || pulses == 0)
        return std::nullopt;
    unsigned line = scan_line_;
    scan_line_ = (scan_line_ + 1) % scan_lines();
    return line;
}

} // namespace vdev
