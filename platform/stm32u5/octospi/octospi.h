#pragma once
// OCTOSPI1 in indirect write mode: bytes written to DR (by the processor or the DMA) wait in the 32-byte FIFO
// and leave on the data lines at the kernel clock divided by the prescaler, 8 / lines clock cycles a byte.
// Only the data phase is modelled; a command with instruction, address or alternate-byte phases is refused.
// The DMA request follows the FIFO's free space against the threshold. The shifter takes what the FIFO holds
// as one chunk and tells the device at the chunk's end, so a frame costs an event per chunk, not per byte;
// when the FIFO runs empty the clock stops and the data lines return low.

#include <cstdint>
#include <algorithm>
#include <functional>
#include <span>
#include <vector>

#include "platform/stm32u5/core/register_block.h"
#include "platform/stm32u5/gpdma/dma_requests.h"
#include "platform/stm32u5/octospi/octospi_io_manager.h"

namespace vstm32 {

class Octospi : public RegisterBlock {
  public:
    static constexpr uint32_t kBase = 0x420D1400;
    static constexpr uint32_t kSize = 0x400;
    static constexpr unsigned kIrq = 76;
    static constexpr unsigned kFifoBytes = 32;
    enum : uint32_t {
        Cr = 0x000,
        Dcr1 = 0x008,
        Dcr2 = 0x00C,
        Dcr3 = 0x010,
        Dcr4 = 0x014,
        Sr = 0x020,
        Fcr = 0x024,
        Dlr = 0x040,
        Ar = 0x048,
        Dr = 0x050,
        Ccr = 0x100,
        Tcr = 0x108,
        Ir = 0x110,
        Abr = 0x120,
    };
    enum : uint32_t { SrTef = 1u << 0, SrTcf = 1u << 1, SrFtf = 1u << 2, SrBusy = 1u << 5 };

    Octospi(Machine& machine, const OctospiIoManager& io_manager, uint64_t kernel_hz = Machine::kCoreHz);
    // The kernel clock as RCC gives it now; transfers and counts that start later run at it.
    void set_kernel_hz(uint64_t hz) { kernel_hz_ = hz; }
    void reset() override;
    void write(uint32_t offset, uint32_t value, unsigned size) override;
    void connect_dma(DmaRequests& dma) { dma_ = &dma; }

    // The device on the port: bytes as they left the data lines (`lines` of them per clock cycle).
    std::function<void(std::span<const uint8_t> bytes, unsigned lines)> on_data;
    // The clock stopped with the FIFO empty; the data lines are low.
    std::function<void()> on_idle;
    // A setting the model does not do (wrong mode, phases other than data), once per cause.
    std::function<void(const std::string&)> on_refused;

    Picoseconds byte_time() const;
    uint64_t bytes_sent() const { return bytes_sent_; }

  protected:
    void on_read(uint32_t offset) override;
    void on_write(uint32_t offset, uint32_t old_value, uint32_t new_value) override;

  private:
    unsigned data_lines() const;
    bool writing() const;
    void update();
    void kick();
    void chunk_done();

    const OctospiIoManager& io_manager_;
    uint64_t kernel_hz_;
    DmaRequests* dma_ = nullptr;
    std::vector<uint8_t> fifo_;
    std::vector<uint8_t> shifting_;
    uint64_t bytes_sent_ = 0;
    uint64_t transfer_bytes_ = 0; // of the current transfer, against DLR
    VirtualClock::EventId event_ = 0;
};

} // namespace vstm32
