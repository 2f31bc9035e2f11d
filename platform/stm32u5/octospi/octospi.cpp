/*
 * Moves bytes written to Dr out to the device in timed chunks. write() queues them in fifo_,
 * kick() swaps the queue into shifting_ and schedules its end, and chunk_done() delivers the chunk
 * and calls kick() again for what arrived meanwhile. update() derives the Sr flags, the interrupt
 * line and the DMA request from both buffers and the registers, so it has to run after either
 * changes.
 */
#include "platform/stm32u5/octospi/octospi.h"

namespace vstm32 {
namespace {

enum : uint32_t { CrEn = 1u << 0, CrAbort = 1u << 1, CrDmaen = 1u << 2 };
constexpr uint32_t kCcrPhases = 0x003F3F3Fu;
constexpr uint32_t kFcrMask = 0x1Bu;

} // namespace

Octospi::Octospi(Machine& machine, const OctospiIoManager& io_manager, uint64_t kernel_hz)
    : RegisterBlock(machine, "OCTOSPI1"), io_manager_(io_manager), kernel_hz_(kernel_hz) {
    for (uint32_t offset : {Cr, Dcr1, Dcr2, Dcr3, Dcr4, Sr, Fcr, Dlr, Ar, Dr, Ccr, Tcr, Ir, Abr})
        declare(offset);
    for (uint32_t offset : {0x080u, 0x088u, 0x090u, 0x130u, 0x140u, 0x148u, 0x150u, 0x160u, 0x180u, 0x188u,
                            0x190u, 0x1A0u, 0x200u})
        declare(offset); // polling, low-power, wrap and write configuration, hyperbus
}

void Octospi::reset() {
    machine().clock().cancel(event_);
    event_ = 0;
    fifo_.clear();
    shifting_.clear();
    bytes_sent_ = transfer_bytes_ = 0;
    RegisterBlock::reset();
    update();
}

unsigned Octospi::data_lines() const {
    switch ((reg(Ccr) >> 24) & 7u) {
    case 1:
        return 1;
    case 2:
        return 2;
    case 3:
        return 4;
    case 4:
        return 8;
    default:
        return 0;
    }
}

bool Octospi::writing() const {
    return (reg(Cr) & CrEn) && ((reg(Cr) >> 28) & 3u) == 0 && data_lines() != 0;
}

Picoseconds Octospi::byte_time() const {
    unsigned lines = data_lines() ? data_lines() : 1;
    uint64_t divider = (reg(Dcr2) & 0xFFu) + 1;
    // With 4 lines, a prescaler field of 1 and a 160 MHz kernel clock, a byte takes 2 * 2 cycles,
    // or 25000 ps. Dividing last keeps the rounding small.
    return (8 / lines) * divider * kPicosPerSecond / kernel_hz_;
}

void Octospi::update() {
    uint32_t threshold = ((reg(Cr) >> 8) & 0x1Fu) + 1;
    // A threshold field of 3 asks for room for 4 bytes, so SrFtf holds while at most 28 are
    // queued.
    bool room = fifo_.size() + threshold <= kFifoBytes;
    uint32_t sr = reg(Sr) & ~(SrFtf | SrBusy | (0x3Fu << 8));
    if (writing() && room)
        sr |= SrFtf;
    if (!fifo_.empty() || !shifting_.empty())
        sr |= SrBusy;
    sr |= static_cast<uint32_t>(std::min<size_t>(fifo_.size(), kFifoBytes)) << 8;
    set_reg(Sr, sr);
    // The enable bits in Cr sit 16 above their flags in Sr, and the shift binds tighter than the
    // &.
    machine().set_irq_line(kIrq, (sr & reg(Cr) >> 16) & 0x1Fu);
    if (dma_)
        dma_->set_request(kDmaRequestOctospi1, writing() && room && (reg(Cr) & CrDmaen));
}

void Octospi::kick() {
    if (!shifting_.empty() || fifo_.empty() || !writing())
        return;
    // The swap leaves fifo_ empty, so new bytes can queue while the chunk shifts; the update()
    // below reports that room.
    shifting_.swap(fifo_);
    event_ = machine().clock().schedule_in(shifting_.size() * byte_time(), [this] {
        event_ = 0;
        chunk_done();
    });
    update();
}

void Octospi::chunk_done() {
    std::vector<uint8_t> chunk;
    chunk.swap(shifting_);
    bytes_sent_ += chunk.size();
    transfer_bytes_ += chunk.size();
    if (on_data && io_manager_.port1_carries_octospi1())
        on_data(chunk, data_lines());
    // Dlr holds the length less one, so 9 completes at 10 bytes. All ones means no length, and
    // SrTcf is not raised.
    if (reg(Dlr) != 0xFFFFFFFFu && transfer_bytes_ >= uint64_t{reg(Dlr)} + 1) {
        set_reg(Sr, reg(Sr) | SrTcf);
        transfer_bytes_ = 0;
    }
    if (fifo_.empty() && on_idle && io_manager_.port1_carries_octospi1())
        on_idle();
    update();
    kick();
}

void Octospi::write(uint32_t offset, uint32_t value, unsigned size) {
    if (offset != Dr) {
        RegisterBlock::write(offset, value, size);
        return;
    }
    if (!writing())
        return;
    // The low byte goes first: a 4-byte write of 0x44332211 queues 0x11, 0x22, 0x33, 0x44.
    for (unsigned i = 0; i < size; ++i)
        fifo_.push_back(static_cast<uint8_t>(value >> (8 * i)));
    update();
    kick();
}

void Octospi::on_read(uint32_t offset) {
    if (offset == Sr)
        update();
}

void Octospi::on_write(uint32_t offset, uint32_t old_value, uint32_t new_value) {
    switch (offset) {
    case Cr:
        if (new_value & CrAbort) {
            // Cancelling the event drops the chunk in flight, so on_data does not see it.
            machine().clock().cancel(event_);
            event_ = 0;
            fifo_.clear();
            shifting_.clear();
            transfer_bytes_ = 0;
            set_reg(Cr, new_value & ~CrAbort);
        }
        if ((old_value & CrEn) && !(new_value & CrEn))
            transfer_bytes_ = 0;
        break;
    case Ccr:
        if ((new_value & kCcrPhases) && on_refused)
            on_refused("OCTOSPI1: instruction, address or alternate-byte phases are not modelled");
        break;
    case Fcr:
        set_reg(Sr, reg(Sr) & ~(new_value & kFcrMask));
        set_reg(Fcr, 0);
        break;
    case Sr:
        set_reg(Sr, old_value);
        break;
    default:
        break;
    }
    update();
    // Bytes left waiting while CrEn was off start here once it is set again.
    kick();
}

} // namespace vstm32
