#pragma once
// SDMMC1: the command path (command, response, CRC and time-out flags) and the data path with its internal
// DMA to and from memory, in front of a card (sd_bus_card.h). Bus timing follows the card clock and bus
// width; a transfer moves block by block, so flags change as a real host's would.

#include <cstdint>

#include "platform/stm32u5/core/register_block.h"
#include "platform/stm32u5/sdmmc/sd_bus_card.h"

namespace vstm32 {

class Sdmmc : public RegisterBlock {
  public:
    static constexpr uint32_t kBase = 0x420C8000;
    static constexpr uint32_t kSize = 0x400;
    static constexpr unsigned kIrq = 78;
    enum : uint32_t {
        Power = 0x00,
        Clkcr = 0x04,
        Argr = 0x08,
        Cmdr = 0x0C,
        Respcmdr = 0x10,
        Resp1 = 0x14,
        Resp2 = 0x18,
        Resp3 = 0x1C,
        Resp4 = 0x20,
        Dtimer = 0x24,
        Dlenr = 0x28,
        Dctrl = 0x2C,
        Dcntr = 0x30,
        Star = 0x34,
        Icr = 0x38,
        Maskr = 0x3C,
        Acktimer = 0x40,
        Idmactrlr = 0x50,
        Idmabsizer = 0x54,
        Idmabaser = 0x58,
        Fifor = 0x80,
    };
    enum : unsigned {
        CcrcFail = 0,
        DcrcFail = 1,
        CTimeout = 2,
        DTimeout = 3,
        TxUnderr = 4,
        RxOverr = 5,
        CmdRend = 6,
        CmdSent = 7,
        DataEnd = 8,
        DbckEnd = 10,
        DAbort = 11,
        DpsmAct = 12,
        CpsmAct = 13,
        BusyD0 = 20,
        BusyD0End = 21,
        IdmaTe = 27,
    };
    // Card timing: time to the first read block, and programming time per written block.
    static constexpr Picoseconds kReadAccess = 100 * kPicosPerMicro;
    static constexpr Picoseconds kProgramTime = 200 * kPicosPerMicro;

    explicit Sdmmc(Machine& machine);
    void insert(SdBusCard* card) { card_ = card; }
    SdBusCard* card() const { return card_; }
    void reset() override;
    uint32_t kernel_hz = 48'000'000;

  protected:
    void on_read(uint32_t offset) override;
    void on_write(uint32_t offset, uint32_t old_value, uint32_t new_value) override;

  private:
    void set_flag(unsigned bit) { set_reg(Star, reg(Star) | (1u << bit)); }
    void start_command(uint32_t cmdr);
    void finish_command(uint32_t cmdr);
    void start_data();
    void next_block();
    void end_data(unsigned flag);
    bool card_busy() const { return machine_now() < busy_until_; }
    Picoseconds machine_now() const;
    Picoseconds bit_time() const;
    void update_irq();

    SdBusCard* card_ = nullptr;
    Picoseconds busy_until_ = 0;
    VirtualClock::EventId data_event_ = 0;
    uint32_t data_done_ = 0;
    uint32_t data_length_ = 0;
    bool data_from_card_ = false;
};

} // namespace vstm32
