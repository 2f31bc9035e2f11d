/*
 * Turns the words after the program name into one of the command structs, or into a text to print
 * with an exit code. parse_asset_command finds the row of kCommands named by the first word, split
 * sorts the remaining words by that row's grammar, and the row's parse function checks them and
 * fills the struct. Spelling, repetition and missing values are settled in split; the number of
 * operands, the ranges and the required options are settled in the parse functions. The first
 * error ends the parse, and a result without a command carries its message.
 */
#include "tools/asset/command_line.h"

#include "tools/tool_version/tool_version.h"

#include <algorithm>
#include <charconv>
#include <map>
#include <set>

namespace vasset {

// A raw string, so line breaks and quotes print as they stand here. Option names, defaults and
// limits are repeated by hand from kCommands and the parse functions, so a change there has to be
// made here too.
const char* const ASSET_HELP = R"(usage: vantrel-asset COMMAND ARGUMENTS [OPTIONS]

Makes the screen resources of the updater and shows them.

  image IN.png OUT.image --format i1|i4|l8|rgb888|argb8888 [--legacy]
        a toolkit binary image; --legacy writes the older 4-byte header. Refuses a picture whose colours
        do not fit the format (more than 2 or 16 colours, alpha or colour where the format has none)
  anim FRAME.png... OUT.anim | anim FOLDER OUT.anim
        [--format bgr888|gray4|bgra8888] [--fps N] [--section NAME=FIRST-LAST]... [--encoding raw|rle|qoi]
        an animation of the frames (a folder: its PNG files by name); the section "default" plays every
        frame, --section adds one more (frames counted from 0). Each frame stores what changed over the
        one before, in the smallest pixel encoding unless --encoding picks one. Defaults: bgra8888, 10 fps
  font IN.ttf|IN.otf|IN.woff OUT.font --size N [--bpp 1|2|4|8] [--range R]... [--lv-font-conv PATH]
        a toolkit binary font through lv_font_conv (default: $VANTREL_LV_FONT_CONV, else the project's
        npm install in build/peers); ranges as lv_font_conv takes them, default 0x20-0x7E
  font IN.bdf OUT.cpp --name NAME --line-height N --base-line N
        the source of a built-in font: the glyphs of its five character ranges, 1 bit a pixel
  show IN.image|IN.anim|IN.bdf OUT.png [--scale N]
        a picture of an image, of an animation's frames side by side, or of a pixel font's glyphs of the
        built-in fonts' ranges
  --version
        the version and git commit of this build
  --help, -h
        this text

Options that take a value take it as "--name value" or "--name=value".

Exit status: 0 done; 1 an input that cannot be converted (the message names it and the reason); 64 a usage error.
)";

namespace {

// Leaves the command empty, which tells the caller to print and exit. The text passed in lands in
// the middle of a line, so it needs neither the program's name nor a line break.
ParsedAsset usage_error(const std::string& what) {
    return ParsedAsset{std::nullopt,
                       "vantrel-asset: " + what + "\nTry 'vantrel-asset --help' for the options.\n",
                       EXIT_USAGE};
}

// Names are stored with their leading dashes, as split looks them up. A name in none of the three
// sets is an unknown option.
struct Grammar {
    std::set<std::string> single; // options with one value
    std::set<std::string> repeated;
    std::set<std::string> flags;
};

// What split made of the words. An option has an entry in values only if it was given, and then
// with at least one value, which value() relies on when it takes front().
struct Arguments {
    std::vector<std::string> positional;
    std::map<std::string, std::vector<std::string>> values;
    std::set<std::string> flags;

    std::optional<std::string> value(const std::string& option) const {
        auto it = values.find(option);
        return it == values.end() ? std::nullopt : std::optional(it->second.front());
    }
    // An option not given yields an empty list, so callers can loop over the result without a
    // check.
    std::vector<std::string> all(const std::string& option) const {
        auto it = values.find(option);
        return it == values.end() ? std::vector<std::string>{} : it->second;
    }
};

// Empty, with the message in `error`, on a usage error.
std::optional<Arguments> split(const std::vector<std::string>& words, const Grammar& grammar,
                               std::string& error) {
    Arguments args;
    for (size_t i = 0; i < words.size(); i++) {
        // Only two dashes start an option: "-x" counts as an operand, while a bare "--" goes on
        // and ends as an unknown option.
        if (!words[i].starts_with("--")) {
            args.positional.push_back(words[i]);
            continue;
        }
        // "--name=value" is "--name value".
        size_t equals = words[i].find('=');
        // The first '=' divides the word, so "--section=intro=0-9" gives "--section" and
        // "intro=0-9". Without one, equals is npos and substr takes the whole word.
        const std::string word = words[i].substr(0, equals);
        if (grammar.flags.count(word)) {
            if (equals != std::string::npos) {
                error = word + " takes no value";
                return std::nullopt;
            }
            args.flags.insert(word);
            continue;
        }
        if (!grammar.single.count(word) && !grammar.repeated.count(word)) {
            error = "unknown option '" + word + "'";
            return std::nullopt;
        }
        // Only the end of the line counts as a missing value. The next word is otherwise taken
        // whatever it looks like, so "--name --size" makes "--size" the name.
        if (equals == std::string::npos && i + 1 == words.size()) {
            error = word + " needs a value";
            return std::nullopt;
        }
        // The lookup creates an empty list on first sight, so a list that already holds something
        // means the option came before. Repeated options just add to it.
        std::vector<std::string>& values = args.values[word];
        if (!values.empty() && grammar.single.count(word)) {
            error = word + " given twice";
            return std::nullopt;
        }
        // Stepping i here keeps the loop from reading the value again as an operand; the "=" form
        // leaves i alone.
        values.push_back(equals != std::string::npos ? words[i].substr(equals + 1) : words[++i]);
    }
    return args;
}

// Both bounds are inclusive. from_chars skips no spaces, takes no '+' and stops at the first
// character that is no digit, so the end has to be compared as well: "12px" would otherwise pass
// as 12. A number too large for long comes back as an error in ec.
std::optional<long> parse_number(const std::string& text, long min, long max) {
    long value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size() || value < min || value > max)
        return std::nullopt;
    return value;
}

