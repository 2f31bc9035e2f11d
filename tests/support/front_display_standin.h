#pragma once
// The record "front_display" without the front display service: it keeps every frame it is given, for runs
// of the GUI. It links with an image variant that lacks the service and takes its functions from here.

#include <cstdint>
#include <vector>

namespace vtest {

// 72 x 16, 3 bytes a pixel in blue, green, red order.
using FrontFrame = std::vector<uint8_t>;

// Publishes the record, on the calling kernel task, with no frame seen yet.
void front_display_standin_publish();
// Every frame drawn since the record was published, oldest first.
const std::vector<FrontFrame>& front_display_standin_frames();

} // namespace vtest
