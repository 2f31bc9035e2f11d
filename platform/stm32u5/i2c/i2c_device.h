#pragma once
// A device on an I2C bus, as the controller model addresses it: it acknowledges (or not) its address and
// each written byte, and supplies the bytes the controller reads.

#include <cstdint>

namespace vstm32 {

class I2cDevice {
  public:
    virtual ~I2cDevice() = default;
    // A start (or repeated start) with this device's address; true acknowledges.
    virtual bool start(bool read) = 0;
    // One byte written by the controller; true acknowledges.
    virtual bool write(uint8_t byte) = 0;
    // One byte the controller reads.
    virtual uint8_t read() = 0;
    // A stop condition ended the transfer.
    virtual void stop() {}
};

} // namespace vstm32
