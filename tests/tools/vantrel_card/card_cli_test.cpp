// vantrel-card as a user runs it: one card made and changed through the commands, what they
// print, and the exit status and message of each kind of failure.
#include "tests/tools/vantrel_card/card_test_support.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;
using testing::HasSubstr;

// One 300 MiB card is made for the whole suite, so what a test leaves on it is seen by the tests
// after it. The folder is held by pointer so that it is created and deleted with the suite, not at
// program start and exit.
class CardCli : public testing::Test {
  protected:
    static void SetUpTestSuite() {
        dir_ = new fs::path(card_test_dir());
        CardRun r = run_card({"create", image(), "--size", "300"});
        ASSERT_EQ(r.code, 0) << r.err;
    }
    static void TearDownTestSuite() {
        fs::remove_all(*dir_);
        delete dir_;
    }
    static std::string image() { return (*dir_ / "card.img").string(); }
    static fs::path local(const std::string& name) { return *dir_ / name; }

  private:
    static fs::path* dir_;
};

fs::path* CardCli::dir_ = nullptr;

TEST_F(CardCli, PutListGetRemoveRoundTrip) {
    // 123457 is 241 sectors of 512 bytes plus 65 bytes, so the last sector is partly filled and a
    // size rounded to sectors would show.
    save_file(local("fw.bin"), pattern(123457, 1));
    save_file(local("empty"), {});
    // The put below has no -p, so its parent folder must exist first. The second put uses -p and
    // makes "res" itself.
    ASSERT_EQ(run_card({"mkdir", image(), "/ext/update"}).code, 0);
    CardRun put = run_card({"put", image(), local("fw.bin"), "/ext/update/fw.bin"});
    ASSERT_EQ(put.code, 0) << put.err;
    // A successful put prints nothing on either stream.
    EXPECT_EQ(put.out + put.err, "");
    ASSERT_EQ(run_card({"put", "-p", image(), local("empty"), "/ext/update/res/empty.txt"}).code, 0);

    CardRun ls = run_card({"ls", image(), "/ext/update"});
    EXPECT_EQ(ls.code, 0);
    // The size column is 12 wide and followed by two spaces; a folder has "-" for its size and a
    // slash after its name. Without -r the contents of "res" stay out.
    EXPECT_EQ(ls.out, "      123457  fw.bin\n"
                      "           -  res/\n");
    CardRun tree = run_card({"ls", "-r", image(), "/ext/update"});
    EXPECT_EQ(tree.out, "      123457  fw.bin\n"
                        "           -  res/\n"
                        "           0  res/empty.txt\n");
    // Listing a file gives one line with its bare name, not its card path.
    EXPECT_EQ(run_card({"ls", image(), "/ext/update/fw.bin"}).out, "      123457  fw.bin\n");

    // With no OUT argument the file goes to standard output, and it must arrive byte for byte with
    // no text added.
    CardRun to_stdout = run_card({"get", image(), "/ext/update/fw.bin"});
    EXPECT_EQ(to_stdout.code, 0);
    std::vector<uint8_t> expected = pattern(123457, 1);
    EXPECT_EQ(to_stdout.out, std::string(expected.begin(), expected.end()));
    ASSERT_EQ(run_card({"get", image(), "/ext/update/fw.bin", local("back.bin")}).code, 0);
    EXPECT_EQ(load_file(local("back.bin")), expected);
    // A failed get leaves OUT as it was.
    CardRun failed = run_card({"get", image(), "/ext/update/none", local("back.bin")});
    EXPECT_EQ(failed.code, 1);
    EXPECT_EQ(load_file(local("back.bin")), expected);
    // The failure must not leave a partial file beside OUT either.
    EXPECT_FALSE(fs::exists(local("back.bin.vantrel-card-partial")));

    // "res" still holds empty.txt, so rm without -r refuses it; with -r the whole tree goes.
    EXPECT_EQ(run_card({"rm", image(), "/ext/update/res"}).code, 1);
    ASSERT_EQ(run_card({"rm", "-r", image(), "/ext/update"}).code, 0);
    // An empty /ext holds only while the other tests on this card clean up after themselves, which
    // is why the folder copy test ends its work by removing /ext/deep.
    EXPECT_EQ(run_card({"ls", image(), "/ext"}).out, "");

    CardRun fsck = run_card({"fsck", image()});
    EXPECT_EQ(fsck.code, 0) << fsck.out << fsck.err;
    // 526336 is 2048 sectors before the first partition plus 524288 sectors (256 MiB) of backup
    // partition.
    EXPECT_THAT(fsck.out, HasSubstr("/ext: exFAT, label \"Vantrel SD\", partition 2 from sector 526336"));
    EXPECT_THAT(fsck.out, HasSubstr(image() + ": clean"));
}