// "NAME=FIRST-LAST"
std::optional<AnimSection> parse_section(const std::string& text) {
    // Searching from the right lets the name hold both signs: in "fade-in=3-12" equals is 7 and
    // dash is 9, which leaves "fade-in", "3" and "12".
    const size_t equals = text.rfind('=');
    const size_t dash = text.rfind('-');
    // A dash before the '=' belongs to the name, as in "fade-in=3", so the range has none. An '='
    // at position 0 means an empty name.
    if (equals == std::string::npos || equals == 0 || dash == std::string::npos || dash < equals)
        return std::nullopt;
    std::optional<long> first = parse_number(text.substr(equals + 1, dash - equals - 1), 0, UINT32_MAX);
    std::optional<long> last = parse_number(text.substr(dash + 1), 0, UINT32_MAX);
    if (!first || !last)
        return std::nullopt;
    return AnimSection{text.substr(0, equals), static_cast<uint32_t>(*first), static_cast<uint32_t>(*last)};
}

// The format has to be given even though ImageCommand has a default for it, so a caller of the
// tool never gets argb8888 by omission.
ParsedAsset parse_image(const Arguments& args) {
    if (args.positional.size() != 2)
        return usage_error("image takes IN.png OUT.image");
    std::optional<std::string> format = args.value("--format");
    if (!format)
        return usage_error("image needs --format i1|i4|l8|rgb888|argb8888");
    std::optional<ImageFormat> parsed = image_format_from_name(*format);
    if (!parsed)
        return usage_error("--format " + *format + ": expected i1, i4, l8, rgb888 or argb8888");
    return {ImageCommand{args.positional[0], args.positional[1], *parsed, args.flags.count("--legacy") > 0},
            "", 0};
}

// The last operand is the output and the ones before it are inputs in the order given. A folder
// and a single PNG look the same here; nothing checks which it is. Options not given leave the
// defaults of AnimOptions in place.
ParsedAsset parse_anim(const Arguments& args) {
    if (args.positional.size() < 2)
        return usage_error("anim takes FRAME.png... OUT.anim or FOLDER OUT.anim");
    AnimCommand command;
    command.inputs.assign(args.positional.begin(), args.positional.end() - 1);
    command.out = args.positional.back();
    if (std::optional<std::string> format = args.value("--format")) {
        std::optional<AnimColor> colour = anim_color_from_name(*format);
        if (!colour)
            return usage_error("--format " + *format + ": expected bgr888, gray4 or bgra8888");
        command.options.color = *colour;
    }
    if (std::optional<std::string> fps = args.value("--fps")) {
        // The upper bound is what the uint8_t below can hold, and 0 is refused.
        std::optional<long> value = parse_number(*fps, 1, 255);
        if (!value)
            return usage_error("--fps " + *fps + ": expected 1..255 frames a second");
        command.options.fps = static_cast<uint8_t>(*value);
    }
    if (std::optional<std::string> encoding = args.value("--encoding")) {
        // An unknown name comes back empty, so it has to be refused here, or a misspelt encoding
        // would pass as no choice at all.
        command.options.encoding = pixel_encoding_from_name(*encoding);
        if (!command.options.encoding)
            return usage_error("--encoding " + *encoding + ": expected raw, rle or qoi");
    }
    for (const std::string& text : args.all("--section")) {
        std::optional<AnimSection> section = parse_section(text);
        if (!section)
            return usage_error("--section " + text + ": expected NAME=FIRST-LAST");
        command.options.sections.push_back(*section);
    }
    return {command, "", 0};
}

