/*
 * Moves data for the DMA channels as events on the virtual clock. Enabling a channel, raising a
 * request, a trigger edge or lifting a suspend can each lead to schedule_service(), which keeps at
 * most one service event per channel pending. That event runs service(), which moves one burst, or
 * a whole block for an ungated software transfer, then closes a finished block, loads the next
 * linked node and schedules the following service. Progress is written back to SAR, DAR and the
 * byte count in BR1, while state_ holds what has no register, such as buffered bytes and trigger
 * credits. steady_state(), freeze() and restore() capture a channel, halt it and put it back.
 */
#include "platform/stm32u5/gpdma/gpdma.h"

#include <algorithm>
#include <cstring>

namespace vstm32 {
namespace {

enum : uint32_t { Misr = 0x0C };
// TR2 fields.
constexpr uint32_t kTr2SwReq = 1u << 9;
unsigned reqsel(uint32_t tr2) {
    return tr2 & 0x7Fu;
}
unsigned trigger_mode(uint32_t tr2) {
    return (tr2 >> 14) & 3u;
}
unsigned trigger_select(uint32_t tr2) {
    return (tr2 >> 16) & 0x3Fu;
}
unsigned trigger_polarity(uint32_t tr2) {
    return (tr2 >> 24) & 3u;
}
unsigned tc_event_mode(uint32_t tr2) {
    return tr2 >> 30;
}
constexpr unsigned kTriggerModeBurst = 3;
constexpr unsigned kTcemLastNode = 3;
// LLR fields: the node address within the base segment and which registers a node updates.
constexpr uint32_t kLlrAddress = 0xFFFCu;
constexpr uint32_t kLlrUll = 1u << 16;
constexpr uint32_t kLlrUda = 1u << 27;
constexpr uint32_t kLlrUsa = 1u << 28;
constexpr uint32_t kLlrUb1 = 1u << 29;
constexpr uint32_t kLlrUt2 = 1u << 30;
constexpr uint32_t kLlrUt1 = 1u << 31;
// Bits 8 to 14 stand for the same events in SR, CR and FCR, so SR & CR gives the enabled pending
// ones and an FCR write clears the matching SR flags.
constexpr uint32_t kFlagMask = 0x7F00u;

} // namespace

Gpdma::Gpdma(Machine& machine) : RegisterBlock(machine, "GPDMA1") {
    for (uint32_t offset = 0x00; offset <= 0x10; offset += 4)
        declare(offset); // SECCFGR, PRIVCFGR, RCFGLOCKR, MISR, SMISR
    for (unsigned c = 0; c < kChannels; ++c) {
        for (uint32_t r : {Lbar, Fcr, Cr, Tr1, Tr2, Br1, Sar, Dar, Tr3, Br2, Llr})
            declare(channel_offset(c, r));
        // A channel starts out idle; enable() clears this bit and stop() sets it again.
        declare(channel_offset(c, Sr), 1u << SrIdle);
    }
}

void Gpdma::reset() {
    touch(0);
    // Cancel while the event ids are still known; wiping state_ first would leave the events to
    // fire on cleared channels.
    for (auto& channel : state_)
        machine().clock().cancel(channel.event);
    state_ = {};
    requests_ = {};
    serving_ = kChannels;
    RegisterBlock::reset();
    for (unsigned c = 0; c < kChannels; ++c)
        update_irq(c);
}

bool Gpdma::software(unsigned channel) const {
    return ch(channel, Tr2) & kTr2SwReq;
}

// A non-zero polarity gates the channel whichever edge it names, since trigger() carries no
// direction.
bool Gpdma::gated(unsigned channel) const {
    return trigger_polarity(ch(channel, Tr2)) != 0;
}

void Gpdma::set_flag(unsigned channel, unsigned bit) {
    set_ch(channel, Sr, ch(channel, Sr) | (1u << bit));
    update_irq(channel);
}

void Gpdma::update_irq(unsigned channel) {
    bool pending = ch(channel, Sr) & ch(channel, Cr) & kFlagMask;
    machine().set_irq_line(irq(channel), pending);
}

// Drops the pending event and the bytes still in the FIFO. Code that reports an error sets its SR
// flag before calling this, so the update_irq() at the end raises the line for it. Credits and
// block_started keep their values until enable() clears them.
void Gpdma::stop(unsigned channel, bool idle) {
    Channel& st = state_[channel];
    machine().clock().cancel(st.event);
    st.event = 0;
    st.active = false;
    st.service_scheduled = false;
    st.fifo.clear();
    set_ch(channel, Cr, ch(channel, Cr) & ~((1u << CrEn) | (1u << CrSusp)));
    if (idle)
        set_ch(channel, Sr, ch(channel, Sr) | (1u << SrIdle));
    update_irq(channel);
}

void Gpdma::transfer_error(unsigned channel) {
    // A one-shot: the injected failure hits one beat in burst() and is used up here.
    state_[channel].fail_next = false;
    set_ch(channel, Sr, ch(channel, Sr) | (1u << SrDte));
    stop(channel, true);
}

bool Gpdma::memory_read(uint32_t address, unsigned size, uint32_t& value) {
    // Narrow reads copy only size bytes, so the rest of the word has to be zero beforehand.
    value = 0;
    if (machine().is_memory(address, size, false)) {
        std::memcpy(&value, reinterpret_cast<const void*>(uintptr_t{address}), size);
        return true;
    }
    uint32_t offset = 0;
    Peripheral* block = machine().bus().find(address, offset);
    if (!block)
        return false;
    value = block->read(offset, size);
    return true;
}

bool Gpdma::memory_write(uint32_t address, unsigned size, uint32_t value) {
    if (machine().is_memory(address, size, true)) {
        std::memcpy(reinterpret_cast<void*>(uintptr_t{address}), &value, size);
        return true;
    }
    uint32_t offset = 0;
    Peripheral* block = machine().bus().find(address, offset);
    if (!block)
        return false;
    block->write(offset, value, size);
    return true;
}

// Fetches the next linked-list node into the channel registers. Returns false after a failed fetch
// or an empty block, with the error flag set and the channel stopped; registers fetched before the
// failure keep their new values.
bool Gpdma::load_node(unsigned channel) {
    // A copy, because the node may replace LLR itself. If it doesn't, LLR stays as it was and the
    // same node is fetched again after the next block.
    uint32_t llr = ch(channel, Llr);
    uint32_t address = (ch(channel, Lbar) & 0xFFFF0000u) | (llr & kLlrAddress);
    // Only the selected registers take up space in the node, packed in this order. With UT1, UB1
    // and ULL set, TR1 is at +0, BR1 at +4 and LLR at +8.
    const std::pair<uint32_t, uint32_t> order[] = {{kLlrUt1, Tr1}, {kLlrUt2, Tr2}, {kLlrUb1, Br1},
                                                   {kLlrUsa, Sar}, {kLlrUda, Dar}, {kLlrUll, Llr}};
    for (auto [bit, r] : order) {
        if (!(llr & bit))
            continue;
        uint32_t word = 0;
        if (!memory_read(address, 4, word)) {
            set_ch(channel, Sr, ch(channel, Sr) | (1u << SrUle));
            stop(channel, true);
            return false;
        }
        set_ch(channel, r, word);
        address += 4;
    }
    if ((ch(channel, Br1) & 0xFFFFu) == 0) { // a node without data would spin in place
        set_ch(channel, Sr, ch(channel, Sr) | (1u << SrUse));
        stop(channel, true);
        return false;
    }
    Channel& st = state_[channel];
    st.block_started = false;
    return true;
}

void Gpdma::enable(unsigned channel) {
    Channel& st = state_[channel];
    st.active = true;
    st.block_started = false;
    st.credits = 0;
    st.fifo.clear();
    set_ch(channel, Sr, ch(channel, Sr) & ~(1u << SrIdle));
    // A zero byte count is accepted only if LLR names a node to load first; with LLR empty as
    // well, it is a configuration error.
    if ((ch(channel, Br1) & 0xFFFFu) == 0) {
        if (!(ch(channel, Llr) & (kLlrAddress | kLlrUll | kLlrUda | kLlrUsa | kLlrUb1 | kLlrUt2 | kLlrUt1))) {
            set_ch(channel, Sr, ch(channel, Sr) | (1u << SrUse));
            stop(channel, true);
            return;
        }
        if (!load_node(channel))
            return;
    }
    // An ungated software transfer moves its whole block in one event, so the block's duration is
    // waited out beforehand. 10 bytes at a source width of 4 make (10 + 3) / 4 = 3 beats.
    if (software(channel) && !gated(channel)) {
        uint32_t width = 1u << (ch(channel, Tr1) & 3u);
        uint32_t beats = ((ch(channel, Br1) & 0xFFFFu) + width - 1) / width;
        schedule_service(channel, beats * kBeatTime);
    } else {
        schedule_service(channel, kBeatTime);
    }
}

bool Gpdma::may_move(unsigned channel) {
    const Channel& st = state_[channel];
    if (!st.active || (ch(channel, Cr) & (1u << CrSusp)))
        return false;
    uint32_t tr2 = ch(channel, Tr2);
    if (!software(channel) && !requests_[reqsel(tr2)])
        return false;
    // In burst mode each burst needs its own credit. In the other modes one credit admits a whole
    // block, so a block already started goes on without one.
    if (gated(channel))
        return st.credits > 0 || (trigger_mode(tr2) != kTriggerModeBurst && st.block_started);
    return true;
}

void Gpdma::schedule_service(unsigned channel, Picoseconds delay) {
    Channel& st = state_[channel];
    // Repeated wake-ups collapse into the event already pending, which keeps its time. A channel
    // that may not move gets no event and relies on a later request, trigger or resume to wake it.
    if (st.service_scheduled || !may_move(channel))
        return;
    st.service_scheduled = true;
    schedule_event(channel, machine().clock().now() + delay);
}

void Gpdma::schedule_event(unsigned channel, Picoseconds when) {
    Channel& st = state_[channel];
    // Kept beside the event id so that steady_state() can report when the event is due.
    st.due = when;
    st.event = machine().clock().schedule_at(when, [this, channel] {
        serving_ = channel;
        service(channel);
        serving_ = kChannels;
        if (after_event)
            after_event(channel);
    });
}

void Gpdma::service(unsigned channel) {
    Channel& st = state_[channel];
    // Cleared before any data moves, because a peripheral accessed by burst() may raise its
    // request from inside the access and must be able to schedule the next service.
    st.service_scheduled = false;
    st.event = 0;
    // The request may have dropped or the channel been suspended since this event was scheduled.
    if (!may_move(channel))
        return;
    uint32_t tr1 = ch(channel, Tr1), tr2 = ch(channel, Tr2);
    if (gated(channel)) {
        if (trigger_mode(tr2) == kTriggerModeBurst) {
            --st.credits;
        } else if (!st.block_started) {
            --st.credits;
            st.block_started = true;
        }
    }
    // 0x10000 exceeds the largest 16-bit byte count, so burst() then runs to the end of the block.
    // Otherwise TR1 holds the burst length minus one: a field of 3 gives 4 beats.
    uint32_t beats = software(channel) && !gated(channel) ? 0x10000u : ((tr1 >> 4) & 0x3Fu) + 1;
    if (!burst(channel, beats))
        return;
    if ((ch(channel, Br1) & 0xFFFFu) == 0)
        end_of_block(channel);
    // The time of a burst is charged after it, as the delay to the next one; after a whole
    // software block, the next node follows one beat later.
    if (st.active)
        schedule_service(channel, beats > 0xFFFF ? kBeatTime : beats * kBeatTime);
}

// Moves up to `beats` source reads through the FIFO, which converts between source and destination
// widths. Bytes too few for a destination write stay there for the next burst. Returns false if an
// access failed, with the channel already stopped.
bool Gpdma::burst(unsigned channel, uint32_t beats) {
    Channel& st = state_[channel];
    uint32_t tr1 = ch(channel, Tr1);
    unsigned src_width = 1u << (tr1 & 3u), dst_width = 1u << ((tr1 >> 16) & 3u);
    bool src_inc = tr1 & (1u << 3), dst_inc = tr1 & (1u << 19);
    uint32_t br1 = ch(channel, Br1);
    uint32_t remaining = br1 & 0xFFFFu, sar = ch(channel, Sar), dar = ch(channel, Dar);
    for (uint32_t beat = 0; beat < beats && remaining > 0; ++beat) {
        uint32_t value = 0;
        if (st.fail_next || !memory_read(sar, src_width, value)) {
            transfer_error(channel);
            return false;
        }
        unsigned count = std::min<uint32_t>(src_width, remaining);
        for (unsigned i = 0; i < count; ++i)
            st.fifo.push_back(static_cast<uint8_t>(value >> (8 * i)));
        if (src_inc)
            sar += src_width;
        remaining -= count;
        st.bytes_moved += count;
        // Writes full destination units, and at the end of the block flushes the rest byte by
        // byte. With 6 bytes from a 1-byte source to a 4-byte destination, the fourth beat writes
        // a word and the sixth writes two single bytes.
        while (st.fifo.size() >= dst_width || (remaining == 0 && !st.fifo.empty())) {
            unsigned size = st.fifo.size() >= dst_width ? dst_width : 1;
            uint32_t out = 0;
            for (unsigned i = 0; i < size; ++i)
                out |= uint32_t{st.fifo[i]} << (8 * i);
            st.fifo.erase(st.fifo.begin(), st.fifo.begin() + size);
            // Registers first: the peripheral may answer the write by changing its request at once.
            set_ch(channel, Sar, sar);
            set_ch(channel, Br1, (br1 & ~0xFFFFu) | remaining);
            if (!memory_write(dar, size, out)) {
                transfer_error(channel);
                return false;
            }
            if (dst_inc)
                dar += size;
            set_ch(channel, Dar, dar);
        }
    }
    // Beats that only filled the FIFO wrote no registers above, so their progress is stored here.
    set_ch(channel, Sar, sar);
    set_ch(channel, Dar, dar);
    set_ch(channel, Br1, (br1 & ~0xFFFFu) | remaining);
    return true;
}

void Gpdma::end_of_block(unsigned channel) {
    Channel& st = state_[channel];
    ++st.blocks_done;
    st.block_started = false;
    uint32_t llr = ch(channel, Llr);
    // The list ends when LLR has neither an address nor an update bit. This must be read before
    // load_node() can replace LLR.
    bool last = !(llr & (kLlrAddress | kLlrUll | kLlrUda | kLlrUsa | kLlrUb1 | kLlrUt2 | kLlrUt1));
    if (last || tc_event_mode(ch(channel, Tr2)) != kTcemLastNode)
        set_flag(channel, SrTc);
    if (last) {
        stop(channel, true);
        return;
    }
    // The result can be ignored: a failed load has stopped the channel, and service() checks
    // st.active before scheduling.
    load_node(channel);
}

// Records the level, and a high level wakes the channels waiting on it. A falling line cancels
// nothing; may_move() sees it when the pending event fires.
void Gpdma::set_request(unsigned request, bool level) {
    if (request >= requests_.size())
        return;
    requests_[request] = level;
    if (!level)
        return;
    for (unsigned c = 0; c < kChannels; ++c)
        if (state_[c].active && !software(c) && reqsel(ch(c, Tr2)) == request)
            schedule_service(c, kBeatTime);
}

void Gpdma::trigger(unsigned input) {
    for (unsigned c = 0; c < kChannels; ++c) {
        if (!state_[c].active || !gated(c) || trigger_select(ch(c, Tr2)) != input)
            continue;
        // Edges arriving while the channel is busy add up and are spent one by one in service();
        // edges for an inactive channel are lost.
        ++state_[c].credits;
        schedule_service(c, kBeatTime);
    }
}

void Gpdma::touch(uint32_t offset) {
    if (!on_touch)
        return;
    // Offsets outside the channel registers are reported as kChannels, meaning no single channel.
    unsigned channel = offset < kChannelBase ? kChannels : (offset - kChannelBase) / kChannelStride;
    on_touch(channel < kChannels ? channel : kChannels);
}

uint32_t Gpdma::read(uint32_t offset, unsigned size) {
    touch(offset);
    return RegisterBlock::read(offset, size);
}

void Gpdma::write(uint32_t offset, uint32_t value, unsigned size) {
    touch(offset);
    RegisterBlock::write(offset, value, size);
}

// The order of the puts is a contract with restore(), which reads the values back in the same
// sequence. The FIFO size precedes its bytes so that the reader can size the buffer first.
SteadyState Gpdma::steady_state(unsigned channel) const {
    SteadyState state;
    for (uint32_t r : kChannelRegisters)
        state.put(ch(channel, r));
    const Channel& st = state_[channel];
    for (bool flag : {st.active, st.block_started, st.service_scheduled, st.fail_next})
        state.put(flag);
    state.put(st.credits);
    state.put(static_cast<uint32_t>(st.fifo.size()));
    for (uint8_t byte : st.fifo)
        state.put(byte);
    state.put(requests_[reqsel(ch(channel, Tr2))]);
    state.put_time(st.event != 0, st.due);
    state.put_advancing(st.bytes_moved);
    state.put_advancing(st.blocks_done);
    return state;
}

// The event id and due time stay in place, so steady_state() still reports the service as pending.
void Gpdma::freeze(unsigned channel) {
    machine().clock().cancel(state_[channel].event);
}

// Expects the channel's old event to be off the clock already, as after freeze(): the id is
// overwritten here without a cancel.
void Gpdma::restore(unsigned channel, const SteadyState& at, const SteadyState& later, uint64_t repetitions) {
    SteadyReader in(at, later, repetitions);
    for (uint32_t r : kChannelRegisters)
        set_ch(channel, r, in.get());
    Channel& st = state_[channel];
    for (bool* flag : {&st.active, &st.block_started, &st.service_scheduled, &st.fail_next})
        *flag = in.get();
    st.credits = in.get();
    st.fifo.resize(in.get());
    for (uint8_t& byte : st.fifo)
        byte = static_cast<uint8_t>(in.get());
    // Needs TR2 restored above, since it selects which request line this level belongs to.
    requests_[reqsel(ch(channel, Tr2))] = in.get();
    Picoseconds due = 0;
    bool pending = in.get_time(due);
    st.bytes_moved = in.get_advancing();
    st.blocks_done = in.get_advancing();
    st.event = 0;
    if (pending)
        schedule_event(channel, due);
    update_irq(channel);
}

void Gpdma::on_read(uint32_t offset) {
    if (offset != Misr)
        return;
    uint32_t pending = 0;
    for (unsigned c = 0; c < kChannels; ++c)
        if (ch(c, Sr) & ch(c, Cr) & kFlagMask)
            pending |= 1u << c;
    // MISR is computed on demand, one bit per channel, rather than kept current as flags change.
    set_reg(Misr, pending);
}

void Gpdma::on_write(uint32_t offset, uint32_t old_value, uint32_t new_value) {
    if (offset == Misr) {
        set_reg(Misr, old_value);
        return;
    }
    if (offset < kChannelBase)
        return;
    unsigned channel = (offset - kChannelBase) / kChannelStride;
    uint32_t r = (offset - kChannelBase) % kChannelStride;
    if (channel >= kChannels)
        return;
    switch (r) {
    case Sr:
        set_reg(offset, old_value); // read-only
        return;
    case Fcr:
        // Writing 1 clears a flag; FCR itself is put back to 0 and keeps nothing.
        set_ch(channel, Sr, ch(channel, Sr) & ~(new_value & kFlagMask));
        set_reg(offset, 0);
        break;
    case Cr:
        if (new_value & (1u << CrReset)) {
            // The reset request acts once and is not stored; the other CR bits are kept as
            // written.
            set_reg(offset, new_value & ~((1u << CrReset) | (1u << CrEn) | (1u << CrSusp)));
            stop(channel, true);
            return;
        }
        if (old_value & (1u << CrEn))
            set_reg(offset, new_value | (1u << CrEn)); // only a reset or the end of the transfer clears EN
        // Suspension is reported at once. A service already scheduled still fires but moves
        // nothing, which is why lifting SUSP has to schedule a new one.
        if ((new_value & (1u << CrSusp)) && !(old_value & (1u << CrSusp)))
            set_ch(channel, Sr, ch(channel, Sr) | (1u << SrSusp));
        if ((new_value & (1u << CrEn)) && !(old_value & (1u << CrEn)))
            enable(channel);
        else if (!(new_value & (1u << CrSusp)) && (old_value & (1u << CrSusp)))
            schedule_service(channel, kBeatTime);
        break;
    default:
        break;
    }
    update_irq(channel);
}

} // namespace vstm32
