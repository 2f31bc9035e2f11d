/*
 * Reads a BDF font line by line into a map of glyphs by code point. read takes the font's own
 * keywords and hands over to read_glyph at each STARTCHAR, which consumes lines up to ENDCHAR, so
 * both share the stream and the line number. Keywords that the running loop does not know are
 * skipped. Errors are thrown as AssetError with the source's name and the line reached.
 */
#include "tools/asset/bdf_font.h"

#include <optional>
#include <sstream>

#include "tools/asset/asset_error.h"

namespace vasset {
namespace {

class BdfReader {
  public:
    BdfReader(std::istream& in, const std::string& what) : in_(in), what_(what) {}

    BdfFont read() {
        BdfFont font;
        // Optional, to tell a missing line from a value of 0.
        std::optional<int> ascent, descent;
        expect_keyword(next_line(), "STARTFONT");
        for (;;) {
            std::istringstream line(next_line());
            std::string keyword;
            line >> keyword;
            if (keyword == "FONT_ASCENT")
                ascent = number(line);
            else if (keyword == "FONT_DESCENT")
                descent = number(line);
            else if (keyword == "STARTCHAR")
                add(font, read_glyph());
            else if (keyword == "ENDFONT")
                break;
        }
        if (!ascent || !descent)
            throw fail("no FONT_ASCENT and FONT_DESCENT");
        font.ascent = *ascent;
        font.descent = *descent;
        return font;
    }

  private:
    AssetError fail(const std::string& why) const {
        return AssetError(what_ + ":" + std::to_string(line_number_) + ": " + why);
    }

    std::string next_line() {
        std::string line;
        if (!std::getline(in_, line))
            throw fail("ends before ENDFONT");
        line_number_++;
        // The CR of a CR LF line end would otherwise count as a digit in bitmap_row's length
        // check.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        return line;
    }

    void expect_keyword(const std::string& line, const std::string& keyword) {
        if (line.rfind(keyword, 0) != 0)
            throw fail("expected " + keyword);
    }

    int number(std::istream& line) {
        int value = 0;
        if (!(line >> value))
            throw fail("expected a number");
        return value;
    }

    std::optional<BdfGlyph> read_glyph() {
        BdfGlyph glyph;
        bool encoded = false, boxed = false;
        for (;;) {
            std::istringstream line(next_line());
            std::string keyword;
            line >> keyword;
            if (keyword == "ENCODING") {
                const int code = number(line);
                // A negative code means no encoding: the cast value is never used, as ENDCHAR then
                // returns nothing.
                encoded = code >= 0;
                glyph.code = static_cast<uint32_t>(code);
            } else if (keyword == "DWIDTH") {
                glyph.advance = number(line);
            } else if (keyword == "BBX") {
                glyph.width = number(line);
                glyph.height = number(line);
                glyph.x_offset = number(line);
                glyph.y_offset = number(line);
                // Checked before the sizes are cast to size_t, where a negative one would turn
                // huge.
                if (glyph.width < 0 || glyph.height < 0)
                    throw fail("a box of negative size");
                boxed = true;
            } else if (keyword == "BITMAP") {
                if (!boxed)
                    throw fail("BITMAP before BBX");
                for (int y = 0; y < glyph.height; y++)
                    glyph.rows.push_back(bitmap_row(next_line(), glyph.width));
            } else if (keyword == "ENDCHAR") {
                // A box of height 0 needs no BITMAP, as both counts are then 0.
                if (glyph.rows.size() != static_cast<size_t>(glyph.height))
                    throw fail("a glyph without its BITMAP");
                return encoded ? std::optional(glyph) : std::nullopt;
            }
        }
    }

    std::vector<bool> bitmap_row(const std::string& hex, int width) {
        // Each digit holds 4 pixels: a width of 9 needs 3 digits. Padding digits beyond the width
        // are neither needed nor looked at.
        if (hex.size() * 4 < static_cast<size_t>(width))
            throw fail("a bitmap row shorter than the box");
        std::vector<bool> row(static_cast<size_t>(width));
        for (int x = 0; x < width; x++) {
            const char c = hex[static_cast<size_t>(x / 4)];
            int nibble = c >= '0' && c <= '9'   ? c - '0'
                         : c >= 'A' && c <= 'F' ? c - 'A' + 10
                         : c >= 'a' && c <= 'f' ? c - 'a' + 10
                                                : -1;
            if (nibble < 0)
                throw fail("'" + hex + "' is not a hexadecimal bitmap row");
            // The leftmost pixel is the high bit: x = 5 takes the digit at index 1 and shifts it
            // by 3 - 1 = 2.
            row[static_cast<size_t>(x)] = (nibble >> (3 - x % 4)) & 1;
        }
        return row;
    }

    void add(BdfFont& font, std::optional<BdfGlyph> glyph) {
        // A later glyph with the same code replaces the earlier one.
        if (glyph)
            font.glyphs[glyph->code] = std::move(*glyph);
    }

    std::istream& in_;
    // A reference, so the caller's string must outlive the reader.
    const std::string& what_;
    size_t line_number_ = 0;
};

} // namespace

BdfFont read_bdf(std::istream& in, const std::string& what) {
    return BdfReader(in, what).read();
}

} // namespace vasset
