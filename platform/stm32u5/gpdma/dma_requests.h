#pragma once
// The hardware request lines a peripheral raises towards the DMA controller (REQSEL numbers of GPDMA1), and
// the trigger inputs (TRIGSEL numbers) that gate transfers.

namespace vstm32 {

class DmaRequests {
  public:
    virtual ~DmaRequests() = default;
    // A peripheral keeps its request high while it can take (or has) data; the controller moves one burst
    // per service and the peripheral drops the line when it is full (or empty).
    virtual void set_request(unsigned request, bool level) = 0;
    // One edge on a trigger input.
    virtual void trigger(unsigned input) = 0;
};

// Request numbers of the peripherals this board models.
enum : unsigned {
    kDmaRequestSpi1Rx = 6,
    kDmaRequestSpi1Tx = 7,
    kDmaRequestSpi2Rx = 8,
    kDmaRequestSpi2Tx = 9,
    kDmaRequestI2c1Rx = 12,
    kDmaRequestI2c1Tx = 13,
    kDmaRequestOctospi1 = 40,
};

// Trigger inputs of the peripherals this board models.
enum : unsigned {
    kDmaTriggerTim5Trgo = 46,
};

} // namespace vstm32
