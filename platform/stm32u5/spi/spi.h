#pragma once
// An SPI controller as a master: frames written to TXDR wait in the FIFO and shift out at the baud-rate
// divider's pace; each frame reaches the device hook together with the chip-select level, and its answer
// lands in the receive FIFO unless the block only transmits. TSIZE counts a transfer to its end (EOT, TXC);
// the transmit DMA request follows the FIFO's free space.

#include <cstdint>
#include <deque>
#include <functional>
#include <string>

#include "platform/stm32u5/core/register_block.h"
#include "platform/stm32u5/core/steady_state.h"
#include "platform/stm32u5/gpdma/dma_requests.h"

namespace vstm32 {

class Spi : public RegisterBlock {
  public:
    static constexpr uint32_t kSpi1Base = 0x40013000;
    static constexpr uint32_t kSpi2Base = 0x40003800;
    static constexpr uint32_t kSize = 0x400;
    static constexpr unsigned kSpi1Irq = 59;
    static constexpr unsigned kSpi2Irq = 60;
    static constexpr unsigned kFifoFrames = 16;
    enum : uint32_t {
        Cr1 = 0x00,
        Cr2 = 0x04,
        Cfg1 = 0x08,
        Cfg2 = 0x0C,
        Ier = 0x10,
        Sr = 0x14,
        Ifcr = 0x18,
        Txdr = 0x20,
        Rxdr = 0x30,
    };
    enum : unsigned { Cr1Spe = 0, Cr1Cstart = 9 };
    enum : unsigned { Cfg1RxDmaEn = 14, Cfg1TxDmaEn = 15 };
    enum : unsigned { Cfg2Master = 22 };
    enum : unsigned { SrRxp = 0, SrTxp = 1, SrEot = 3, SrTxtf = 4, SrTxc = 12 };

    Spi(Machine& machine, std::string name, unsigned irq, unsigned dma_tx_request, unsigned dma_rx_request,
        uint64_t kernel_hz = Machine::kCoreHz);
    // The kernel clock as RCC gives it now; transfers and counts that start later run at it.
    void set_kernel_hz(uint64_t hz) {
        if (hz == kernel_hz_)
            return;
        touch();
        kernel_hz_ = hz;
    }
    void reset() override;
    uint32_t read(uint32_t offset, unsigned size) override;
    void write(uint32_t offset, uint32_t value, unsigned size) override;
    void connect_dma(DmaRequests& dma) { dma_ = &dma; }

    // The device on the bus: gets each frame with the chip-select level and answers a frame.
    std::function<uint32_t(uint32_t frame, bool chip_select_high)> on_frame;
    // The chip-select line (a GPIO pin of the board); high when not given.
    std::function<bool()> chip_select_level;
    uint64_t frames_sent = 0;
    Picoseconds frame_time() const;

    // For a repeating pattern run without its events: told before any access or setting change, and after
    // each event.
    std::function<void()> on_touch;
    std::function<void()> after_event;
    SteadyState steady_state() const;
    // Drops the events, keeping the state, until restored.
    void freeze();
    void restore(const SteadyState& at, const SteadyState& later, uint64_t repetitions);

  protected:
    void on_read(uint32_t offset) override;
    void on_write(uint32_t offset, uint32_t old_value, uint32_t new_value) override;

  private:
    static constexpr uint32_t kStateEnd = 0x50; // past the last register
    void touch() {
        if (on_touch)
            on_touch();
    }
    void schedule_shift(Picoseconds when);
    unsigned frame_bits() const { return (reg(Cfg1) & 0x1Fu) + 1; }
    unsigned packet_frames() const { return ((reg(Cfg1) >> 5) & 0xFu) + 1; }
    unsigned tsize() const { return reg(Cr2) & 0xFFFFu; }
    bool transmit_only() const { return ((reg(Cfg2) >> 17) & 3u) == 1; }
    bool running() const;
    void set_flag(unsigned bit, bool on);
    void update();
    void kick();
    void shift_done();

    unsigned irq_, dma_tx_request_, dma_rx_request_;
    uint64_t kernel_hz_;
    DmaRequests* dma_ = nullptr;
    std::deque<uint32_t> tx_fifo_;
    std::deque<uint32_t> rx_fifo_;
    unsigned loaded_ = 0; // frames of this transfer written into the FIFO
    unsigned sent_ = 0;   // frames of this transfer shifted out
    bool shifting_ = false;
    VirtualClock::EventId event_ = 0;
    Picoseconds shift_due_ = 0;
};

} // namespace vstm32
