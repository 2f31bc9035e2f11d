#include "applications/services/gui/modules/icons/icons.h"

#include "applications/services/gui/modules/icons/icon_pixels.h"

using icon_pixels::descriptor;
using icon_pixels::pack;

namespace {

constexpr lv_color32_t kTransparent = {0, 0, 0, 0};
constexpr lv_color32_t kWhite = {0xFF, 0xFF, 0xFF, 0xFF};
constexpr lv_color32_t kMono[2] = {kTransparent, kWhite};

// A frame with a cross: a picture that did not come.
constexpr char kLoadError[9][10] = {
    "#########", "##.....##", "#.#...#.#", "#..#.#..#", "#...#...#",
    "#..#.#..#", "#.#...#.#", "##.....##", "#########",
};
constexpr auto kLoadErrorData = pack<9, 9, 1>(kMono, kLoadError);

// A red disc with a white exclamation mark, its rim softened by a darker red.
constexpr lv_color32_t kErrorFrontPalette[16] = {
    kTransparent,
    {0x20, 0x20, 0xE0, 0xFF},
    kWhite,
    {0x10, 0x10, 0x70, 0xFF},
};
constexpr char kErrorFront[8][9] = {
    ".311113.", "31122113", "11122111", "11122111", "11111111", "11122111", "31122113", ".311113.",
};
constexpr auto kErrorFrontData = pack<8, 8, 4>(kErrorFrontPalette, kErrorFront);

// A ring with an exclamation mark.
constexpr char kErrorBack[11][12] = {
    "...#####...", "..#.....#..", ".#...#...#.", "#....#....#", "#....#....#", "#....#....#",
    "#....#....#", "#.........#", ".#...#...#.", "..#.....#..", "...#####...",
};
constexpr auto kErrorBackData = pack<11, 11, 1>(kMono, kErrorBack);

// An arrow coming down into a tray.
constexpr char kInstallBack[12][13] = {
    ".....##.....", ".....##.....", ".....##.....", ".....##.....", "..#..##..#..", "...#.##.#...",
    "....####....", ".....##.....", "#..........#", "#..........#", "#..........#", "############",
};
constexpr auto kInstallBackData = pack<12, 12, 1>(kMono, kInstallBack);

} // namespace

constinit const lv_image_dsc_t I_load_error_9x9 = descriptor<9, 9, 1>(LV_COLOR_FORMAT_I1, kLoadErrorData);
constinit const lv_image_dsc_t I_error_front_8x8 = descriptor<8, 8, 4>(LV_COLOR_FORMAT_I4, kErrorFrontData);
constinit const lv_image_dsc_t I_error_back_11x11 = descriptor<11, 11, 1>(LV_COLOR_FORMAT_I1, kErrorBackData);
constinit const lv_image_dsc_t I_install_back_12x12 =
    descriptor<12, 12, 1>(LV_COLOR_FORMAT_I1, kInstallBackData);
