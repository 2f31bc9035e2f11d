/*
 * Models the SD host controller as a chain of timed events. Writing Cmdr schedules
 * finish_command(), which asks the card for a response, fills the response registers and may start
 * the data path. Data then moves one block per event directly between the card and memory until
 * end_data() reports the outcome. Progress shows as flags in Star, and the interrupt line is Star
 * masked by Maskr. data_event_ holds the pending data step, with zero meaning none.
 */
#include "platform/stm32u5/sdmmc/sdmmc.h"

#include <cstring>
#include <vector>

namespace vstm32 {
namespace {

// Covers bits 0 to 11 and 21 to 28, which leaves out DPSMACT, CPSMACT and BUSYD0: these follow the
// hardware state and cannot be cleared by software.
constexpr uint32_t kStaticFlags = 0x1FE00FFF; // the flags ICR can clear

} // namespace

Sdmmc::Sdmmc(Machine& machine) : RegisterBlock(machine, "SDMMC1") {
    for (uint32_t offset = Power; offset <= Acktimer; offset += 4)
        declare(offset);
    declare(Idmactrlr);
    declare(Idmabsizer);
    declare(Idmabaser);
    declare(0x5C); // IDMABASE1 of older parts, kept as storage
    declare(0x64);
    declare(0x68);
    declare(Fifor);
}

void Sdmmc::reset() {
    RegisterBlock::reset();
    // A block left scheduled would otherwise run against registers that have been reset.
    machine().clock().cancel(data_event_);
    data_event_ = 0;
    busy_until_ = 0;
}

Picoseconds Sdmmc::machine_now() const {
    return const_cast<Sdmmc*>(this)->machine().clock().now();
}

Picoseconds Sdmmc::bit_time() const {
    uint32_t divider = reg(Clkcr) & 0x3FFu;
    // Divider 0 passes the kernel clock through. At 48 MHz a divider of 2 gives 12 MHz, or 83333
    // ps per bit.
    uint64_t card_hz = divider ? kernel_hz / (2 * divider) : kernel_hz;
    return kPicosPerSecond / card_hz;
}

void Sdmmc::update_irq() {
    machine().set_irq_line(kIrq, (reg(Star) & reg(Maskr)) != 0);
}

void Sdmmc::on_read(uint32_t offset) {
    if (offset != Star)
        return;
    uint32_t star = reg(Star);
    if (card_busy())
        star |= 1u << BusyD0;
    else if (star & (1u << BusyD0)) {
        // BUSYD0END is raised when a read finds that a busy state stored earlier has ended.
        star &= ~(1u << BusyD0);
        star |= 1u << BusyD0End;
    }
    set_reg(Star, star);
}

void Sdmmc::on_write(uint32_t offset, uint32_t old_value, uint32_t new_value) {
    switch (offset) {
    case Cmdr:
        // Without bit 12 the value is only stored and no command starts.
        if (new_value & (1u << 12))
            start_command(new_value);
        break;
    case Icr:
        set_reg(Star, reg(Star) & ~(new_value & kStaticFlags));
        set_reg(Icr, 0);
        break;
    case Star:
        set_reg(Star, old_value); // read-only
        break;
    default:
        break;
    }
    update_irq();
}

void Sdmmc::start_command(uint32_t cmdr) {
    set_flag(CpsmAct);
    unsigned wait_response = (cmdr >> 8) & 3u;
    // Response type 3 is the long one; with it the exchange takes 48 + 8 + 136 = 192 bit times.
    unsigned response_bits = wait_response == 3 ? 136 : wait_response ? 48 : 0;
    Picoseconds duration = (48 + 8 + response_bits) * bit_time();
    machine().clock().schedule_in(duration, [this, cmdr] { finish_command(cmdr); });
}

void Sdmmc::finish_command(uint32_t cmdr) {
    set_reg(Star, reg(Star) & ~(1u << CpsmAct));
    unsigned index = cmdr & 0x3Fu;
    unsigned wait_response = (cmdr >> 8) & 3u;
    bool powered = (reg(Power) & 3u) == 3u;
    // Cancelled before the card sees the command, so no further block moves. No data flag is
    // raised for the stopped transfer.
    if ((cmdr & (1u << 7)) && data_event_) { // a stop command ends the data path
        machine().clock().cancel(data_event_);
        data_event_ = 0;
        set_reg(Star, reg(Star) & ~(1u << DpsmAct));
    }
    SdResponse response;
    if (card_ && powered)
        response = card_->command(static_cast<uint8_t>(index), reg(Argr), card_busy());
    else
        response.timeout = true;
    // With no response expected, the command counts as sent even if no card is present.
    if (wait_response == 0) {
        set_flag(CmdSent);
    } else if (response.timeout) {
        set_flag(CTimeout);
    } else {
        set_reg(Respcmdr, index);
        if (response.kind == SdResponse::R2) {
            set_reg(Resp1, response.words[0]);
            set_reg(Resp2, response.words[1]);
            set_reg(Resp3, response.words[2]);
            set_reg(Resp4, response.words[3]);
        } else {
            set_reg(Resp1, response.words[0]);
        }
        set_flag(CmdRend);
        if (response.kind == SdResponse::R1b && card_busy())
            set_flag(BusyD0);
    }
    if ((cmdr & (1u << 6)) && !response.timeout) // CMDTRANS: the data path follows the response
        start_data();
    update_irq();
}

void Sdmmc::start_data() {
    data_length_ = reg(Dlenr) & 0x1FFFFFFu;
    data_done_ = 0;
    data_from_card_ = reg(Dctrl) & 2u;
    set_reg(Dcntr, data_length_);
    // Checked for the whole length up front, because next_block() turns Idmabaser into a host
    // pointer without testing it again.
    if (!(reg(Idmactrlr) & 1u) || (reg(Idmabaser) & 3u) ||
        !machine().is_memory(reg(Idmabaser), data_length_, data_from_card_)) {
        // Only the internal DMA moves data, and only from word-aligned buffers.
        end_data(IdmaTe);
        return;
    }
    set_flag(DpsmAct);
    Picoseconds first = data_from_card_ ? kReadAccess : 8 * bit_time();
    data_event_ = machine().clock().schedule_in(first, [this] { next_block(); });
}

void Sdmmc::next_block() {
    data_event_ = 0;
    uint32_t block_size = 1u << ((reg(Dctrl) >> 4) & 0xFu);
    // The last block may be short: 700 bytes in blocks of 512 move as 512 and 188.
    uint32_t bytes = std::min(block_size, data_length_ - data_done_);
    uint8_t* memory = reinterpret_cast<uint8_t*>(uintptr_t{reg(Idmabaser)}) + data_done_;
    unsigned width = card_ ? card_->bus_width() : 1;
    unsigned per_clock = (reg(Clkcr) & (1u << 18)) ? 2 : 1; // DDR: a bit on each clock edge
    // 512 bytes on four lines take 1024 + 17 = 1041 clocks, or 529 with DDR.
    Picoseconds transfer_time = (bytes * 8 / width / per_clock + 17) * bit_time();
    Picoseconds until_next = transfer_time;
    if (data_from_card_) {
        std::vector<uint8_t> data;
        auto result = card_ ? card_->send_data(data, bytes) : SdDataResult::Timeout;
        if (result == SdDataResult::Timeout)
            return end_data(DTimeout);
        // Copies no more than the card supplied. Data that fails its CRC still reaches memory
        // before the flag is raised.
        std::memcpy(memory, data.data(), std::min<size_t>(bytes, data.size()));
        if (result == SdDataResult::CrcError)
            return end_data(DcrcFail);
    } else {
        auto result = card_ ? card_->receive_block(memory) : SdDataResult::Timeout;
        if (result == SdDataResult::Timeout)
            return end_data(DTimeout);
        if (result == SdDataResult::CrcError)
            return end_data(DcrcFail);
        // The card programs each block after its transfer; the data path ends before that.
        busy_until_ = machine().clock().now() + transfer_time + kProgramTime;
        // The next block waits for programming, while the end of the last one is reported after
        // the transfer alone, with the card still busy.
        until_next += kProgramTime;
    }
    data_done_ += bytes;
    set_reg(Dcntr, data_length_ - data_done_);
    if (data_done_ >= data_length_) {
        // The bytes have already moved; this event only delays the flags by the bus time. It
        // clears data_event_ so that a later stop command finds nothing to cancel.
        data_event_ = machine().clock().schedule_in(transfer_time, [this] {
            data_event_ = 0;
            set_flag(DbckEnd);
            end_data(DataEnd);
        });
        return;
    }
    data_event_ = machine().clock().schedule_in(until_next, [this] {
        set_flag(DbckEnd);
        next_block();
    });
}

// Success and errors both finish here, so DPSMACT drops whenever a final flag is raised.
void Sdmmc::end_data(unsigned flag) {
    set_reg(Star, reg(Star) & ~(1u << DpsmAct));
    set_flag(flag);
    update_irq();
}

} // namespace vstm32
