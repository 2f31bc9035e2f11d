#pragma once
// USB Type-C and Power Delivery interface 1 as a sink: the Type-C voltage state of both CC lines and the
// events when they change, reception of the enabled ordered sets byte by byte (RXDR or DMA), transmission
// of a frame from TXDR (or DMA) with its ordered set and payload size, and Hard Reset in both directions.
// A received frame whose CRC does not match its bytes ends with RXERR beside RXMSGEND, as does an overrun;
// the frames it sends carry the right CRC.
// The device on the cable sets the CC levels and exchanges frames through the PdPartner interface.

#include <array>
#include <cstdint>
#include <vector>

#include "platform/stm32u5/core/register_block.h"
#include "platform/stm32u5/gpdma/dma_requests.h"
#include "platform/stm32u5/ucpd/pd_wire.h"

namespace vstm32 {

class Ucpd : public RegisterBlock, public PdPort {
  public:
    static constexpr uint32_t kBase = 0x4000DC00;
    static constexpr uint32_t kSize = 0x400;
    static constexpr unsigned kIrq = 106;
    static constexpr unsigned kDmaRequestTx = 90;
    static constexpr unsigned kDmaRequestRx = 91;
    static constexpr Picoseconds kDetectorDebounce = kPicosPerMilli;
    enum : uint32_t {
        Cfgr1 = 0x00,
        Cfgr2 = 0x04,
        Cfgr3 = 0x08,
        Cr = 0x0C,
        Imr = 0x10,
        Sr = 0x14,
        Icr = 0x18,
        TxOrdsetr = 0x1C,
        TxPayszr = 0x20,
        Txdr = 0x24,
        RxOrdsetr = 0x28,
        RxPayszr = 0x2C,
        Rxdr = 0x30,
        RxOrdextr1 = 0x34,
        RxOrdextr2 = 0x38,
    };
    enum : unsigned { Cfgr1RxOrdsetEnShift = 20, Cfgr1TxDmaEn = 29, Cfgr1RxDmaEn = 30, Cfgr1UcpdEn = 31 };
    enum : unsigned {
        CrTxSend = 2,
        CrTxHrst = 3,
        CrPhyRxEn = 5,
        CrPhyCcSel = 6,
        CrAnaMode = 9,
        CrCcEnableShift = 10,
        CrCc1TcDis = 20,
        CrCc2TcDis = 21,
    };
    enum : unsigned {
        SrTxis = 0,
        SrTxMsgDisc = 1,
        SrTxMsgSent = 2,
        SrTxMsgAbt = 3,
        SrHrstDisc = 4,
        SrHrstSent = 5,
        SrTxUnd = 6,
        SrRxne = 8,
        SrRxOrdDet = 9,
        SrRxHrstDet = 10,
        SrRxOvr = 11,
        SrRxMsgEnd = 12,
        SrRxErr = 13,
        SrTypeCEvt1 = 14,
        SrTypeCEvt2 = 15,
        SrVstateCc1Shift = 16,
        SrVstateCc2Shift = 18,
    };
    // Transmit ordered sets (four K-codes, first in the low bits).
    static constexpr uint32_t kOrderedSetSop = 0x8E318;
    static constexpr uint32_t kOrderedSetSopPrime = 0x31B18;
    static constexpr uint32_t kOrderedSetSopDoublePrime = 0x360D8;
    static constexpr uint32_t kOrderedSetCableReset = 0x31F07;

    explicit Ucpd(Machine& machine);
    void reset() override;
    void connect_dma(DmaRequests& dma) { dma_ = &dma; }

    // Cable side.
    void set_cc_states(uint8_t cc1, uint8_t cc2) override;
    void attach_partner(PdPartner* partner, unsigned line) override;
    bool frame_to_chip(const PdFrame& frame) override;

    // Test face.
    std::vector<PdFrame> sent;    // frames the chip completed on the wire
    unsigned received = 0;        // frames the chip took in (ordered set enabled, receiver on)
    unsigned discarded_sends = 0; // transmissions refused because the wire was busy
    unsigned underruns = 0;

  protected:
    void on_read(uint32_t offset) override;
    void on_write(uint32_t offset, uint32_t old_value, uint32_t new_value) override;

  private:
    bool enabled() const { return reg(Cfgr1) & (1u << Cfgr1UcpdEn); }
    bool detector_on(unsigned line) const;
    unsigned selected_line() const { return (reg(Cr) & (1u << CrPhyCcSel)) ? 2 : 1; }
    void set_flag(unsigned bit, bool on = true);
    bool flag(unsigned bit) const { return reg(Sr) & (1u << bit); }
    void update();
    void schedule_detection();
    void detect();
    void start_transmit(bool hard_reset);
    void end_transmit();
    void receive_byte();
    void end_receive();
    Picoseconds after(Picoseconds delay, std::function<void()> step, VirtualClock::EventId& id);

    DmaRequests* dma_ = nullptr;
    std::array<uint8_t, 2> cc_{};
    std::array<int, 2> reported_{-1, -1}; // last state the detectors signalled
    PdPartner* partner_ = nullptr;
    unsigned partner_line_ = 0;
    // Transmission.
    bool tx_busy_ = false;
    bool tx_hard_reset_ = false;
    std::vector<uint8_t> tx_bytes_;
    unsigned tx_size_ = 0;
    PdOrderedSet tx_set_ = PdOrderedSet::Sop;
    // Reception (the wire is busy for the whole frame even when the chip does not listen).
    bool rx_busy_ = false;
    bool rx_listening_ = false;
    bool rx_overrun_ = false;
    PdFrame rx_frame_;
    size_t rx_next_ = 0;
    VirtualClock::EventId detect_event_ = 0, tx_event_ = 0, rx_event_ = 0;
};

} // namespace vstm32