struct ErrorCase {
    const char* name;
    std::vector<std::string> arguments; // "IMG" and "DIR/" stand for the card and the scratch folder
    // May begin with "IMG:" or "DIR/", which the test replaces with the real paths before
    // comparing.
    const char* message;
};

// GoogleTest finds this by argument-dependent lookup and prints the case name in failures instead
// of the bytes of the struct.
void PrintTo(const ErrorCase& c, std::ostream* os) {
    *os << c.name;
}

// Deriving from CardCli reuses its suite set-up, but this is a suite of its own, so it gets a
// fresh card and scratch folder after or before those of CardCli.
class CardCliErrors : public CardCli, public testing::WithParamInterface<ErrorCase> {};

TEST_P(CardCliErrors, ExitWithStatusOneAndSayWhy) {
    // Prepared again for each case, so that any case can run alone. Repeating it is harmless: put
    // replaces the file, and mkdir -p accepts a folder that exists.
    save_file(local("file.txt"), pattern(10, 2));
    run_card({"put", image(), local("file.txt"), "/ext/file.txt"});
    run_card({"mkdir", "-p", image(), "/ext/full/sub"});
    std::vector<std::string> args;
    for (const std::string& a : GetParam().arguments) {
        // "IMG" must match the whole argument, while "DIR/" is a prefix: "DIR/file.txt" becomes
        // "file.txt" in the scratch folder. Card paths, commands and options pass through
        // unchanged.
        args.push_back(a == "IMG" ? image() : a.rfind("DIR/", 0) == 0 ? local(a.substr(4)).string() : a);
    }
    CardRun r = run_card(args);
    EXPECT_EQ(r.code, 1);
    std::string message = GetParam().message;
    // Dropping three characters keeps the colon, so "IMG: exists" becomes the image path followed
    // by ": exists".
    if (message.rfind("IMG:", 0) == 0) {
        message = image() + message.substr(3);
    } else if (message.rfind("DIR/", 0) == 0) {
        // Only the part up to the colon is a path. In "DIR/absent.bin: no such file" the colon is
        // at 14, so 14 - 4 = 10 characters, "absent.bin", are made local and the rest is appended
        // as it is.
        size_t colon = message.find(':');
        message = local(message.substr(4, colon - 4)).string() + message.substr(colon);
    }
    // The whole of standard error is compared, so an extra line or a second message fails the
    // case.
    EXPECT_EQ(r.err, "vantrel-card: " + message + "\n");
}

// Each message names the path as the user gave it, followed by the reason. Where another path is
// at fault, such as a missing parent or a file used as a folder, the reason names that one too.
INSTANTIATE_TEST_SUITE_P(
    Cases, CardCliErrors,
    testing::Values(
        ErrorCase{"GetMissingFile",
                  {"get", "IMG", "/ext/missing.txt"},
                  "/ext/missing.txt: no such file or directory"},
        ErrorCase{"GetFolder", {"get", "IMG", "/ext/full"}, "/ext/full: is a directory"},
        ErrorCase{"ListThroughFile",
                  {"ls", "IMG", "/ext/file.txt/x"},
                  "/ext/file.txt/x: /ext/file.txt is not a directory"},
        ErrorCase{"ListOutsideTheRoots",
                  {"ls", "IMG", "/data/x"},
                  "/data/x: not a card path (paths begin with /bkp or /ext)"},
        ErrorCase{"PutWithoutParent",
                  {"put", "IMG", "DIR/file.txt", "/ext/new/file.txt"},
                  "/ext/new/file.txt: parent folder /ext/new does not exist"},
        ErrorCase{"PutMissingLocalFile",
                  {"put", "IMG", "DIR/absent.bin", "/ext/a.bin"},
                  "DIR/absent.bin: no such file"},
        ErrorCase{"RemoveFullFolder", {"rm", "IMG", "/ext/full"}, "/ext/full: directory not empty"},
        ErrorCase{"MkdirExisting", {"mkdir", "IMG", "/ext/full"}, "/ext/full: already exists"},
        ErrorCase{"MissingImage", {"ls", "DIR/none.img", "/ext"}, "DIR/none.img: no such file"},
        ErrorCase{"CreateOverAnImage",
                  {"create", "IMG", "--size", "300"},
                  "IMG: exists (give --force to replace it)"},
        ErrorCase{
            "CreateTooSmall",
            {"create", "DIR/small.img", "--size", "100"},
            "DIR/small.img: image too small: 100 MiB, a card needs at least 258 MiB (1 MiB table, 256 MiB "
            "backup partition, user partition)"}),
    [](const testing::TestParamInfo<ErrorCase>& info) { return std::string(info.param.name); });

