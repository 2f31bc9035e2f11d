#pragma once
// A stand-in "power" record for the storage service, whose hub carries power events.

#include <cstdint>

namespace storage_test {

// Publishes the stand-in power record (on the calling thread) and sends one event on its hub.
void publish_power_record();
void publish_power_event(uint8_t type);

} // namespace storage_test
