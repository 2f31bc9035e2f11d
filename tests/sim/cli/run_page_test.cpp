// The run page keeps the device's and the simulator's texts as text: markup characters in them are shown,
// never taken as markup that would break the page.
#include <gtest/gtest.h>

#include <string>

#include "sim/cli/run_page.h"

namespace {

// Each text field of the summary carries its own markup, so a field written to the page without
// escaping is caught by at least one of the raw strings below.
TEST(RunPage, ShowsMarkupCharactersOfTheTextsAsText) {
    vsim::RunSummary summary;
    summary.outcome = "update failed (<b>bold</b>)";
    summary.exit_status = 1;
    summary.cause = "last error: [E][Fs] \"a & b\" </table>";
    summary.final_status = "<script>x</script>";
    summary.stages = {{1, "Loading <manifest>", 0, 1000}};
    summary.remarks = {"SD card: CMD9 <in transfer>"};
    std::string page = vsim::run_page_html(summary, {});
    // An escaped ampersand reads "&amp; b", which does not contain "& b", so that entry finds only
    // an ampersand left as it was.
    for (const char* raw : {"<b>", "</b>", "<script>", "</table></td>", "<manifest>", "& b", "<in transfer>"})
        EXPECT_EQ(page.find(raw), std::string::npos) << raw;
    // Absence alone would also hold if the page dropped the texts, so their escaped forms must be
    // found too.
    for (const char* shown :
         {"&lt;b&gt;bold&lt;/b&gt;", "&quot;a &amp; b&quot; &lt;/table&gt;", "&lt;script&gt;x&lt;/script&gt;",
          "Loading &lt;manifest&gt;", "CMD9 &lt;in transfer&gt;"})
        EXPECT_NE(page.find(shown), std::string::npos) << shown;
}

TEST(RunPage, ListsTheModelsRemarksOrSaysThereAreNone) {
    vsim::RunSummary summary;
    EXPECT_NE(vsim::run_page_html(summary, {}).find("<h2>Model remarks</h2>\n<p>None.</p>"),
              std::string::npos);
    summary.remarks = {"USART2: register +0x00 written while enabled", "SD card: illegal CMD8"};
    std::string page = vsim::run_page_html(summary, {});
    size_t first = page.find("<li>USART2: register +0x00 written while enabled</li>");
    size_t second = page.find("<li>SD card: illegal CMD8</li>");
    // Both must be found before they are compared: npos is the largest size_t, so a missing second
    // remark would still pass the order check.
    ASSERT_NE(first, std::string::npos);
    ASSERT_NE(second, std::string::npos);
    EXPECT_LT(first, second);
}

} // namespace
