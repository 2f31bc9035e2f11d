#pragma once
// What one panel showed during a run, as PNG files in a folder: a picture each time the panel's picture
// changed, named with its number and the virtual time it appeared ("back-000003-1.234567s.png",
// "front-000001-0.250000s.png"), and at the end the picture it showed last ("back-last.png").

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/stm32u5/core/virtual_clock.h"
#include "sim/pictures/panel_png.h"

namespace vsim {

// One picture file and the virtual time the panel began showing it.
struct ShownPicture {
    vstm32::Picoseconds at;
    std::filesystem::path file;
};

class PanelPictures {
  public:
    PanelPictures(std::filesystem::path dir, std::string panel, unsigned scale);
    void add(const GreyPicture& picture, vstm32::Picoseconds at);
    void add_colour(const ColourPicture& picture, vstm32::Picoseconds at);
    void finish(const GreyPicture& last);
    void finish_colour(const ColourPicture& last);
    unsigned count() const { return static_cast<unsigned>(shown_.size()); }
    // The pictures add() and add_colour() wrote, in the order the panel showed them.
    const std::vector<ShownPicture>& shown() const { return shown_; }
    const std::string& panel() const { return panel_; }
    // Every file was written.
    bool ok() const { return ok_; }
    std::filesystem::path last_path() const { return dir_ / (panel_ + "-last.png"); }

  private:
    // Records the next picture, shown from `at`, and answers its file.
    const std::filesystem::path& next_file(vstm32::Picoseconds at);

    std::filesystem::path dir_;
    std::string panel_;
    unsigned scale_;
    std::vector<ShownPicture> shown_;
    bool ok_ = true;
};

} // namespace vsim
