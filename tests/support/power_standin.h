#pragma once
// The record "power" without the power service, for runs of the storage service and what stands on it: its
// event hub and nothing else. It links with the image variant vantrel_image_power_standin (or another
// without the power service), which takes the service's functions from here.

#include <cstdint>

namespace vtest {

// Publishes the record with a fresh hub, on the calling kernel task.
void power_standin_publish();
// Sends one power event (a PowerEventType) on the record's hub.
void power_standin_send(uint8_t type);
// What power_is_battery_ready answers (true from each publish on).
void power_standin_set_battery_ready(bool ready);

} // namespace vtest
