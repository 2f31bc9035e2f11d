/*
 * Numbers, names and writes the pictures of one panel. add() and add_colour() take their path from
 * next_file(), which lists the picture before it is written, while finish() and finish_colour()
 * use the fixed last_path() and leave the list alone. A failure in any step keeps ok_ false from
 * then on.
 */
#include "sim/pictures/panel_pictures.h"

#include <cstdio>

namespace vsim {

PanelPictures::PanelPictures(std::filesystem::path dir, std::string panel, unsigned scale)
    : dir_(std::move(dir)), panel_(std::move(panel)), scale_(scale) {
    std::error_code error;
    std::filesystem::create_directories(dir_, error);
    ok_ = !error;
}

// count() is read before the push, so the first picture gets number 000001. The reference points
// into shown_ and holds only until the next push.
const std::filesystem::path& PanelPictures::next_file(vstm32::Picoseconds at) {
    char name[64];
    std::snprintf(name, sizeof name, "%s-%06u-%.6fs.png", panel_.c_str(), count() + 1,
                  static_cast<double>(at) / static_cast<double>(vstm32::kPicosPerSecond));
    shown_.push_back({at, dir_ / name});
    return shown_.back().file;
}

void PanelPictures::add(const GreyPicture& picture, vstm32::Picoseconds at) {
    // The write stands left of && so that it still runs after an earlier failure.
    ok_ = write_grey_png(next_file(at), picture, scale_) && ok_;
}

void PanelPictures::add_colour(const ColourPicture& picture, vstm32::Picoseconds at) {
    ok_ = write_colour_png(next_file(at), picture, scale_) && ok_;
}

void PanelPictures::finish(const GreyPicture& last) {
    ok_ = write_grey_png(last_path(), last, scale_) && ok_;
}

void PanelPictures::finish_colour(const ColourPicture& last) {
    ok_ = write_colour_png(last_path(), last, scale_) && ok_;
}

} // namespace vsim
