#pragma once
// Watches what the front matrix shows, for pictures of a run: the matrix composes its picture only when
// asked, so it is sampled every few milliseconds of virtual time, and a new picture is told once it has held
// for one sample (a picture caught halfway through a frame transfer does not). Also the picture as 8-bit
// RGB for a PNG: the LEDs' light in the sRGB encoding, so it looks on a screen as the matrix looks.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>

#include "platform/devices/led_matrix/led_matrix.h"
#include "platform/stm32u5/core/virtual_clock.h"

namespace vsim {

using FrontRgb = std::array<uint8_t, vdev::LedPicture::kWidth * vdev::LedPicture::kHeight * 3>;
FrontRgb rgb_light_of(const vdev::LedPicture& picture);

class FrontPictureWatch {
  public:
    static constexpr vstm32::Picoseconds kSampleInterval = 4 * vstm32::kPicosPerMilli;
    using Callback = std::function<void(const vdev::LedPicture&, vstm32::Picoseconds appeared)>;

    FrontPictureWatch(vstm32::VirtualClock& clock, const vdev::LedMatrix& matrix, Callback on_picture);
    ~FrontPictureWatch();
    FrontPictureWatch(const FrontPictureWatch&) = delete;
    FrontPictureWatch& operator=(const FrontPictureWatch&) = delete;

    // Starts sampling; again after the clock was reset (a reboot), which drops its events.
    void start();

  private:
    void sample();

    vstm32::VirtualClock& clock_;
    const vdev::LedMatrix& matrix_;
    Callback on_picture_;
    vstm32::VirtualClock::EventId event_ = 0;
    vdev::LedPicture told_{}; // starts dark, as the matrix does
    std::optional<vdev::LedPicture> candidate_;
    vstm32::Picoseconds candidate_since_ = 0;
};

} // namespace vsim
