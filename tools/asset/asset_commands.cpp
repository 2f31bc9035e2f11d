/*
 * Carries out one parsed command: run_asset_command picks the run overload for the command's type,
 * which reads its inputs, converts them and adds one report line. Except for the font converter,
 * which is handed the output path, the output is opened only after the conversion has worked, so
 * an input that is refused leaves an earlier output file untouched. Failures found here are thrown
 * as AssetError.
 */
#include "tools/asset/asset_commands.h"

#include <algorithm>
#include <fstream>
#include <iterator>

#include "tools/asset/asset_error.h"
#include "tools/asset/bdf_font.h"
#include "tools/asset/compiled_font.h"
#include "tools/asset/font_sample.h"

namespace vasset {
namespace {

namespace fs = std::filesystem;

std::vector<uint8_t> read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw AssetError(path.string() + ": cannot be read");
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void write_file(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out)
        throw AssetError(path.string() + ": cannot be written");
}

void write_file(const fs::path& path, const std::vector<uint8_t>& bytes) {
    write_file(path, std::string(bytes.begin(), bytes.end()));
}

BdfFont read_bdf_file(const fs::path& path) {
    std::ifstream in(path);
    if (!in)
        throw AssetError(path.string() + ": cannot be read");
    return read_bdf(in, path.string());
}

// A single folder stands for the PNG files directly inside it; anything else is a list taken in
// the order given.
std::vector<fs::path> frame_files(const std::vector<fs::path>& inputs) {
    if (inputs.size() != 1 || !fs::is_directory(inputs[0]))
        return inputs;
    std::vector<fs::path> files;
    // The extension is compared exactly, so ".PNG" is passed over.
    for (const fs::directory_entry& entry : fs::directory_iterator(inputs[0]))
        if (entry.is_regular_file() && entry.path().extension() == ".png")
            files.push_back(entry.path());
    // A folder is listed in no set order. Sorting goes character by character, so frame10.png
    // comes before frame2.png and numbers need leading zeros.
    std::sort(files.begin(), files.end());
    if (files.empty())
        throw AssetError(inputs[0].string() + ": no PNG files in the folder");
    return files;
}

// The frames side by side, a transparent column between them.
RgbaImage frame_strip(const std::vector<DecodedFrame>& frames) {
    const size_t w = frames.front().image.width;
    const size_t h = frames.front().image.height;
    // Three frames of width 10 make 3 * 11 - 1 = 32 columns; frame 1 starts at 11, and columns 10
    // and 21 are never written.
    RgbaImage strip(frames.size() * (w + 1) - 1, h);
    for (size_t f = 0; f < frames.size(); f++)
        for (size_t y = 0; y < h; y++)
            std::copy_n(frames[f].image.pixel(0, y), w * 4, strip.pixel(f * (w + 1), y));
    return strip;
}

void run(const ImageCommand& c, std::ostream& report) {
    const std::vector<uint8_t> file = encode_image(read_png(c.in), c.format, c.legacy, c.in.string());
    write_file(c.out, file);
    report << c.out.string() << ": " << image_format_name(c.format) << (c.legacy ? ", older header" : "")
           << ", " << file.size() << " bytes\n";
}

void run(const AnimCommand& c, std::ostream& report) {
    std::vector<RgbaImage> frames;
    for (const fs::path& path : frame_files(c.inputs))
        frames.push_back(read_png(path));
    const std::vector<uint8_t> file = encode_anim(frames, c.options);
    write_file(c.out, file);
    // frames[0] exists here, as encode_anim has already thrown for an empty list.
    report << c.out.string() << ": " << frames.size() << " frames of " << frames[0].width << "x"
           << frames[0].height << ", " << file.size() << " bytes\n";
}

void run(const FontConvertCommand& c, std::ostream& report) {
    convert_font(font_converter_path(c.converter), c.conversion);
    report << c.conversion.out.string() << ": " << c.conversion.size << " px, " << c.conversion.bpp
           << " bit a pixel\n";
}

void run(const FontCompileCommand& c, std::ostream& report) {
    const CompiledFont font = extract_glyphs(read_bdf_file(c.in), builtin_font_ranges());
    write_file(c.out,
               compiled_font_source(font, c.name, c.line_height, c.base_line, c.in.filename().string()));
    report << c.out.string() << ": " << c.name << ", " << font.glyphs.size() << " glyphs in "
           << font.cmaps.size() << " ranges\n";
}

// What `show` draws of a file, by its extension.
RgbaImage picture_of(const fs::path& path) {
    // A font is read as text by its own reader, so it is dealt with before the file is loaded as
    // bytes; whatever is neither .bdf nor .anim is taken for an image.
    if (path.extension() == ".bdf")
        return font_sample(read_bdf_file(path), builtin_font_ranges());
    const std::vector<uint8_t> file = read_file(path);
    if (path.extension() == ".anim")
        return frame_strip(decode_anim(file, path.string()).frames);
    return decode_image(file, path.string());
}

void run(const ShowCommand& c, std::ostream& report) {
    const RgbaImage picture = scale_up(picture_of(c.in), c.scale);
    write_png(c.out, picture);
    report << c.out.string() << ": " << picture.width << "x" << picture.height << "\n";
}

} // namespace

// The generic lambda resolves to a run overload for each alternative of AssetCommand, so a new
// command type without one does not compile.
void run_asset_command(const AssetCommand& command, std::ostream& report) {
    std::visit([&](const auto& c) { run(c, report); }, command);
}

} // namespace vasset