// One command word covers two conversions, told apart by the input's extension. The comparison is
// exact: "a.bdf" is compiled to source, while "a.BDF" is handled as an outline font.
ParsedAsset parse_font(const Arguments& args) {
    if (args.positional.size() != 2)
        return usage_error("font takes IN OUT");
    const std::filesystem::path in = args.positional[0];
    const bool bdf = in.extension() == ".bdf";
    // The grammar of "font" admits the options of both kinds, so split lets them all through.
    // Without this loop an option of the other kind would be silently ignored.
    for (const char* option : bdf ? std::vector<const char*>{"--size", "--bpp", "--range", "--lv-font-conv"}
                                  : std::vector<const char*>{"--name", "--line-height", "--base-line"})
        if (args.values.count(option))
            return usage_error(std::string(option) + " is not for " +
                               (bdf ? "a BDF font" : "an outline font"));
    if (bdf) {
        std::optional<std::string> name = args.value("--name");
        std::optional<std::string> line_height = args.value("--line-height");
        std::optional<std::string> base_line = args.value("--base-line");
        if (!name || !line_height || !base_line)
            return usage_error("a BDF font needs --name, --line-height and --base-line");
        // A line needs at least one pixel of height, but a base line of 0 is valid.
        std::optional<long> height = parse_number(*line_height, 1, 255);
        std::optional<long> base = parse_number(*base_line, 0, 255);
        if (!height || !base)
            return usage_error("--line-height and --base-line take a number of pixels");
        return {FontCompileCommand{in, args.positional[1], *name, static_cast<int>(*height),
                                   static_cast<int>(*base)},
                "", 0};
    }
    FontConvertCommand command;
    command.conversion.in = in;
    command.conversion.out = args.positional[1];
    std::optional<std::string> size = args.value("--size");
    if (!size)
        return usage_error("font needs --size N");
    std::optional<long> size_value = parse_number(*size, 1, 255);
    if (!size_value)
        return usage_error("--size " + *size + ": expected 1..255 pixels");
    command.conversion.size = static_cast<int>(*size_value);
    // The default goes through the same check as a given value. Comparing text rather than numbers
    // refuses "01" too, and leaves stoi nothing it could throw on.
    const std::string bpp = args.value("--bpp").value_or("1");
    if (bpp != "1" && bpp != "2" && bpp != "4" && bpp != "8")
        return usage_error("--bpp " + bpp + ": expected 1, 2, 4 or 8");
    command.conversion.bpp = std::stoi(bpp);
    command.conversion.ranges = args.all("--range");
    // The default applies only when no range was given; a given range replaces it and does not add
    // to it.
    if (command.conversion.ranges.empty())
        command.conversion.ranges = {"0x20-0x7E"};
    // Left empty without the option, which font_converter_path takes as the cue to try the
    // environment and then the project's install.
    if (std::optional<std::string> converter = args.value("--lv-font-conv"))
        command.converter = *converter;
    return {command, "", 0};
}

ParsedAsset parse_show(const Arguments& args) {
    if (args.positional.size() != 2)
        return usage_error("show takes IN OUT.png");
    ShowCommand command{args.positional[0], args.positional[1], 1};
    if (std::optional<std::string> scale = args.value("--scale")) {
        std::optional<long> value = parse_number(*scale, 1, 64);
        if (!value)
            return usage_error("--scale " + *scale + ": expected 1..64");
        command.scale = static_cast<size_t>(*value);
    }
    return {command, "", 0};
}

// The parse function sees only options its grammar admits, so one it asks for but the grammar
// lacks would always seem not given.
struct Command {
    const char* name;
    Grammar grammar;
    ParsedAsset (*parse)(const Arguments&);
};

// Each grammar lists single options, repeated options and flags, in that order.
const Command kCommands[] = {
    {"image", {{"--format"}, {}, {"--legacy"}}, parse_image},
    {"anim", {{"--format", "--fps", "--encoding"}, {"--section"}, {}}, parse_anim},
    {"font",
     {{"--size", "--bpp", "--lv-font-conv", "--name", "--line-height", "--base-line"}, {"--range"}, {}},
     parse_font},
    {"show", {{"--scale"}, {}, {}}, parse_show},
};

} // namespace

// Help and version are looked for among all words before anything is parsed, so "image --format
// --help" prints the help instead of an error. If both are given, the earlier one wins.
ParsedAsset parse_asset_command(const std::vector<std::string>& arguments) {
    for (const std::string& argument : arguments) {
        if (argument == "--help" || argument == "-h")
            return {std::nullopt, ASSET_HELP, 0};
        if (argument == "--version")
            return {std::nullopt, vtool::version_line("vantrel-asset"), 0};
    }
    // An empty line gets the whole help but still the usage status. Returning here also makes
    // arguments[0] below valid.
    if (arguments.empty())
        return {std::nullopt, ASSET_HELP, EXIT_USAGE};
    for (const Command& command : kCommands) {
        if (arguments[0] != command.name)
            continue;
        std::string error;
        // The command's name is dropped first, so the parse functions count operands only.
        std::optional<Arguments> args =
            split(std::vector<std::string>(arguments.begin() + 1, arguments.end()), command.grammar, error);
        if (!args)
            return usage_error(error);
        return command.parse(*args);
    }
    return usage_error("unknown command '" + arguments[0] + "'");
}

} // namespace vasset
