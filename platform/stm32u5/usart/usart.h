#pragma once
// One USART (or LPUART) block: control registers, baud divider with prescaler and oversampling, 8-word FIFOs
// (one word with FIFO mode off) with overrun, error flags, automatic baud detection, level interrupt line.
// Its pins are the ends of a serial wire: what it sends takes its frame time at the programmed rate, and
// what it receives is sampled at that rate, so a partner at another rate shows up as errors and garbage.
//
// Configuration bits the hardware only takes while the block is disabled (frame format, divider, prescaler,
// most of CR2) are kept as they were when written with UE set, and the write is reported.

#include <array>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "platform/stm32u5/core/machine.h"
#include "platform/stm32u5/core/peripheral.h"
#include "platform/stm32u5/usart/frame_receiver.h"
#include "platform/stm32u5/usart/frame_sender.h"
#include "platform/stm32u5/usart/serial_endpoint.h"
#include "platform/stm32u5/usart/usart_instances.h"
#include "platform/stm32u5/usart/word_fifo.h"

namespace vstm32 {

class Usart : public Peripheral, public SerialEndpoint {
  public:
    static constexpr uint32_t kSize = 0x400;
    static constexpr unsigned kFifoDepth = 8;
    static constexpr uint64_t kDefaultKernelClockHz = 160'000'000;

    enum : uint32_t {
        Cr1 = 0x00,
        Cr2 = 0x04,
        Cr3 = 0x08,
        Brr = 0x0C,
        Gtpr = 0x10,
        Rtor = 0x14,
        Rqr = 0x18,
        Isr = 0x1C,
        Icr = 0x20,
        Rdr = 0x24,
        Tdr = 0x28,
        Presc = 0x2C,
        kRegisterCount = 12,
    };
    enum : unsigned {
        Cr1Ue = 0,
        Cr1Re = 2,
        Cr1Te = 3,
        Cr1Rxneie = 5, // RXFNEIE in FIFO mode
        Cr1Tcie = 6,
        Cr1Txeie = 7, // TXFNFIE in FIFO mode
        Cr1Peie = 8,
        Cr1Ps = 9,
        Cr1Pce = 10,
        Cr1M0 = 12,
        Cr1Over8 = 15,
        Cr1M1 = 28,
        Cr1Fifoen = 29,
        Cr1Txfeie = 30,
        Cr1Rxffie = 31,
    };
    enum : unsigned { Cr2Stop = 12, Cr2Abren = 20, Cr2Abrmod = 21 };
    enum : unsigned { Cr3Eie = 0, Cr3Dmar = 6, Cr3Dmat = 7 };
    enum : unsigned { RqrAbrrq = 0, RqrSbkrq = 1, RqrMmrq = 2, RqrRxfrq = 3, RqrTxfrq = 4 };
    enum : unsigned {
        IsrPe = 0,
        IsrFe = 1,
        IsrNe = 2,
        IsrOre = 3,
        IsrRxne = 5, // RXFNE in FIFO mode
        IsrTc = 6,
        IsrTxe = 7, // TXFNF in FIFO mode
        IsrAbre = 14,
        IsrAbrf = 15,
        IsrBusy = 16,
        IsrTeack = 21,
        IsrReack = 22,
        IsrTxfe = 23,
        IsrRxff = 24,
    };
    enum : unsigned { IcrPecf = 0, IcrFecf = 1, IcrNecf = 2, IcrOrecf = 3, IcrTccf = 6 };

    Usart(Machine& machine, const UsartInstance& instance);
    ~Usart() override;
    const char* name() const override { return instance_.name; }
    uint32_t read(uint32_t offset, unsigned size) override;
    void write(uint32_t offset, uint32_t value, unsigned size) override;
    void reset() override;
    Picoseconds steady_until(uint32_t offset) const override;
    uint32_t reg(uint32_t offset) const { return registers_[offset / 4]; }
    void connect_serial(SerialLine* transmit, SerialLine* receive) override;

    const UsartInstance& instance() const { return instance_; }
    // The kernel clock the divider counts (the RCC's choice; the system clock until that is modelled).
    void set_kernel_clock_hz(uint64_t hz) { kernel_clock_hz_ = hz; }
    uint64_t kernel_clock_hz() const { return kernel_clock_hz_; }
    // Bit time from divider, prescaler and oversampling; 0 when the divider is below what the block accepts.
    Picoseconds bit_time() const;
    uint32_t rate() const { return rate_of_bit_time(bit_time()); }
    FrameFormat format() const;
    bool enabled() const { return reg(Cr1) & (1u << Cr1Ue); }
    // Every word that went out on the transmit pin, oldest first (kept across resets).
    const std::vector<uint16_t>& transmitted() const { return transmitted_; }
    unsigned overruns() const { return overruns_; }
    bool irq_line() const { return irq_line_; }

  private:
    struct Received {
        uint16_t word;
        bool parity_error, framing_error, noise;
    };
    void set_reg(uint32_t offset, uint32_t value) { registers_[offset / 4] = value; }
    Machine& machine() { return machine_; }
    void on_read(uint32_t offset);
    void on_write(uint32_t offset, uint32_t old_value, uint32_t new_value);
    void unmodelled(uint32_t offset, bool is_write);
    Picoseconds divided_bit_time() const;
    uint32_t isr() const;
    unsigned fifo_capacity() const { return (reg(Cr1) & (1u << Cr1Fifoen)) ? kFifoDepth : 1; }
    void disable();
    void apply_enables();
    void arm_auto_baud();
    void auto_baud_done(std::optional<Picoseconds> bit_time);
    void receive(const ReceivedFrame& frame);
    void head_reached();
    void transmit_next();
    void keep_while_enabled(uint32_t offset, uint32_t old_value, uint32_t new_value, uint32_t locked_mask);
    void note_unmodelled(uint32_t offset, uint32_t value, uint32_t unmodelled_mask);
    void remark(const std::string& text);
    void update_irq();

    Machine& machine_;
    const UsartInstance& instance_;
    // Plain storage: the status register is polled hard, so a read must cost little.
    std::array<uint32_t, kRegisterCount> registers_{};
    uint64_t kernel_clock_hz_ = kDefaultKernelClockHz;
    struct BitTimeInputs {
        uint32_t presc, brr, over8;
        uint64_t kernel_clock_hz;
        bool operator==(const BitTimeInputs&) const = default;
    };
    mutable BitTimeInputs bit_time_inputs_{~0u, ~0u, ~0u, 0};
    mutable Picoseconds bit_time_ = 0;
    FrameSender sender_;
    FrameReceiver receiver_;
    WordFifo<uint16_t, kFifoDepth> tx_fifo_;
    WordFifo<Received, kFifoDepth> rx_fifo_;
    bool parity_error_ = false, framing_error_ = false, noise_ = false, overrun_ = false;
    bool transfer_complete_ = true;
    bool auto_baud_error_ = false, auto_baud_done_ = false, auto_baud_armed_ = false;
    bool irq_line_ = false;
    std::vector<uint16_t> transmitted_;
    unsigned overruns_ = 0;
    std::set<std::string> remarked_;
};

} // namespace vstm32
