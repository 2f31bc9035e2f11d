#pragma once
// Something with a transmit and a receive pin that a serial wire can join to another such thing.

#include "platform/stm32u5/usart/serial_line.h"

namespace vstm32 {

class SerialEndpoint {
  public:
    virtual ~SerialEndpoint() = default;
    // The line this end drives and the line it listens to; null disconnects.
    virtual void connect_serial(SerialLine* transmit, SerialLine* receive) = 0;
};

} // namespace vstm32
