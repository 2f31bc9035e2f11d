/*
 * Joins the simulated blocks by callbacks: TIM5's trigger output goes to TIM8 and the DMA, its
 * channel 2 moves the latch line, and the OCTOSPI, SPI2 and TIM8 outputs are handed to the matrix.
 * Pins are looked up when a signal passes, so a change of a pin's function counts from the next
 * signal on. The callbacks hold this object's address, so it must stay alive while the blocks run.
 */
#include "sim/front_matrix/front_matrix.h"

namespace vsim {
namespace {

constexpr unsigned kOctospiFunction = 10;
constexpr unsigned kTim5Function = 2;
constexpr unsigned kTim8Function = 3;
constexpr unsigned kSpi2ClockFunction = 5;
constexpr unsigned kSpi2DataFunction = 3;

} // namespace

// Members are built in the order the class declares them, so the steady scan, which hooks the
// timers and the matrix, comes last.
FrontMatrix::FrontMatrix(vstm32::Machine& machine, vstm32::PinNets& pins, const FrontMatrixPorts& ports,
                         vstm32::Gpdma& dma, vstm32::Spi& spi2)
    : ports_(ports), io_manager_(machine), octospi_(machine, io_manager_), tim5_(machine, vstm32::kTim5),
      tim8_(machine, vstm32::kTim8), matrix_(machine.clock(), pins, kPowerPin, kLatchPin),
      steady_scan_(machine, tim5_, tim8_, spi2, dma, matrix_,
                   {[this] { return scan_pins(); }, [this] { return latch_level_; },
                    [this](bool level) { set_latch(level); }}) {
    octospi_.connect_dma(dma);
    octospi_.on_data = [this](std::span<const uint8_t> bytes, unsigned lines) {
        if (octospi_pins_ready())
            matrix_.port_data(bytes, lines);
    };
    octospi_.on_idle = [this] {
        if (octospi_pins_ready())
            matrix_.port_idle();
    };
    tim5_.on_trigger_output.push_back([this] { tim8_.trigger_input(kTim8TriggerFromTim5); });
    tim5_.on_trigger_output.push_back([&dma] { dma.trigger(vstm32::kDmaTriggerTim5Trgo); });
    tim5_.wire_output(2);
    tim5_.on_output = [this](unsigned channel, bool complementary, bool level) {
        if (channel == 2 && !complementary)
            set_latch(level);
    };
    tim8_.on_pulse_train = [this](unsigned channel, bool complementary, const vstm32::PulseTrain& train) {
        if (channel == 4 && complementary && pin_selects(ports_.port_b, 2, kTim8Function))
            matrix_.grey_clock(train);
    };
    // Only the low 8 bits go on: a frame of 0x1A5 arrives as 0xA5.
    spi2.on_frame = [this](uint32_t frame, bool) {
        if (row_register_pins_ready())
            matrix_.row_data(static_cast<uint8_t>(frame));
        return 0u;
    };
}

bool FrontMatrix::octospi_pins_ready() const {
    return pin_selects(ports_.port_b, 0, kOctospiFunction) &&
           pin_selects(ports_.port_b, 1, kOctospiFunction) &&
           pin_selects(ports_.port_b, 10, kOctospiFunction);
}

bool FrontMatrix::row_register_pins_ready() const {
    return pin_selects(ports_.port_b, 13, kSpi2ClockFunction) &&
           pin_selects(ports_.port_c, 1, kSpi2DataFunction);
}

// Bit 0 stands for the row register's pins, bit 1 for the grey clock, bit 2 for the latch: all set
// gives 7, the latch pin alone switched away gives 3. The steady scan compares this with the value
// it recorded, so a change it must notice needs a bit here.
uint32_t FrontMatrix::scan_pins() const {
    return row_register_pins_ready() | pin_selects(ports_.port_b, 2, kTim8Function) << 1 |
           pin_selects(ports_.port_a, kLatchPin.pin, kTim5Function) << 2;
}

// Keeps the level beside driving the pin, since the steady scan reads it back when it records.
void FrontMatrix::set_latch(bool level) {
    latch_level_ = level;
    ports_.port_a.set_alternate_output(kLatchPin.pin, kTim5Function, level);
}

void FrontMatrix::attach(vstm32::BusMap& bus) {
    bus.attach(io_manager_, vstm32::OctospiIoManager::kBase, vstm32::OctospiIoManager::kSize);
    bus.attach(octospi_, vstm32::Octospi::kBase, vstm32::Octospi::kSize);
    bus.attach(tim5_, vstm32::kTim5.base, vstm32::Timer::kSize);
    bus.attach(tim8_, vstm32::kTim8.base, vstm32::Timer::kSize);
}

void FrontMatrix::detach(vstm32::BusMap& bus) {
    for (vstm32::Peripheral* block :
         {static_cast<vstm32::Peripheral*>(&io_manager_), static_cast<vstm32::Peripheral*>(&octospi_),
          static_cast<vstm32::Peripheral*>(&tim5_), static_cast<vstm32::Peripheral*>(&tim8_)})
        bus.detach(*block);
}

} // namespace vsim
