// Staging packages made by vantrel-pack: what the card holds afterwards, read back through the card library
// (the package folder, the pointer file byte for byte, the session file), re-staging, and each refusal.
#include "tools/vantrel_card/package_stage.h"

#include "tests/tools/vantrel_card/card_test_support.h"
#include "tools/vantrel_pack/package_builder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <sstream>

namespace {

namespace fs = std::filesystem;
using testing::HasSubstr;
using testing::IsEmpty;
using vcard::CardError;
using vcard::CardImage;
using vcard::POINTER_FILE;
using vcard::SESSION_FILE;

// Runs the operation and returns the text of the CardError it throws. If nothing is thrown, the
// test is marked as failed and an empty string comes back, so the caller's own comparison still
// runs. Exceptions of other types pass through.
template <typename F> std::string failure(F&& operation) {
    try {
        operation();
    } catch (const CardError& e) {
        return e.what();
    }
    ADD_FAILURE() << "the operation did not fail";
    return "";
}

std::string text_of(const std::vector<uint8_t>& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

void save_text(const fs::path& p, const std::string& text) {
    save_file(p, std::vector<uint8_t>(text.begin(), text.end()));
}

// A line of the command's report: the size right-aligned in 12 columns, then the card path.
std::string listed(uint64_t size, const std::string& path) {
    // The size may have at most 12 digits, because the padding is 12 minus its length: 3000 gets 8
    // spaces before it.
    std::string number = std::to_string(size);
    return std::string(12 - number.size(), ' ') + number + "  " + path + "\n";
}

class PackageStage : public testing::Test {
  protected:
    // The inputs differ in size as well as in pattern number, so one file copied in place of
    // another shows up in the byte comparisons.
    void SetUp() override {
        dir = card_test_dir();
        save_file(dir / "stage.bin", pattern(3000, 1));
        save_file(dir / "app.bin", pattern(40000, 2));
        save_file(dir / "radio.rps", pattern(5000, 3));
        save_file(dir / "wifi.rps", pattern(7000, 4));
        fs::create_directories(dir / "res/apps_assets/shared");
        save_file(dir / "res/apps_assets/shared/a.font", pattern(900, 5));
    }
    void TearDown() override { fs::remove_all(dir); }

    // A package folder made by vantrel-pack's builder.
    fs::path pack(const fs::path& out, const std::function<void(vpack::PackOptions&)>& adjust = {}) {
        vpack::PackOptions o;
        o.out = out;
        o.stage = dir / "stage.bin";
        o.dfu = {{dir / "app.bin", 0x08000000}};
        o.radio = dir / "radio.rps";
        o.firmware = dir / "wifi.rps";
        o.resources = dir / "res";
        o.compress = vpack::Compression::Gzip;
        // Runs after the defaults are set and before the build, so a test can change or drop what
        // it likes. The default argument is an empty function, which would throw if it were
        // called.
        if (adjust) {
            adjust(o);
        }
        // Both streams are dropped: the tests judge the folder that was built, not what the
        // builder says about it.
        std::ostringstream report, warnings;
        vpack::build_package(o, 1700000000, report, warnings);
        return out;
    }
    // Has to run before a test opens CardImage on image(). SetUp leaves it out because the tests
    // differ here: one wants the smallest card, and another creates the card through the command.
    void create_card(uint64_t mib = 300) { CardImage::create(image(), mib); }
    fs::path image() const { return dir / "card.img"; }

    // Holds the inputs, the packages and the card image, so removing it in TearDown cleans up
    // after the whole test.
    fs::path dir;
};

TEST_F(PackageStage, CopiesThePackageAndPointsTheUpdaterAtItsManifest) {
    fs::path pkg = pack(dir / "spring_update",
                        [](vpack::PackOptions& o) { o.session = R"({"do_update_917_radio_stack": false})"; });
    create_card();
    CardImage card(image());
    // With nullopt no session is given from outside, so the one packed with the package is used.
    // The folder on the card takes the last part of the host path, here spring_update.
    vcard::StagedPackage staged = vcard::stage_package(card, pkg, std::nullopt);
    EXPECT_EQ(staged.folder, "/ext/spring_update");
    EXPECT_EQ(staged.manifest, "/ext/spring_update/update.json");

    // Every file of the package, byte for byte.
    size_t host_files = 0;
    for (const fs::directory_entry& e : fs::directory_iterator(pkg)) {
        host_files++;
        EXPECT_EQ(card.read("/ext/spring_update/" + e.path().filename().string()), load_file(e.path()))
            << e.path();
    }
    // The loop shows that no host file is missing or altered on the card; the equal count shows
    // that the card's folder holds nothing beyond them.
    EXPECT_EQ(card.list("/ext/spring_update", true).size(), host_files);
    // The pointer: the manifest's full path and nothing else (the updater takes every byte as the path).
    EXPECT_EQ(text_of(card.read(POINTER_FILE)), "/ext/spring_update/update.json");
    // The package's session file is the one the updater finds.
    EXPECT_EQ(card.read(SESSION_FILE), load_file(pkg / ".update_session.json"));
    // The builder was given a space after the colon, but the file has a tab there: the JSON is
    // written out anew, so the input text would not match as it stands.
    EXPECT_THAT(text_of(card.read(SESSION_FILE)), HasSubstr("\"do_update_917_radio_stack\":\tfalse"));
    EXPECT_THAT(card.check(), IsEmpty());
}

TEST_F(PackageStage, AGivenSessionReplacesThePackagesOwn) {
    fs::path pkg =
        pack(dir / "pkg", [](vpack::PackOptions& o) { o.session = R"({"do_update_resources": false})"; });
    create_card();
    CardImage card(image());
    // The package says false for do_update_resources and the argument says true, so a result that
    // kept the package's value would fail below.
    vcard::stage_package(card, pkg,
                         std::string(R"({"do_update_u5_firmware": false, "do_update_resources": true})"));
    std::string session = text_of(card.read(SESSION_FILE));
    EXPECT_THAT(session, HasSubstr("\"do_update_u5_firmware\":\tfalse"));
    EXPECT_THAT(session, HasSubstr("\"do_update_resources\":\ttrue"));
    // The package folder keeps its own copy as it was made.
    EXPECT_EQ(card.read("/ext/pkg/.update_session.json"), load_file(pkg / ".update_session.json"));
}

TEST_F(PackageStage, SessionArgumentIsJsonTextOrAFileHoldingIt) {
    // Leading spaces must not turn JSON text into a file name, and they come back untrimmed.
    EXPECT_EQ(vcard::session_text(R"(  {"do_update_resources": false})"),
              R"(  {"do_update_resources": false})");
    save_file(dir / "session.json", {'{', '}'});
    EXPECT_EQ(vcard::session_text((dir / "session.json").string()), "{}");
    // Text that is not taken as JSON is treated as a path, so a mistyped file name ends in this
    // error and not in a JSON one.
    EXPECT_THAT(failure([&] { vcard::session_text((dir / "none.json").string()); }),
                HasSubstr("none.json: no such session file"));
}

TEST_F(PackageStage, RestagingReplacesTheFolderAndDropsAStaleSession) {
    // Both packages are folders called pkg under different parents, so both are staged to /ext/pkg
    // and the second has to replace the first.
    fs::path first = pack(dir / "one/pkg", [&](vpack::PackOptions& o) {
        // This compression gives the resources the name resources.tar.hs. The second package has
        // no resources, so the file must be gone after it.
        o.compress = vpack::Compression::Heatshrink;
        o.session = R"({"do_update_resources": false})";
    });
    save_file(first / "notes.txt", pattern(100, 6)); // a file only the first staging has
    fs::path second = pack(dir / "two/pkg", [&](vpack::PackOptions& o) {
        save_file(dir / "stage2.bin", pattern(2500, 7));
        o.stage = dir / "stage2.bin";
        o.resources.reset();
        o.compress = vpack::Compression::None;
    });
    create_card();
    {
        // The block ends this CardImage before another one is opened on the same image, so the
        // second staging starts from what the image file holds.
        CardImage card(image());
        vcard::stage_package(card, first, std::nullopt);
        ASSERT_TRUE(card.exists("/ext/pkg/resources.tar.hs"));
    }
    CardImage card(image());
    vcard::StagedPackage staged = vcard::stage_package(card, second, std::nullopt);
    // The second package has no session and none is given. Left in place, the first one's session
    // file would apply its choice to a package that never asked for it.
    EXPECT_TRUE(staged.session_removed);
    std::vector<std::string> names;
    for (const vcard::CardEntry& e : card.list("/ext/pkg", true)) {
        names.push_back(e.path);
    }
    // Compared as a whole, order included: a leftover notes.txt, stage.bin, resources.tar.hs or
    // packaged session file would each make the lists differ.
    EXPECT_EQ(names, (std::vector<std::string>{"firmware.dfu", "radio.rps", "stage2.bin", "update.json",
                                               "wifi.rps"}));
    EXPECT_EQ(card.read("/ext/pkg/update.json"), load_file(second / "update.json"));
    EXPECT_EQ(card.read("/ext/pkg/stage2.bin"), pattern(2500, 7));
    EXPECT_FALSE(card.exists(SESSION_FILE));
    EXPECT_EQ(text_of(card.read(POINTER_FILE)), "/ext/pkg/update.json");
    EXPECT_THAT(card.check(), IsEmpty());
}

TEST_F(PackageStage, AFileInThePlaceOfTheFolderIsReplaced) {
    fs::path pkg = pack(dir / "pkg");
    create_card();
    CardImage card(image());
    // Staging needs this name for a folder, so the three-byte file has to give way; reading
    // update.json beneath it proves that it did.
    card.write("/ext/pkg", std::vector<uint8_t>{1, 2, 3}, false);
    vcard::stage_package(card, pkg, std::nullopt);
    EXPECT_EQ(card.read("/ext/pkg/update.json"), load_file(pkg / "update.json"));
}

TEST_F(PackageStage, ThePointerPathMayUseEveryByteTheUpdaterReads) {
    // "/ext/" + name + "/update.json": 255 bytes fit, 256 do not.
    std::string fits(255 - 17, 'p');
    // The 17 is the 5 characters of "/ext/" plus the 12 of "/update.json". So fits has 238
    // characters and its pointer path 255, and the added q makes 256.
    std::string too_long(fits + "q");
    create_card();
    CardImage card(image());
    vcard::stage_package(card, pack(dir / fits), std::nullopt);
    EXPECT_EQ(card.read(POINTER_FILE).size(), 255u);
    EXPECT_EQ(failure([&] { vcard::stage_package(card, pack(dir / too_long), std::nullopt); }),
              "/ext/" + too_long +
                  "/update.json: path too long for the pointer file (256 bytes, the updater "
                  "reads at most 255)");
    // The length is refused before the card is changed: there is no folder for the long name, and
    // the pointer still has the 255 bytes of the first package.
    EXPECT_FALSE(card.exists("/ext/" + too_long));
    EXPECT_EQ(card.read(POINTER_FILE).size(), 255u);
}

struct RefusalCase {
    const char* name;
    std::function<void(const fs::path& pkg)> spoil; // changes the package folder
    // Passed on as the session argument; nullopt leaves the package's own session file, if it has
    // one, to be used.
    std::optional<std::string> session;
    // The full text of the error, compared for equality and not as a substring.
    const char* message; // each "PKG" stands for the package folder
};

// GoogleTest finds this by argument type and shows the case's name in its output; without it, the
// struct would be printed as raw bytes.
void PrintTo(const RefusalCase& c, std::ostream* os) {
    *os << c.name;
}

// Uses WithParamInterface and not TestWithParam, because PackageStage already derives from
// testing::Test and a second Test base would make the class ambiguous.
class PackageStageRefusals : public PackageStage, public testing::WithParamInterface<RefusalCase> {};

// Nothing on the card changes: the earlier staging stays as it was.
TEST_P(PackageStageRefusals, LeaveTheCardAsItWas) {
    fs::path pkg = pack(dir / "pkg");
    create_card();
    CardImage card(image());
    // The first staging is given a session so that the card has all three things a refusal could
    // damage: the folder, the session file and the pointer.
    vcard::stage_package(card, pkg, std::string(R"({"do_update_resources": false})"));
    std::vector<uint8_t> session = card.read(SESSION_FILE);
    std::vector<vcard::CardEntry> before = card.list("/ext", true);

    // Spoiled after the good staging and under the same folder name, so a refusal that came too
    // late would already have touched /ext/pkg.
    GetParam().spoil(pkg);
    std::string message = GetParam().message;
    // A loop, since a message may name the folder twice: ManifestNamesAMissingFile has PKG at its
    // start and again at its end.
    for (size_t at = message.find("PKG"); at != std::string::npos; at = message.find("PKG", at))
        message.replace(at, 3, pkg.string());
    EXPECT_EQ(failure([&] { vcard::stage_package(card, pkg, GetParam().session); }), message);
    // For the listing the number of entries is compared; the session file and the pointer are
    // compared by content.
    EXPECT_EQ(card.list("/ext", true).size(), before.size());
    EXPECT_EQ(card.read(SESSION_FILE), session);
    EXPECT_EQ(text_of(card.read(POINTER_FILE)), "/ext/pkg/update.json");
}

// The session is refused from either source, and the message says which: the argument's errors
// start with "--session:", those of the packaged file with its path. For the argument cases the
// package stays unspoiled, so nothing else can cause the refusal.
INSTANTIATE_TEST_SUITE_P(
    Cases, PackageStageRefusals,
    testing::Values(RefusalCase{"MissingManifest", [](const fs::path& p) { fs::remove(p / "update.json"); },
                                std::nullopt, "Manifest path 'PKG/update.json' does not exist"},
                    RefusalCase{"ManifestNamesAMissingFile",
                                [](const fs::path& p) { fs::remove(p / "firmware.dfu"); }, std::nullopt,
                                "PKG/update.json: \"updater_dfu\" names \"firmware.dfu\", which is not a "
                                "file in PKG"},
                    RefusalCase{"ManifestNamesAFolder",
                                [](const fs::path& p) {
                                    // The file has to go first, as a folder cannot be made over
                                    // it. The name then still exists, so this case fails if the
                                    // check asks for mere existence instead of a regular file.
                                    fs::remove(p / "radio.rps");
                                    fs::create_directory(p / "radio.rps");
                                },
                                std::nullopt,
                                "PKG/update.json: \"updater_sil_radio_fw\" names \"radio.rps\", which is "
                                "not a file in PKG"},
                    RefusalCase{"ManifestNotJson",
                                [](const fs::path& p) { save_text(p / "update.json", "{\"version\": 1,"); },
                                std::nullopt, "PKG/update.json: not a JSON object"},
                    RefusalCase{"NoFolder", [](const fs::path& p) { fs::remove_all(p); }, std::nullopt,
                                "PKG: no such folder"},
                    RefusalCase{"SymbolicLink",
                                [](const fs::path& p) { fs::create_symlink("update.json", p / "link"); },
                                std::nullopt, "PKG/link: not a regular file or folder"},
                    RefusalCase{"SessionNotAnObject", [](const fs::path&) {}, std::string("[true]"),
                                "--session: not a JSON object: [true]"},
                    RefusalCase{"SessionValueNotBoolean", [](const fs::path&) {},
                                std::string(R"({"do_update_resources": 0})"),
                                "--session: \"do_update_resources\" must be true or false"},
                    RefusalCase{"PackagedSessionBroken",
                                [](const fs::path& p) { save_file(p / ".update_session.json", {'{'}); },
                                std::nullopt, "PKG/.update_session.json: not a JSON object: {"}),
    [](const testing::TestParamInfo<RefusalCase>& info) { return std::string(info.param.name); });

TEST_F(PackageStage, ACardTooFullForThePackageKeepsNoHalfOfIt) {
    // The smallest card: about 1 MiB of user volume.
    create_card(CardImage::minimum_size_mib());
    CardImage card(image());
    vcard::stage_package(card, pack(dir / "small"), std::nullopt);
    // Staged second so that the pointer names big, the folder that the failing staging below is
    // going to replace.
    vcard::stage_package(card, pack(dir / "big"), std::nullopt);
    ASSERT_EQ(text_of(card.read(POINTER_FILE)), "/ext/big/update.json");

    // 1536 KiB is 1.5 MiB, more than the whole user volume, so removing the old /ext/big cannot
    // make room for it.
    save_file(dir / "large.bin", pattern(1536 * 1024, 8));
    // The parent folder differs but the last part is big again, so this package goes to the same
    // /ext/big as the one already there.
    fs::path big = pack(dir / "again/big", [&](vpack::PackOptions& o) {
        o.dfu = {{dir / "large.bin", 0x08000000}};
    });
    std::string message = failure([&] { vcard::stage_package(card, big, std::nullopt); });
    EXPECT_THAT(message, HasSubstr("volume full"));
    // The earlier big package is lost as well: its folder was being replaced when the space ran
    // out, and a half-written one must not stay behind.
    EXPECT_THAT(message, HasSubstr("(nothing staged: /ext/big removed)"));
    EXPECT_FALSE(card.exists("/ext/big"));
    // The pointer named the folder that is gone; the other package stays.
    EXPECT_FALSE(card.exists(POINTER_FILE));
    EXPECT_EQ(card.read("/ext/small/update.json"), load_file(dir / "small/update.json"));

    // Now the pointer names small, which the next failure does not touch. So this time the pointer
    // has to survive, where the first failure took it away together with big.
    vcard::stage_package(card, dir / "small", std::nullopt);
    std::string again = failure([&] { vcard::stage_package(card, big, std::nullopt); });
    EXPECT_THAT(again, HasSubstr("volume full"));
    EXPECT_EQ(text_of(card.read(POINTER_FILE)), "/ext/small/update.json");
    EXPECT_THAT(card.check(), IsEmpty());
}

// The command as a user runs it.
TEST_F(PackageStage, CommandPrintsWhatItWroteAndReadsASessionFile) {
    // With these inputs dropped, the package is just stage.bin and update.json, which keeps the
    // expected report short enough to spell out in full.
    fs::path pkg = pack(dir / "pkg", [](vpack::PackOptions& o) {
        o.dfu.clear();
        o.radio.reset();
        o.firmware.reset();
        o.resources.reset();
    });
    save_text(dir / "session.json", R"({"do_update_resources":false})");
    ASSERT_EQ(run_card({"create", image().string(), "--size", "300"}).code, 0);
    // The slash after the folder must not cost it its name: "pkg/" is still staged as /ext/pkg.
    CardRun r = run_card(
        {"stage", image().string(), pkg.string() + "/", "--session", (dir / "session.json").string()});
    ASSERT_EQ(r.code, 0) << r.err;
    // The file's compact JSON is written out with line breaks and tabs and ends in a newline. The
    // report gives the size of this form, 34 bytes, not that of the file passed in.
    std::string session = "{\n\t\"do_update_resources\":\tfalse\n}\n";
    // The order is part of the check: the package's files first, then the session file, and the
    // pointer last.
    EXPECT_EQ(r.out, listed(3000, "/ext/pkg/stage.bin") +
                         listed(fs::file_size(pkg / "update.json"), "/ext/pkg/update.json") +
                         listed(session.size(), "/ext/.update_session.json") +
                         "Saving '/ext/pkg/update.json' to pointer file\n");
    // Without OUT, get sends the file to standard output, so the captured text can be compared
    // with the file's content directly.
    EXPECT_EQ(run_card({"get", image().string(), SESSION_FILE}).out, session);
    EXPECT_EQ(run_card({"get", image().string(), POINTER_FILE}).out, "/ext/pkg/update.json");

    // The scratch folder itself exists but has no update.json. Such a failed staging exits with 1,
    // while a command line that cannot be parsed, as in the next run, exits with 64.
    CardRun missing = run_card({"stage", image().string(), dir.string()});
    EXPECT_EQ(missing.code, 1);
    EXPECT_EQ(missing.err,
              "vantrel-card: Manifest path '" + (dir / "update.json").string() + "' does not exist\n");
    CardRun usage = run_card({"stage", image().string(), pkg.string(), "--session"});
    EXPECT_EQ(usage.code, 64);
    EXPECT_THAT(usage.err, HasSubstr("--session needs a JSON object"));
}

} // namespace
