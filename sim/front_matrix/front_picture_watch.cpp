/*
 * Compares a sample of the matrix with the picture last told and with a candidate, and tells the
 * candidate when the next sample equals it. Each sample books the next, so one call of start keeps
 * it going.
 */
#include "sim/front_matrix/front_picture_watch.h"

#include <cmath>

namespace vsim {
namespace {

// Example: light 6554 is 0.1 linear, encodes to 0.349 and gives 89.
uint8_t srgb(uint16_t light) {
    double linear = light / 65535.0;
    double encoded = linear <= 0.0031308 ? 12.92 * linear : 1.055 * std::pow(linear, 1 / 2.4) - 0.055;
    return static_cast<uint8_t>(std::lround(encoded * 255));
}

} // namespace

FrontRgb rgb_light_of(const vdev::LedPicture& picture) {
    FrontRgb rgb{};
    for (size_t i = 0; i < picture.pixels.size(); ++i) {
        rgb[i * 3] = srgb(picture.pixels[i].red);
        rgb[i * 3 + 1] = srgb(picture.pixels[i].green);
        rgb[i * 3 + 2] = srgb(picture.pixels[i].blue);
    }
    return rgb;
}

FrontPictureWatch::FrontPictureWatch(vstm32::VirtualClock& clock, const vdev::LedMatrix& matrix,
                                     Callback on_picture)
    : clock_(clock), matrix_(matrix), on_picture_(std::move(on_picture)) {}

FrontPictureWatch::~FrontPictureWatch() {
    if (event_)
        clock_.cancel(event_);
}

void FrontPictureWatch::start() {
    event_ = clock_.schedule_in(kSampleInterval, [this] { sample(); });
}

void FrontPictureWatch::sample() {
    vdev::LedPicture now = matrix_.picture();
    if (now.pixels == told_.pixels) {
        candidate_.reset();
    } else if (candidate_ && candidate_->pixels == now.pixels) {
        // The time told is that of the first sighting: seen at 8 ms and again at 12 ms, it is told
        // at 12 as of 8.
        told_ = now;
        candidate_.reset();
        on_picture_(told_, candidate_since_);
    } else {
        candidate_ = now;
        candidate_since_ = clock_.now();
    }
    start();
}

} // namespace vsim