// A tree with nested folders, an empty folder and an empty file goes onto the card and back unchanged.
TEST_F(CardCli, FoldersAreCopiedBothWaysWithRecursive) {
    fs::create_directories(local("tree/fonts/empty"));
    save_file(local("tree/readme.txt"), pattern(5000, 4));
    save_file(local("tree/fonts/a.font"), pattern(70000, 5));
    save_file(local("tree/fonts/none.bin"), {});
    // Without -r a folder is refused, and the message points to the option.
    CardRun directory = run_card({"put", image(), local("tree"), "/ext/tree"});
    EXPECT_EQ(directory.code, 1);
    EXPECT_THAT(directory.err, HasSubstr("is a directory (put -r copies a folder)"));

    // -r copies the tree and -p makes the missing parent /ext/deep; neither does the work of the
    // other, as the last put of this test shows.
    CardRun put = run_card({"put", "-r", "-p", image(), local("tree"), "/ext/deep/tree"});
    ASSERT_EQ(put.code, 0) << put.err;
    EXPECT_EQ(run_card({"ls", "-r", image(), "/ext/deep/tree"}).out, "           -  fonts/\n"
                                                                     "       70000  fonts/a.font\n"
                                                                     "           -  fonts/empty/\n"
                                                                     "           0  fonts/none.bin\n"
                                                                     "        5000  readme.txt\n");
    // Into a folder that exists: same names replaced, others kept.
    fs::create_directories(local("more"));
    // The new readme.txt has 10 bytes against the 5000 on the card, and "more" holds nothing else.
    // Reading back the short file together with a.font shows a merge, not a replaced folder.
    save_file(local("more/readme.txt"), pattern(10, 6));
    ASSERT_EQ(run_card({"put", "-r", image(), local("more"), "/ext/deep/tree"}).code, 0);

    CardRun get = run_card({"get", "-r", image(), "/ext/deep/tree", local("back")});
    ASSERT_EQ(get.code, 0) << get.err;
    EXPECT_EQ(load_file(local("back/readme.txt")), pattern(10, 6));
    EXPECT_EQ(load_file(local("back/fonts/a.font")), pattern(70000, 5));
    // For a regular file, is_empty means a size of zero; it throws if the file is missing.
    EXPECT_TRUE(fs::is_empty(local("back/fonts/none.bin")));
    EXPECT_TRUE(fs::is_directory(local("back/fonts/empty")));
    // Leaves /ext as it was, since the card is shared with the other tests of the suite.
    ASSERT_EQ(run_card({"rm", "-r", image(), "/ext/deep"}).code, 0);

    // -r alone doesn't make /ext/none.
    CardRun no_parent = run_card({"put", "-r", image(), local("tree"), "/ext/none/tree"});
    EXPECT_EQ(no_parent.code, 1);
    EXPECT_THAT(no_parent.err, HasSubstr("/ext/none/tree: parent folder /ext/none does not exist"));
}

// A file in the way is kept unless --force says to replace it with a new card.
TEST_F(CardCli, CreateReplacesAFileOnlyWhenForced) {
    save_file(local("notes.img"), pattern(100, 3));
    CardRun refused = run_card({"create", local("notes.img"), "--size", "300"});
    EXPECT_EQ(refused.code, 1);
    // The refusal must come before the file is opened for writing, or its 100 bytes would be lost.
    EXPECT_EQ(load_file(local("notes.img")), pattern(100, 3));
    CardRun forced = run_card({"create", "--force", local("notes.img"), "--size", "300"});
    ASSERT_EQ(forced.code, 0) << forced.err;
    // 300u << 20 is 314572800 bytes, the full card size, although the file held 100 bytes before.
    // The listing after it shows that the new card can be opened.
    EXPECT_EQ(fs::file_size(local("notes.img")), 300u << 20);
    EXPECT_EQ(run_card({"ls", local("notes.img"), "/ext"}).code, 0);
}

// 64 is the conventional EX_USAGE status, kept apart from the 1 of a failed operation. Usage
// errors go to standard error, while help that was asked for goes to standard output.
TEST_F(CardCli, UsageErrorsExitWith64AndHelpWithZero) {
    CardRun none = run_card({});
    EXPECT_EQ(none.code, 64);
    EXPECT_THAT(none.err, HasSubstr("usage: vantrel-card"));
    // The PATH argument is missing, so the usage line of ls itself is expected and not just the
    // general one.
    CardRun bad = run_card({"ls", image()});
    EXPECT_EQ(bad.code, 64);
    EXPECT_THAT(bad.err, HasSubstr("usage: vantrel-card ls [-r] IMG PATH"));
    CardRun help = run_card({"--help"});
    EXPECT_EQ(help.code, 0);
    EXPECT_THAT(help.out, HasSubstr("fsck IMG"));
    EXPECT_EQ(help.err, "");
}

} // namespace
