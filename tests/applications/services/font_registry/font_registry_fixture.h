#pragma once
// Font registry tests in the booted image with a card: fonts made by lv_font_conv (the npm peer that
// scripts/setup.sh installs) put on the card, read through the toolkit's storage driver.

#include "applications/services/font_registry/font_registry.h"
#include "tests/lib/toolbox/support/card_test.h"

#include <string>
#include <vector>

namespace font_registry_test {

const std::string kFonts = "/ext/apps_assets/shared/fonts/";

// An uncompressed binary font of DejaVu's printable ASCII; c_source gives lv_font_conv's C source of the
// same font instead.
std::vector<uint8_t> lv_font_conv_font(const std::string& ttf, int size, int bpp, bool c_source = false);

class FontRegistryTest : public toolbox_test::CardTest {
  protected:
    // Runs body with the toolkit's storage driver registered and the registry the start-up hook published.
    void run_with_registry(const std::function<void(FontRegistry*)>& body);
    vstm32::RunResult expect_fatal_with_registry(const std::function<void(FontRegistry*)>& body);
};

} // namespace font_registry_test
