// The registry's sharing, counting and cache, and its answers for the built-in fonts and for files that
// cannot be loaded.
#include "applications/services/font_registry/baked_fonts/baked_fonts.h"
#include "tests/applications/services/font_registry/font_registry_fixture.h"
#include "tests/support/crash_site.h"

#include <gtest/gtest.h>

#include <set>
#include <sstream>

namespace font_registry_test {
namespace {

// The crash tests expect every fatal stop in this source file; a check that fires elsewhere does
// not count.
const char* kSource = "applications/services/font_registry/font_registry.cpp";

std::string trace(const std::string& message) {
    return "[T][FontRegistry] " + message + "\n";
}

// Builds the whole line, level and tag included, so that comparing it with the log also checks
// that a message has nothing before or after it.
std::string font_line(const std::string& path, const std::string& what) {
    return trace("Font \"" + path + "\": " + what);
}

// Tests that need font files on the card. They share one converted font and judge the registry
// mostly by its log lines, which tell a fresh load from a cached one where the returned pointer
// alone could not.
class FontRegistryFiles : public FontRegistryTest {
  protected:
    // The registry's own lines of the log.
    std::string registry_log() const {
        // getline strips the newline, so it is put back on each kept line; the result can then be
        // compared directly with font_line() strings joined together.
        std::string lines;
        std::istringstream in(log());
        for (std::string line; std::getline(in, line);)
            if (line.find("[FontRegistry]") != std::string::npos)
                lines += line + "\n";
        return lines;
    }
    std::string last_registry_line() const {
        // The final newline is removed first, so that rfind finds the one before the last line.
        // With a single line rfind gives npos, and npos + 1 wraps to 0, which takes the whole
        // string. At least one registry line must have been logged, because pop_back needs a
        // non-empty string.
        std::string lines = registry_log();
        lines.pop_back();
        return lines.substr(lines.rfind('\n') + 1) + "\n";
    }
    // Converts once for the suite, since each conversion starts an external process; the tests
    // only read the bytes.
    static void SetUpTestSuite() { font_ = lv_font_conv_font("DejaVuSans.ttf", 9, 1); }
    // The same font under count paths: "/ext/apps_assets/shared/fonts/f0.font", ...
    std::vector<std::string> put_fonts(size_t count) {
        std::vector<std::string> paths;
        // The contents are identical on purpose: if the registry still hands out separate fonts,
        // it tells them apart by path and not by what the file holds.
        for (size_t i = 0; i < count; i++) {
            paths.push_back(kFonts + "f" + std::to_string(i) + ".font");
            put(paths.back(), font_);
        }
        return paths;
    }
    static std::vector<uint8_t> font_;
};

std::vector<uint8_t> FontRegistryFiles::font_;

TEST_F(FontRegistryTest, BuiltInPathsAndMissingFilesNeedNoCard) {
    // With no card in the slot, a built-in path can only succeed if it is answered without opening
    // a file.
    leave_slot_empty();
    struct Case {
        const char* name;
        const lv_font_t* font;
        int32_t line_height;
    };
    const std::vector<Case> cases = {
        {"tamo_regular_5.font", &lv_font_tamo_regular_5, 9},
        {"tamo_regular_7.font", &lv_font_tamo_regular_7, 11},
        {"tamo_regular_9.font", &lv_font_tamo_regular_9, 13},
    };
    run_with_registry([&](FontRegistry* registry) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            // The built-in fonts are asked for by full card path, as a file would be, and the
            // answer must be the compiled object itself and not a copy.
            const lv_font_t* font = font_registry_load_font(registry, (kFonts + c.name).c_str());
            EXPECT_EQ(font, c.font);
            EXPECT_EQ(font->line_height, c.line_height);
            EXPECT_EQ(font->base_line, 2);
            font_registry_unload_font(registry, font);
            EXPECT_TRUE(logged(font_line(kFonts + c.name, "baked")));
        }
        // Another name of a built-in font's file is not the built-in font.
        const std::string missing = kFonts + "tamo_bold_10.font";
        EXPECT_EQ(font_registry_load_font(registry, missing.c_str()), &lv_font_tamo_regular_5);
        // The drive prefix makes this a different string although it ends in a built-in font's
        // path, so the match has to cover the whole path and not just its end.
        EXPECT_EQ(font_registry_load_font(registry, ("C:" + kFonts + "tamo_regular_9.font").c_str()),
                  &lv_font_tamo_regular_5);
        // A caller that got the default after a failed load gives it back like any other font, and
        // this must not count as giving back an unknown one.
        font_registry_unload_font(registry, &lv_font_tamo_regular_5);
        EXPECT_TRUE(logged("[W][FontRegistry] Font \"" + missing + "\" failed to load, using default\n"))
            << log();
    });
    // Giving a built-in font back counts nothing.
    EXPECT_EQ(log().find("(-1)"), std::string::npos);
}

TEST_F(FontRegistryFiles, FilesThatAreMissingOrNoFontGiveTheDefaultEachTime) {
    // Half of a real font: it begins as a valid file does and then breaks off, while text.font is
    // wrong from its first byte.
    put(kFonts + "broken.font", std::vector<uint8_t>(font_.begin(), font_.begin() + font_.size() / 2));
    put(kFonts + "text.font", "not a font");
    run_with_registry([&](FontRegistry* registry) {
        for (std::string name : {"broken.font", "text.font", "none.font"}) {
            SCOPED_TRACE(name);
            const std::string path = kFonts + name;
            // The second attempt shows that a failure leaves no entry behind that a later load of
            // the same path could find.
            for (int attempt = 0; attempt < 2; attempt++)
                EXPECT_EQ(font_registry_load_font(registry, path.c_str()), &lv_font_tamo_regular_5);
            EXPECT_TRUE(logged("[W][FontRegistry] Font \"" + path + "\" failed to load, using default\n"));
        }
    });
    // Nothing was kept for them.
    EXPECT_EQ(log().find("references="), std::string::npos) << log();
}

