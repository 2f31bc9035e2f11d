#pragma once
// The front display service as start-up leaves it, for a test body on a kernel task: the runtime, the board
// layer, the stand-in power record (battery ready or not) and the service thread from its row of the service
// table, with its record open. Links with vantrel_image_power_standin.

#include <string>

#include "applications/services/front_display/front_display.h"

namespace vtest {

FrontDisplaySrv* start_front_display(std::string& log, bool battery_ready = true);

} // namespace vtest
