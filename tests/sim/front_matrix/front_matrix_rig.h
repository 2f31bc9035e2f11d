#pragma once
// The front display's blocks wired as on the board (without the image), and the register programming of the
// front display driver done from the host: set-up, the start-up sequence, synchronised frames and the
// interrupt handlers that hand over between scan and transfer. Tests and benchmarks drive the models with it.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/stm32u5/core/cortex.h"
#include "platform/stm32u5/core/machine.h"
#include "platform/stm32u5/gpdma/gpdma.h"
#include "platform/stm32u5/gpio/gpio_port.h"
#include "platform/stm32u5/gpio/pin_nets.h"
#include "platform/stm32u5/spi/spi.h"
#include "sim/front_matrix/front_matrix.h"

namespace front_matrix_rig {

// What the driver's interrupt handlers keep.
struct DriverState {
    unsigned refresh_count = 0;
    unsigned vsync_count = 0;
    unsigned loads_done = 0;
    vstm32::Picoseconds transfer_started = 0;
    vstm32::Picoseconds transfer_took = 0;
    bool rows_dark_at_eleventh = false;
    std::function<bool()> picture_dark;
};
DriverState& driver();

// Lets virtual time pass on the running context, taking interrupts as they come.
void wait(vstm32::Picoseconds t);
// Arms a frame transfer (already encoded) for the next scan synchronisation point.
void send_synchronised(const std::vector<uint8_t>& bytes);

class Rig {
  public:
    static constexpr unsigned kVectors = 16 + 100;
    Rig();
    ~Rig();
    Rig(const Rig&) = delete;
    Rig& operator=(const Rig&) = delete;

    vstm32::RunResult run(const std::function<void()>& body,
                          vstm32::Picoseconds limit = 10 * vstm32::kPicosPerSecond);
    // The driver's start-up: configuration, the unsynchronised empty frame, the scan, then empty frames
    // through the synchronised path until ten have completed (the eleventh switches the rows on).
    void start_up();

    vstm32::Machine machine;
    vstm32::PinNets pins;
    std::vector<std::unique_ptr<vstm32::GpioPort>> ports;
    vstm32::Gpdma dma{machine};
    vstm32::Spi spi2{machine, "SPI2", vstm32::Spi::kSpi2Irq, vstm32::kDmaRequestSpi2Tx,
                     vstm32::kDmaRequestSpi2Rx};
    std::unique_ptr<vsim::FrontMatrix> front;
    std::vector<std::string> misuse;
    CortexHandler vectors[kVectors] = {};
};

} // namespace front_matrix_rig
