// vantrel-pixel-art IN.txt OUT_FOLDER: each frame of a text picture as OUT_FOLDER/frame_NN.png.
#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>

#include "tools/screen_resources/pixel_art.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: vantrel-pixel-art IN.txt OUT_FOLDER\n");
        return 64;
    }
    try {
        auto frames = vpixel::read_pixel_art(argv[1]);
        std::filesystem::path out = argv[2];
        std::filesystem::create_directories(out);
        // Frames of an earlier, longer drawing would join the animation; nothing else in the folder is
        // touched.
        for (const auto& entry : std::filesystem::directory_iterator(out)) {
            const std::string name = entry.path().filename().string();
            if (name.rfind("frame_", 0) == 0 && entry.path().extension() == ".png")
                std::filesystem::remove(entry.path());
        }
        for (size_t i = 0; i < frames.size(); i++) {
            char name[32];
            std::snprintf(name, sizeof name, "frame_%02zu.png", i);
            vasset::write_png(out / name, frames[i]);
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