TEST_F(FontRegistryFiles, TheSamePathSharesOneFontThatStaysCachedWhenGivenBack) {
    const std::string path = put_fonts(1)[0];
    run_with_registry([&](FontRegistry* registry) {
        const lv_font_t* first = font_registry_load_font(registry, path.c_str());
        const lv_font_t* second = font_registry_load_font(registry, path.c_str());
        EXPECT_EQ(first, second);
        EXPECT_NE(first, &lv_font_tamo_regular_5);
        EXPECT_GT(first->line_height, 0);
        font_registry_unload_font(registry, first);
        font_registry_unload_font(registry, second);
        // Cached: handed out again without reading the file.
        EXPECT_EQ(font_registry_load_font(registry, path.c_str()), first);
    });
    // The count goes 1, 2, 1, 0 and back to 1. The last line says (+1) and not (newly loaded),
    // which proves that the entry outlived its last user.
    EXPECT_EQ(registry_log(),
              font_line(path, "references=1 (newly loaded)") + font_line(path, "references=2 (+1)") +
                  font_line(path, "references=1 (-1)") + font_line(path, "references=0 (-1)") +
                  font_line(path, "references=1 (+1)"));
}

TEST_F(FontRegistryFiles, EightFontsInUseStayAndOneGivenBackIsEvictedAtOnce) {
    const std::vector<std::string> paths = put_fonts(8);
    run_with_registry([&](FontRegistry* registry) {
        // All eight are held at once. Fonts in use are not evicted, so the cache may grow past the
        // seven it keeps when nobody uses them.
        std::vector<const lv_font_t*> fonts;
        for (const std::string& path : paths)
            fonts.push_back(font_registry_load_font(registry, path.c_str()));
        EXPECT_EQ(std::set<const lv_font_t*>(fonts.begin(), fonts.end()).size(), 8u);
        EXPECT_FALSE(logged("evicting"));
        // Dropping f5 to no references while eight are loaded makes it the only font that may go,
        // so it is evicted within this call and not at the next load.
        font_registry_unload_font(registry, fonts[5]);
        EXPECT_EQ(last_registry_line(), font_line(paths[5], "evicting from cache"));
        // Gone: the next load reads the file again.
        font_registry_load_font(registry, paths[5].c_str());
        EXPECT_EQ(last_registry_line(), font_line(paths[5], "references=1 (newly loaded)"));
    });
}

TEST_F(FontRegistryFiles, AFullCacheDropsTheLeastRecentlyUsedUnusedFont) {
    const std::vector<std::string> paths = put_fonts(8);
    run_with_registry([&](FontRegistry* registry) {
        // Seven cached fonts fit; f0 is then used again, so f1 is the one used longest ago.
        for (size_t i = 0; i < 7; i++)
            font_registry_unload_font(registry, font_registry_load_font(registry, paths[i].c_str()));
        // The order of last use is now f1, f2, f3, f4, f5, f6, f0. Without this second use f0
        // would be the oldest, and the test could not tell least recently used from first loaded.
        font_registry_unload_font(registry, font_registry_load_font(registry, paths[0].c_str()));
        EXPECT_FALSE(logged("evicting"));
        // Loading f7 would make eight, and since none of the other seven is in use, the oldest of
        // them, f1, has to leave.
        const lv_font_t* eighth = font_registry_load_font(registry, paths[7].c_str());
        EXPECT_TRUE(logged(font_line(paths[1], "evicting from cache")));
        // The first and the last match being at the same place means exactly one eviction.
        EXPECT_EQ(log().find("evicting"), log().rfind("evicting")) << log();
        // Seven again: giving the eighth back keeps every one.
        font_registry_unload_font(registry, eighth);
        EXPECT_EQ(last_registry_line(), font_line(paths[7], "references=0 (-1)"));
    });
}

TEST_F(FontRegistryFiles, GivingBackAFontItDoesNotHoldIsFatal) {
    const std::string path = put_fonts(1)[0];
    // Each body misuses the registry in one way, and check is the text of the statement that must
    // stop it. Comparing the text keeps a crash for some other reason from passing.
    struct Case {
        const char* what;
        std::function<void(FontRegistry*)> body;
        const char* check;
    };
    const std::vector<Case> cases = {
        {"never handed out",
         [](FontRegistry* registry) {
             // An address the registry has never seen; the search for it finds no entry, which is
             // a different stop from the one for a count already at zero.
             static const lv_font_t stranger = {};
             font_registry_unload_font(registry, &stranger);
         },
         "mavo_crash(\"Font provided to `unload` is not loaded in this FontRegistry\")"},
        {"given back twice",
         [&](FontRegistry* registry) {
             const lv_font_t* font = font_registry_load_font(registry, path.c_str());
             font_registry_unload_font(registry, font);
             // The first unload leaves the font cached with no references, so its entry is still
             // found here and it is the count check that fires, not the search.
             font_registry_unload_font(registry, font);
         },
         "mavo_check(entry->value.references > 0)"},
        {"null path", [](FontRegistry* registry) { font_registry_load_font(registry, nullptr); },
         "mavo_check(font_path)"},
        {"null font", [](FontRegistry* registry) { font_registry_unload_font(registry, nullptr); },
         "mavo_check(font)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_TRUE(vtest::crashed_at(expect_fatal_with_registry(c.body), kSource, c.check));
    }
}

} // namespace
} // namespace font_registry_test
