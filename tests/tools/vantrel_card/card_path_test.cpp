// Card paths: which volume a path names, and how it is normalised for the FAT layer.
#include "tools/card_image/card_path.h"

#include "tools/card_image/card_error.h"

#include <gtest/gtest.h>

namespace {

using vcard::CardError;
using vcard::Volume;

// `text` is the normalised path as a user writes it; `fat_path` is the same place with the volume
// root replaced by a drive number, 0 for /bkp and 1 for /ext.
struct PathCase {
    const char* path;
    Volume volume;
    const char* text;
    const char* fat_path;
};

class CardPathCases : public testing::TestWithParam<PathCase> {};

TEST_P(CardPathCases, NamesTheVolumeAndNormalises) {
    vcard::CardPath p = vcard::parse_card_path(GetParam().path);
    EXPECT_EQ(p.volume, GetParam().volume);
    EXPECT_EQ(p.text, GetParam().text);
    EXPECT_EQ(p.fat_path(), GetParam().fat_path);
}

// Doubled and trailing slashes are dropped, but the FAT path of a root keeps its one slash:
// "/ext/" gives "/ext" and "1:/".
INSTANTIATE_TEST_SUITE_P(
    Paths, CardPathCases,
    testing::Values(PathCase{"/bkp", Volume::Backup, "/bkp", "0:/"},
                    PathCase{"/ext/", Volume::External, "/ext", "1:/"},
                    PathCase{"/ext//update/a.dfu", Volume::External, "/ext/update/a.dfu", "1:/update/a.dfu"},
                    PathCase{"/bkp/recovery/x/", Volume::Backup, "/bkp/recovery/x", "0:/recovery/x"}));

// "/bk" is a mere prefix of a root and "ext/a" lacks the leading slash, so a loose comparison in
// either direction would fail here.
TEST(CardPath, RefusesPathsOutsideTheTwoRoots) {
    // Like the device, "/extra" is not the external storage and the comparison keeps case.
    for (const char* path : {"", "/", "/extra/a", "/EXT/a", "ext/a", "/data/a", "/bk"}) {
        EXPECT_THROW(vcard::parse_card_path(path), CardError) << path;
    }
}

TEST(CardPath, ParentAndChildStayOnTheVolume) {
    vcard::CardPath p = vcard::parse_card_path("/ext/a/b");
    EXPECT_EQ(p.parent().text, "/ext/a");
    EXPECT_EQ(p.parent().parent().text, "/ext");
    EXPECT_TRUE(p.parent().parent().is_root());
    // The parent of a root is the root itself, so a loop that climbs with parent() has to stop on
    // is_root().
    EXPECT_EQ(p.parent().parent().parent().text, "/ext");
    EXPECT_EQ(p.name(), "b");
    // The root already ends in a slash, and the child must not add a second one.
    EXPECT_EQ(vcard::parse_card_path("/bkp").child("c").fat_path(), "0:/c");
}

} // namespace
