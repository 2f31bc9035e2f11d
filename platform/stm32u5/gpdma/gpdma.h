#pragma once
// General-purpose DMA controller 1: sixteen channels (this board uses 0..11) moving data between memory and
// peripherals. Software requests run a block as one timed event; hardware requests move one burst each time
// the peripheral's request line is served; a trigger input can gate bursts or blocks. Linked-list mode loads
// the next node from memory at the end of each block (a node linked to itself repeats forever).

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "platform/stm32u5/core/register_block.h"
#include "platform/stm32u5/core/steady_state.h"
#include "platform/stm32u5/gpdma/dma_requests.h"

namespace vstm32 {

class Gpdma : public RegisterBlock, public DmaRequests {
  public:
    static constexpr uint32_t kBase = 0x40020000;
    static constexpr uint32_t kSize = 0x1000;
    static constexpr unsigned kChannels = 16;
    static constexpr uint32_t kChannelBase = 0x50;
    static constexpr uint32_t kChannelStride = 0x80;
    // Offsets within a channel's block.
    enum : uint32_t {
        Lbar = 0x00,
        Fcr = 0x0C,
        Sr = 0x10,
        Cr = 0x14,
        Tr1 = 0x40,
        Tr2 = 0x44,
        Br1 = 0x48,
        Sar = 0x4C,
        Dar = 0x50,
        Tr3 = 0x54,
        Br2 = 0x58,
        Llr = 0x7C,
    };
    enum : unsigned { SrIdle = 0, SrTc = 8, SrHt = 9, SrDte = 10, SrUle = 11, SrUse = 12, SrSusp = 13 };
    enum : unsigned { CrEn = 0, CrReset = 1, CrSusp = 2, CrTcie = 8, CrHtie = 9 };
    // Time of one data beat on the bus.
    static constexpr Picoseconds kBeatTime = 2 * Machine::kPicosPerCycle;

    explicit Gpdma(Machine& machine);
    void reset() override;
    uint32_t read(uint32_t offset, unsigned size) override;
    void write(uint32_t offset, uint32_t value, unsigned size) override;
    static uint32_t channel_offset(unsigned channel, uint32_t reg) {
        return kChannelBase + kChannelStride * channel + reg;
    }
    static unsigned irq(unsigned channel) { return channel < 8 ? 29 + channel : 80 + channel - 8; }

    void set_request(unsigned request, bool level) override;
    void trigger(unsigned input) override;

    // For a repeating pattern run without one channel's events: told before any access (the channel's
    // registers, or kChannels for the controller's own), and after each event of a channel.
    std::function<void(unsigned channel)> on_touch;
    std::function<void(unsigned channel)> after_event;
    SteadyState steady_state(unsigned channel) const;
    // Drops the channel's event, keeping its state, until restored.
    void freeze(unsigned channel);
    void restore(unsigned channel, const SteadyState& at, const SteadyState& later, uint64_t repetitions);
    // The channel whose event runs now (its beats reach peripherals as bus writes); kChannels when none.
    unsigned serving() const { return serving_; }

    // Test face.
    bool channel_enabled(unsigned channel) const { return reg(channel_offset(channel, Cr)) & (1u << CrEn); }
    uint64_t bytes_moved(unsigned channel) const { return state_[channel].bytes_moved; }
    uint64_t blocks_done(unsigned channel) const { return state_[channel].blocks_done; }
    // The next beat of this channel fails with a transfer error.
    void inject_transfer_error(unsigned channel) { state_[channel].fail_next = true; }

  protected:
    void on_read(uint32_t offset) override;
    void on_write(uint32_t offset, uint32_t old_value, uint32_t new_value) override;

  private:
    struct Channel {
        bool active = false;        // enabled and not finished
        bool block_started = false; // a block-level trigger has let the current block begin
        unsigned credits = 0;       // triggers not yet used
        bool service_scheduled = false;
        bool fail_next = false;
        std::vector<uint8_t> fifo;
        uint64_t bytes_moved = 0;
        uint64_t blocks_done = 0;
        VirtualClock::EventId event = 0;
        Picoseconds due = 0;
    };
    static constexpr std::array<uint32_t, 12> kChannelRegisters = {Lbar, Fcr, Sr,  Cr,  Tr1, Tr2,
                                                                   Br1,  Sar, Dar, Tr3, Br2, Llr};
    void touch(uint32_t offset);
    void schedule_event(unsigned channel, Picoseconds when);
    uint32_t ch(unsigned channel, uint32_t r) const { return reg(channel_offset(channel, r)); }
    void set_ch(unsigned channel, uint32_t r, uint32_t value) { set_reg(channel_offset(channel, r), value); }
    void set_flag(unsigned channel, unsigned bit);
    void update_irq(unsigned channel);
    void enable(unsigned channel);
    void stop(unsigned channel, bool idle);
    void schedule_service(unsigned channel, Picoseconds delay);
    void service(unsigned channel);
    bool may_move(unsigned channel);
    bool burst(unsigned channel, uint32_t beats);
    void end_of_block(unsigned channel);
    bool load_node(unsigned channel);
    bool gated(unsigned channel) const;
    bool software(unsigned channel) const;
    bool memory_read(uint32_t address, unsigned size, uint32_t& value);
    bool memory_write(uint32_t address, unsigned size, uint32_t value);
    void transfer_error(unsigned channel);

    std::array<Channel, kChannels> state_{};
    std::array<bool, 128> requests_{};
    unsigned serving_ = kChannels;
};

} // namespace vstm32
