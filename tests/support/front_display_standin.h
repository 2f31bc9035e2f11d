#pragma once
// The record "front_display" without the front display service: the service table's row publishes it, and it
// keeps every frame it is given, for runs of the GUI. It links with the image variant
// vantrel_image_front_display_standin, which takes the service's functions from here.

#include <cstdint>
#include <vector>

namespace vtest {

// 72 x 16, 3 bytes a pixel in blue, green, red order.
using FrontFrame = std::vector<uint8_t>;

// Every frame drawn since the record was published, oldest first.
const std::vector<FrontFrame>& front_display_standin_frames();

} // namespace vtest
