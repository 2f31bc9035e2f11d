#pragma once
// The front display's hardware as the board wires it: OCTOSPI1 (with its I/O manager) feeding the LED driver
// chain on PB1 (SDI), PB0 (LE) and PB10 (DCLK); TIM5 as the row timer, its trigger output starting TIM8 and
// gating the DMA (trigger input 46), its channel 2 latching the row register on PA1; TIM8 channel 4N as the
// grey clock on PB2; SPI2 shifting the row register on PB13 (clock) and PC1 (data); PB12 the power line.
// A signal reaches the matrix only while its pin is set to the right alternate function.

#include <functional>
#include <string>

#include "platform/devices/led_matrix/led_matrix.h"
#include "platform/stm32u5/core/machine.h"
#include "platform/stm32u5/gpdma/gpdma.h"
#include "platform/stm32u5/gpio/gpio_port.h"
#include "platform/stm32u5/gpio/pin_nets.h"
#include "platform/stm32u5/octospi/octospi.h"
#include "platform/stm32u5/octospi/octospi_io_manager.h"
#include "platform/stm32u5/spi/spi.h"
#include "platform/stm32u5/tim/timer.h"
#include "sim/front_matrix/steady_scan.h"

namespace vsim {

struct FrontMatrixPorts {
    vstm32::GpioPort& port_a;
    vstm32::GpioPort& port_b;
    vstm32::GpioPort& port_c;
};

class FrontMatrix {
  public:
    // TIM5's trigger output is TIM8's internal trigger ITR4: trigger selection 0b01000 (TS[4:3] = 01).
    static constexpr unsigned kTim8TriggerFromTim5 = 8;
    static constexpr vstm32::PinId kPowerPin{1, 12};
    static constexpr vstm32::PinId kLatchPin{0, 1};

    FrontMatrix(vstm32::Machine& machine, vstm32::PinNets& pins, const FrontMatrixPorts& ports,
                vstm32::Gpdma& dma, vstm32::Spi& spi2);
    FrontMatrix(const FrontMatrix&) = delete;
    FrontMatrix& operator=(const FrontMatrix&) = delete;

    // Puts the blocks on the machine's bus.
    void attach(vstm32::BusMap& bus);
    void detach(vstm32::BusMap& bus);

    vstm32::Octospi& octospi() { return octospi_; }
    vstm32::OctospiIoManager& octospi_io_manager() { return io_manager_; }
    vstm32::Timer& tim5() { return tim5_; }
    vstm32::Timer& tim8() { return tim8_; }
    vdev::LedMatrix& matrix() { return matrix_; }
    SteadyScan& steady_scan() { return steady_scan_; }

  private:
    bool pin_selects(vstm32::GpioPort& port, unsigned pin, unsigned function) const {
        return port.mode(pin) == vstm32::GpioPort::Alternate && port.alternate(pin) == function;
    }
    bool octospi_pins_ready() const;
    bool row_register_pins_ready() const;
    uint32_t scan_pins() const;
    void set_latch(bool level);

    FrontMatrixPorts ports_;
    vstm32::OctospiIoManager io_manager_;
    vstm32::Octospi octospi_;
    vstm32::Timer tim5_;
    vstm32::Timer tim8_;
    vdev::LedMatrix matrix_;
    bool latch_level_ = false;
    SteadyScan steady_scan_;
};

} // namespace vsim
