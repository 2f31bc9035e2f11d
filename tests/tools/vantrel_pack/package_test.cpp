// vantrel-pack as a whole: the package folder, its manifest and session file, the resources archive with its
// Manifest and compressed forms, and the errors that stop a build before anything is written.

#include "tools/vantrel_pack/dfuse_writer.h"
#include "tools/vantrel_pack/md5.h"
#include "tests/platform/heatshrink/heatshrink_stream_decode.h"
#include "tests/platform/microtar/memory_source.h"
#include "tests/platform/microtar/tar_walk.h"
#include "tests/tools/vantrel_pack/pack_test_support.h"

#include <cjson/cJSON.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include <functional>
#include <memory>

namespace fs = std::filesystem;

namespace vpack::test {
namespace {

using JsonTree = std::unique_ptr<cJSON, decltype(&cJSON_Delete)>;

// The tree is freed when the pointer goes out of scope. cJSON returns null for text it can't
// parse, so a caller should assert the pointer before it follows it.
JsonTree parse_json(const fs::path& file) {
    std::string text = load_text(file);
    return JsonTree(cJSON_Parse(text.c_str()), &cJSON_Delete);
}

uint32_t zlib_crc32(const std::vector<uint8_t>& data) {
    return static_cast<uint32_t>(::crc32(0, data.data(), static_cast<uInt>(data.size())));
}

// This uses the tool's own Md5, so a match shows that the right bytes were hashed, not that the
// algorithm is right; the MD5 tests and the md5sum comparison cover that.
std::string md5_of_file(const fs::path& file) {
    Md5 md5;
    md5.update(load_file(file));
    return md5_hex(md5.finish());
}

// Reader and source are locals, so the walk has to be complete before this returns.
vantrel::test::TarWalk walk_archive(const std::vector<uint8_t>& archive) {
    vantrel::test::MemorySource source(archive);
    mtar_t reader;
    mtar_init(&reader, &vantrel::test::MemorySource::OPS, &source);
    return vantrel::test::tar_walk(&reader);
}

// Window bits of 15 + 16 make zlib expect a gzip header and trailer. The output buffer is fixed at
// 1 MiB and the data is decoded in one call: an archive that grew past that size would not reach
// Z_STREAM_END, and the check would fail.
std::vector<uint8_t> gunzip(const std::vector<uint8_t>& data) {
    z_stream stream{};
    EXPECT_EQ(inflateInit2(&stream, 15 + 16), Z_OK);
    std::vector<uint8_t> out(1 << 20);
    // zlib declares the input pointer without const but doesn't write through it.
    stream.next_in = const_cast<Bytef*>(data.data());
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = out.data();
    stream.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(inflate(&stream, Z_FINISH), Z_STREAM_END);
    // Cuts the buffer to the bytes really produced, so that it can be compared with the archive.
    // This must come before inflateEnd only in so far as total_out is read from the stream.
    out.resize(stream.total_out);
    inflateEnd(&stream);
    return out;
}

// SetUp writes the inputs but builds nothing: each case runs the tool itself, since many of them
// are about how it refuses to build.
class PackageTest : public testing::Test {
  protected:
    void SetUp() override {
        dir_ = pack_test_dir();
        inputs_ = make_pack_inputs(dir_);
    }

    // Kept when a case failed, for a look.
    void TearDown() override {
        if (!HasFailure()) {
            fs::remove_all(dir_);
        }
    }

    // The extra words are added to a full set of arguments. --dfu may be repeated that way, but a
    // second --stage would be a usage error, so the cases that need their own stage or target call
    // run_pack directly.
    CommandRun pack(std::vector<std::string> extra) {
        std::vector<std::string> arguments = inputs_.arguments;
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        return run_pack(arguments, dir_);
    }

    fs::path dir_;
    PackInputs inputs_;
};

TEST_F(PackageTest, ManifestNamesEveryPartAndCarriesTheStageCrc) {
    CommandRun run = pack({"--out", "pkg"});
    ASSERT_EQ(run.code, 0) << run.err;
    // A package without doubtful images must not print any warning either.
    EXPECT_EQ(run.err, "");
    JsonTree manifest = parse_json(dir_ / "pkg/update.json");
    ASSERT_TRUE(manifest);
    // One row for each key of the manifest. A row whose text is nullptr is compared as a number,
    // the others as strings. The expected CRC is worked out from the input file, not from the copy
    // in the package.
    const struct {
        const char* key;
        double number;    // for numbers
        const char* text; // for strings; nullptr for numbers
    } keys[] = {
        {"version", 1, nullptr},
        {"target", 7, nullptr},
        {"updater_stage_crc32", double(zlib_crc32(load_file(dir_ / "stage.bin"))), nullptr},
        {"updater_stage", 0, "stage.bin"},
        {"updater_resources", 0, "resources.tar"},
        {"updater_sil_fw", 0, "app.rps"},
        {"updater_sil_radio_fw", 0, "radio.rps"},
        {"updater_dfu", 0, "firmware.dfu"},
        {"update_name", 0, "Demo"},
        {"security_flags", 0, nullptr},
    };
    int count = 0;
    for (const cJSON* item = manifest->child; item; item = item->next) {
        ++count;
    }
    // Equals the number of rows above, so a key added to the manifest without a row here fails the
    // test.
    EXPECT_EQ(count, 10);
    for (const auto& k : keys) {
        const cJSON* item = cJSON_GetObjectItem(manifest.get(), k.key);
        ASSERT_NE(item, nullptr) << k.key;
        if (k.text) {
            ASSERT_TRUE(cJSON_IsString(item)) << k.key;
            EXPECT_STREQ(item->valuestring, k.text) << k.key;
            // The name is the one string that isn't a file in the package; each other string must
            // name a file that exists there.
            if (std::string(k.key) != "update_name") {
                EXPECT_TRUE(fs::is_regular_file(dir_ / "pkg" / k.text)) << k.text;
            }
        } else {
            ASSERT_TRUE(cJSON_IsNumber(item)) << k.key;
            EXPECT_EQ(item->valuedouble, k.number) << k.key;
        }
    }
    // The co-processor images and the stage are copied as they are.
    for (const char* name : {"stage.bin", "radio.rps", "app.rps"}) {
        EXPECT_EQ(load_file(dir_ / "pkg" / name), load_file(dir_ / name)) << name;
    }
    std::vector<uint8_t> dfu = load_file(dir_ / "pkg/firmware.dfu");
    // The prefix of 11, the target prefix of 274, two elements with 8-byte headers and the suffix
    // of 16 make 20417 bytes.
    EXPECT_EQ(dfu.size(), 11u + 274 + 8 + 20000 + 8 + 100 + 16);
    // All ones is the right result for an intact file, because the stored CRC lacks its final
    // inversion.
    EXPECT_EQ(zlib_crc32(dfu), 0xFFFFFFFFu);
    // The session file is written only on request; no --session was given.
    EXPECT_FALSE(fs::exists(dir_ / "pkg/.update_session.json"));
}

// The order is fixed: the Manifest, then each folder before what it holds, with the names inside a
// folder sorted, so "empty.bin" comes before "logo.bin" although the inputs were written the other
// way round.
TEST_F(PackageTest, ArchiveHoldsTheManifestFirstThenTheTreeInOrder) {
    ASSERT_EQ(pack({"--out", "pkg"}).code, 0);
    vantrel::test::TarWalk walk = walk_archive(load_file(dir_ / "pkg/resources.tar"));
    // The walk has to stop at the archive's closing null record; another code would mean a damaged
    // or cut archive.
    EXPECT_EQ(walk.end, MTAR_ENULLRECORD);
    std::vector<std::string> names;
    for (const vantrel::test::TarEntry& e : walk.entries) {
        names.push_back(e.name);
        EXPECT_EQ(e.mtime, PACK_TEST_TIMESTAMP) << e.name;
        // The Manifest is made by the tool and has no counterpart in res, so its content is
        // compared separately below.
        if (e.type == MTAR_TREG && e.name != "Manifest") {
            EXPECT_EQ(e.data, load_file(dir_ / "res" / e.name)) << e.name;
        }
    }
    const std::vector<std::string> expected_names = {
        "Manifest",
        "apps_assets/",
        "apps_assets/shared/",
        "apps_assets/shared/fonts/",
        "apps_assets/shared/fonts/a.font",
        "apps_assets/shared/images/",
        "apps_assets/shared/images/empty.bin",
        "apps_assets/shared/images/logo.bin",
        "empty folder/",
        "readme.txt",
    };
    EXPECT_EQ(names, expected_names);

    std::string manifest(walk.entries[0].data.begin(), walk.entries[0].data.end());
    const fs::path res = dir_ / "res";
    // The Manifest lists the same tree in the same order as the archive, but without the slash
    // after folder names and without a line for itself. The T line carries the timestamp that
    // run_pack sets.
    std::string expected =
        "V:1\nT:1700000000\nD:apps_assets\nD:apps_assets/shared\nD:apps_assets/shared/fonts\n";
    expected += "F:" + md5_of_file(res / "apps_assets/shared/fonts/a.font") +
                ":1234:apps_assets/shared/fonts/a.font\n";
    expected += "D:apps_assets/shared/images\n";
    // The digest of no bytes at all, written out because the file is empty; its size is 0.
    expected += "F:d41d8cd98f00b204e9800998ecf8427e:0:apps_assets/shared/images/empty.bin\n";
    expected += "F:" + md5_of_file(res / "apps_assets/shared/images/logo.bin") +
                ":4096:apps_assets/shared/images/logo.bin\n";
    expected += "D:empty folder\n";
    expected += "F:" + md5_of_file(res / "readme.txt") + ":10000:readme.txt\n";
    EXPECT_EQ(manifest, expected);
}

// Each compressed form is written beside the plain archive, so the two runs can first be compared
// through resources.tar and each form then decoded against it.
TEST_F(PackageTest, CompressedFormsDecodeToThePlainArchive) {
    ASSERT_EQ(pack({"--out", "gz", "--compress", "gzip"}).code, 0);
    ASSERT_EQ(pack({"--out", "hs", "--compress", "heatshrink"}).code, 0);
    std::vector<uint8_t> tar = load_file(dir_ / "gz/resources.tar");
    EXPECT_EQ(load_file(dir_ / "hs/resources.tar"), tar);

    std::vector<uint8_t> gz = load_file(dir_ / "gz/resources.tar.gz");
    ASSERT_GE(gz.size(), 3u);
    // The first two bytes mark a gzip file, and 8 is its number for the deflate method.
    EXPECT_EQ(std::vector<uint8_t>(gz.begin(), gz.begin() + 3), (std::vector<uint8_t>{0x1F, 0x8B, 0x08}));
    EXPECT_EQ(gunzip(gz), tar);

    std::vector<uint8_t> hs = load_file(dir_ / "hs/resources.tar.hs");
    // The header takes 7 bytes: the mark is at 0, the window size at 5 and the lookahead size at
    // 6. The decoder gets the sizes read from the file, so a header that disagreed with the data
    // would show up in the decoded bytes.
    ASSERT_GE(hs.size(), 7u);
    EXPECT_EQ(std::string(hs.begin(), hs.begin() + 4), "HSDS");
    int window = hs[5];
    int lookahead = hs[6];
    EXPECT_EQ(window, 11);
    EXPECT_EQ(lookahead, 4);
    std::vector<uint8_t> decoded = vantrel::test::heatshrink_stream_decode(
        std::span(hs).subspan(7), window, lookahead, {.input_buffer = 16384, .sink = 16384, .poll = 4096});
    EXPECT_EQ(decoded, tar);

    // The manifest still names the plain archive, which the updater's resources stage reads.
    EXPECT_STREQ(
        cJSON_GetObjectItem(parse_json(dir_ / "hs/update.json").get(), "updater_resources")->valuestring,
        "resources.tar");
}

// Both runs get the same date from run_pack. Anything that varied from run to run, such as the
// current time in a tar or gzip header, would break the comparison.
TEST_F(PackageTest, SameInputsGiveTheSameBytes) {
    ASSERT_EQ(pack({"--out", "one", "--compress", "gzip"}).code, 0);
    ASSERT_EQ(pack({"--out", "two", "--compress", "gzip"}).code, 0);
    for (const char* name : {"update.json", "firmware.dfu", "resources.tar", "resources.tar.gz"}) {
        EXPECT_EQ(load_file(dir_ / "one" / name), load_file(dir_ / "two" / name)) << name;
    }
}

TEST_F(PackageTest, StageOnlyPackageLeavesTheOtherPartsEmpty) {
    // Called directly, because pack() would add the images and resources this package must not
    // have.
    CommandRun run = run_pack({"--out", "pkg", "--stage", "stage.bin", "--target", "3"}, dir_);
    ASSERT_EQ(run.code, 0) << run.err;
    std::vector<std::string> files;
    for (const fs::directory_entry& e : fs::directory_iterator(dir_ / "pkg")) {
        files.push_back(e.path().filename().string());
    }
    // A directory is iterated in no specified order.
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (std::vector<std::string>{"stage.bin", "update.json"}));
    JsonTree manifest = parse_json(dir_ / "pkg/update.json");
    // The keys of absent parts stay in the manifest with an empty string; they are not left out.
    for (const char* key :
         {"updater_resources", "updater_sil_fw", "updater_sil_radio_fw", "updater_dfu", "update_name"}) {
        const cJSON* item = cJSON_GetObjectItem(manifest.get(), key);
        ASSERT_TRUE(cJSON_IsString(item)) << key;
        EXPECT_STREQ(item->valuestring, "") << key;
    }
    EXPECT_EQ(cJSON_GetObjectItem(manifest.get(), "target")->valueint, 3);
}

TEST_F(PackageTest, SessionFileBesideTheManifest) {
    // A raw string, so the JSON's quotes need no escapes. The two keys have opposite values, which
    // shows that each is carried over and not just set to a default.
    CommandRun run = pack(
        {"--out", "pkg", "--session", R"({"do_update_resources": false, "do_update_u5_firmware": true})"});
    ASSERT_EQ(run.code, 0) << run.err;
    JsonTree session = parse_json(dir_ / "pkg/.update_session.json");
    ASSERT_TRUE(session);
    EXPECT_TRUE(cJSON_IsFalse(cJSON_GetObjectItem(session.get(), "do_update_resources")));
    EXPECT_TRUE(cJSON_IsTrue(cJSON_GetObjectItem(session.get(), "do_update_u5_firmware")));
}

// The updater skips an element unless its start and end address both lie in the flash.
TEST_F(PackageTest, ImageTheUpdaterSkipsIsWarnedAbout) {
    // The sizes place the ends: 64 bytes are 0x40, so an image at 0x0BFA0000 ends at 0x0BFA0040. A
    // page of 8192 bytes at 0x083FE000 ends exactly at 0x08400000, and one byte more ends at
    // 0x08400001.
    save_file(dir_ / "otp.bin", pattern(64, 8));
    save_file(dir_ / "page.bin", pattern(8192, 8));
    save_file(dir_ / "page_and_a_byte.bin", pattern(8193, 8));
    const struct {
        const char* dfu;
        const char* warning;
    } cases[] = {
        {"otp.bin@0x0BFA0000", "otp.bin (0x0BFA0000..0x0BFA0040) lies outside the internal flash"},
        {"otp.bin@0x07FFE000", "otp.bin (0x07FFE000..0x07FFE040) lies outside the internal flash"},
        {"page_and_a_byte.bin@0x083FE000",
         "page_and_a_byte.bin (0x083FE000..0x08400001) is not wholly inside the internal flash"},
        // Its end address is the flash's end, which the updater's check counts as outside.
        {"page.bin@0x083FE000", "page.bin (0x083FE000..0x08400000) is not wholly inside the internal flash"},
    };
    for (const auto& c : cases) {
        // The package of the previous round has to go, since the tool refuses a folder that isn't
        // empty.
        fs::remove_all(dir_ / "pkg");
        CommandRun run = pack({"--out", "pkg", "--dfu", c.dfu});
        // Only a warning: the package is still built and the exit code stays 0. The image is added
        // to the two from the common inputs, which lie elsewhere.
        EXPECT_EQ(run.code, 0) << run.err;
        EXPECT_NE(run.err.find(std::string("vantrel-pack: warning: ") + c.warning +
                               " (0x08000000..0x08400000): the updater skips it\n"),
                  std::string::npos)
            << run.err;
    }
}

// Files of an earlier package would be staged with the new one.
TEST_F(PackageTest, OutFolderIsEmptyOrAnEarlierPackageClearedByForce) {
    // Built with gzip so that the folder holds a file the later runs don't write. Whether
    // resources.tar.gz is still there then tells a cleared folder from one merely written over.
    ASSERT_EQ(pack({"--out", "pkg", "--compress", "gzip"}).code, 0);
    CommandRun again = pack({"--out", "pkg"});
    EXPECT_EQ(again.code, 1);
    EXPECT_NE(again.err.find("vantrel-pack: pkg: the folder is not empty (give --force"), std::string::npos)
        << again.err;
    // The refused run has left the earlier package alone.
    EXPECT_TRUE(fs::exists(dir_ / "pkg/resources.tar.gz"));

    CommandRun forced = pack({"--out", "pkg", "--force"});
    ASSERT_EQ(forced.code, 0) << forced.err;
    EXPECT_FALSE(fs::exists(dir_ / "pkg/resources.tar.gz")); // the earlier package's, not this one's
    EXPECT_TRUE(fs::exists(dir_ / "pkg/resources.tar"));

    // Even with --force a folder is cleared only if it holds an update.json, so a mistyped --out
    // doesn't cost the user unrelated files.
    fs::create_directories(dir_ / "notes");
    save_text(dir_ / "notes/todo.txt", "keep\n");
    CommandRun not_a_package = pack({"--out", "notes", "--force"});
    EXPECT_EQ(not_a_package.code, 1);
    EXPECT_NE(not_a_package.err.find("notes: holds no update.json, so it is not an earlier package"),
              std::string::npos)
        << not_a_package.err;
    EXPECT_EQ(load_text(dir_ / "notes/todo.txt"), "keep\n");

    // A package folder that also holds an input is not cleared either.
    fs::copy_file(dir_ / "app.rps", dir_ / "pkg/own.rps");
    // The input's path goes into pkg, out and in again. Comparing the text of the paths wouldn't
    // show that the file lies in the folder to be cleared; they have to be resolved first. The
    // message still repeats the path as it was typed.
    CommandRun input_inside = run_pack(
        {"--out", "pkg", "--force", "--stage", "stage.bin", "--firmware", "./pkg/../pkg/own.rps"}, dir_);
    EXPECT_EQ(input_inside.code, 1);
    EXPECT_NE(input_inside.err.find("pkg: holds the input ./pkg/../pkg/own.rps; not clearing it"),
              std::string::npos)
        << input_inside.err;
    EXPECT_TRUE(fs::exists(dir_ / "pkg/own.rps"));
}

// Each input here breaks one rule. The cases cover files, addresses, names, resources and the
// session text, and each must end with exit code 1, the tool's name in front of the message and no
// output folder.
TEST_F(PackageTest, ErrorsNameTheCauseAndWriteNothing) {
    fs::create_directories(dir_ / "other");
    save_file(dir_ / "other/app.rps", pattern(10, 9));
    fs::create_directories(dir_ / "linked");
    save_file(dir_ / "linked/file", pattern(10, 9));
    // The link points to a regular file that exists, so it is refused for being a link and not for
    // a missing target.
    fs::create_symlink(dir_ / "stage.bin", dir_ / "linked/link");
    fs::create_directories(dir_ / "own_manifest");
    save_text(dir_ / "own_manifest/Manifest", "V:0\n");
    // The name inside the archive has 60 + 1 + 40 = 101 bytes, one more than the limit of 100.
    fs::create_directories(dir_ / "long_names" / std::string(60, 'd'));
    save_file(dir_ / "long_names" / std::string(60, 'd') / std::string(40, 'f'), {});
    save_file(dir_ / "empty.rps", {});

    // The addresses follow from the input sizes. app.bin has 20000 (0x4E20) bytes: at 0x081FC000
    // it ends at 0x08200E20, past the first 2 MiB, and at 0x08000000 it ends at 0x08004E20, so
    // settings.bin at 0x08004000 falls inside it. 0x08001000 is the middle of a page. The two
    // app.rps files come from different folders but would get the same name in the package, which
    // has no subfolders for them.
    const struct {
        std::vector<std::string> arguments;
        const char* message_part;
    } cases[] = {
        {{"--stage", "missing.bin"}, "missing.bin: no such file"},
        {{"--stage", "res"}, "res: not a regular file"},
        {{"--stage", "stage.bin", "--dfu", "nothere.bin@0x08000000"}, "nothere.bin: no such file"},
        {{"--stage", "stage.bin", "--dfu", "app.bin@0x08001000"}, "not on a flash page boundary"},
        {{"--stage", "stage.bin", "--dfu", "settings.bin@0x08200000"},
         "settings.bin (0x08200000..0x08200064): the updater writes only the first 2 MiB of flash "
         "(0x08000000..0x08200000, pages 0..255); its firmware stage would stop with \"Flash write error\""},
        {{"--stage", "stage.bin", "--dfu", "app.bin@0x081FC000"},
         "app.bin (0x081FC000..0x08200E20): the updater writes only the first 2 MiB"},
        {{"--stage", "stage.bin", "--dfu", "app.bin@0x08000000", "--dfu", "settings.bin@0x08004000"},
         "overlaps"},
        {{"--stage", "stage.bin", "--firmware", "app.rps", "--radio", "other/app.rps"},
         "two files of the package would be named 'app.rps'"},
        {{"--stage", "stage.bin", "--radio", "empty.rps"},
         "empty.rps: an empty co-processor image; the updater would refuse the package with \"No NWP FW "
         "file\""},
        {{"--stage", "stage.bin", "--firmware", "empty.rps"}, "with \"No 917 FW file\""},
        {{"--stage", "stage.bin", "--resources", "nothere"}, "nothere: not a folder"},
        {{"--stage", "stage.bin", "--resources", "linked"}, "link: only folders and regular files"},
        {{"--stage", "stage.bin", "--resources", "own_manifest"},
         "the archive's own Manifest takes this name"},
        {{"--stage", "stage.bin", "--resources", "long_names"}, "an archive name must have 1 to 100 bytes"},
        {{"--stage", "stage.bin", "--session", "{\"do_update_resources\": "}, "--session: not a JSON object"},
        {{"--stage", "stage.bin", "--session", "[true]"}, "--session: not a JSON object"},
        {{"--stage", "stage.bin", "--session", "{\"do_update_fonts\": true}"},
         "unknown key \"do_update_fonts\""},
        {{"--stage", "stage.bin", "--session", "{\"do_update_resources\": \"false\"}"},
         "must be true or false"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> arguments = {"--out", "pkg"};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        CommandRun run = run_pack(arguments, dir_);
        EXPECT_EQ(run.code, 1) << c.message_part;
        EXPECT_NE(run.err.find(std::string("vantrel-pack: ")), std::string::npos) << run.err;
        EXPECT_NE(run.err.find(c.message_part), std::string::npos) << run.err;
        // This also lets the next case start without clearing anything: a folder left behind would
        // make it fail for being there.
        EXPECT_FALSE(fs::exists(dir_ / "pkg")) << c.message_part;
    }
}

// Listing describes a package and passes no verdict by its exit code: a damaged package still
// gives 0, with the faults marked in the text. Exit code 1 is for a folder that is missing or
// isn't a package.
TEST_F(PackageTest, ListShowsWhatThePackageHoldsAndWhatIsWrongWithIt) {
    ASSERT_EQ(pack({"--out", "pkg"}).code, 0);
    CommandRun list = run_pack({"--list", "pkg"}, dir_);
    ASSERT_EQ(list.code, 0) << list.err;
    for (const char* line : {
             "pkg/update.json:\n",
             "  target: 7\n",
             "  updater_stage: \"stage.bin\", 3000 bytes, CRC-32 matches\n",
             "  updater_sil_radio_fw: \"radio.rps\", 5000 bytes\n",
             "  update_name: \"Demo\"\n",
             "pkg/firmware.dfu:\n  CRC: ok\n  target 0 \"Internal Flash\", alternate setting 0, 2 "
             "element(s)\n",
             "    0x08000000..0x08004E20  20000 bytes\n    0x081F0000..0x081F0064  100 bytes\n",
             "pkg/resources.tar:\n",
             "             -  apps_assets/\n",
             "          1234  apps_assets/shared/fonts/a.font\n",
             "  resource Manifest:\n    V:1\n    T:1700000000\n",
         }) {
        EXPECT_NE(list.out.find(line), std::string::npos) << line << "\n" << list.out;
    }

    // What the updater would trip over.
    fs::remove(dir_ / "pkg/radio.rps");
    std::vector<uint8_t> dfu = load_file(dir_ / "pkg/firmware.dfu");
    // The first element's data starts at 11 + 274 + 8 = 293, so byte 300 is image data. Flipping
    // one bit there leaves the headers readable and breaks nothing but the CRC.
    dfu[300] ^= 1;
    save_file(dir_ / "pkg/firmware.dfu", dfu);
    // The same length with other content, so that only the CRC can give the change away.
    save_file(dir_ / "pkg/stage.bin", pattern(3000, 99));
    CommandRun spoiled = run_pack({"--list=pkg"}, dir_);
    ASSERT_EQ(spoiled.code, 0) << spoiled.err;
    for (const char* line :
         {"  updater_sil_radio_fw: \"radio.rps\" MISSING\n", "  CRC: MISMATCH\n",
          "  updater_stage: \"stage.bin\", 3000 bytes, CRC-32 DIFFERS from the manifest's\n"}) {
        EXPECT_NE(spoiled.out.find(line), std::string::npos) << line << "\n" << spoiled.out;
    }

    CommandRun none = run_pack({"--list", "res"}, dir_);
    EXPECT_EQ(none.code, 1);
    EXPECT_EQ(none.err, "vantrel-pack: res: holds no update.json, so it is not a package folder\n");
    EXPECT_EQ(run_pack({"--list", "nothere"}, dir_).err, "vantrel-pack: nothere: no such folder\n");
    // A second word after the folder is a usage error, hence 64 and not 1.
    EXPECT_EQ(run_pack({"--list", "pkg", "more"}, dir_).code, 64);
}

// Replaces the first `from` in the package's manifest.
void edit_manifest(const fs::path& pkg, const std::string& from, const std::string& to) {
    // The text is searched as the tool wrote it, with a tab after the colon, so the callers'
    // strings must contain that tab.
    std::string text = load_text(pkg / "update.json");
    size_t at = text.find(from);
    // Stops a case from going on with an unchanged manifest when the text isn't found. The fatal
    // assertion leaves only this helper, not the test that called it, but the failure is recorded.
    ASSERT_NE(at, std::string::npos) << from;
    save_text(pkg / "update.json", text.replace(at, from.size(), to));
}

// Each case spoils a fresh, valid package in one way and then runs --verify on it. No --target is
// passed, so the '7' in the target message is the value the tool uses by itself.
TEST_F(PackageTest, VerifyNamesTheFirstCheckTheUpdaterWouldFail) {
    const struct {
        const char* name;
        std::function<void(const fs::path& pkg)> spoil;
        const char* fault; // empty: the updater takes the package
    } cases[] = {
        {"good", [](const fs::path&) {}, ""},
        {"no manifest", [](const fs::path& p) { fs::remove(p / "update.json"); },
         "Manifest load error: Failed to open manifest 'pkg/update.json'"},
        {"cut manifest", [](const fs::path& p) { save_text(p / "update.json", "{\"version\": 1"); },
         "Manifest load error: Failed to read manifest 'pkg/update.json'"},
        {"version", [](const fs::path& p) { edit_manifest(p, "\"version\":\t1", "\"version\":\t2"); },
         "Manifest load error: Manifest version mismatch: expected 1, got 2"},
        {"target", [](const fs::path& p) { edit_manifest(p, "\"target\":\t7", "\"target\":\t3"); },
         "Manifest load error: Target mismatch: manifest for '3', device is '7'"},
        {"stage", [](const fs::path& p) { save_file(p / "stage.bin", pattern(10, 1)); },
         "Manifest load error: Stage pkg/stage.bin CRC mismatch: expected "},
        {"radio", [](const fs::path& p) { fs::remove(p / "radio.rps"); },
         "No NWP FW file: pkg/radio.rps: no such file"},
        {"empty radio stack", [](const fs::path& p) { save_file(p / "radio.rps", {}); },
         "No NWP FW file: Image file is empty: pkg/radio.rps"},
        {"empty firmware", [](const fs::path& p) { save_file(p / "app.rps", {}); },
         "No 917 FW file: Image file is empty: pkg/app.rps"},
        {"radio left out by the session",
         [](const fs::path& p) {
             // The same missing file is a fault in the "radio" case. Here the session switches
             // that part off, so its absence must not matter.
             fs::remove(p / "radio.rps");
             save_text(p / ".update_session.json", "{\"do_update_917_radio_stack\": false}");
         },
         ""},
        {"dfu crc",
         [](const fs::path& p) {
             // Byte 300 lies in the first image's data, so the structure stays valid and the CRC
             // check is the one that fails.
             std::vector<uint8_t> dfu = load_file(p / "firmware.dfu");
             dfu[300] ^= 1;
             save_file(p / "firmware.dfu", dfu);
         },
         "DFU file CRC mismatch: pkg/firmware.dfu: the CRC-32 over the file does not check"},
        {"dfu past 2 MiB",
         [](const fs::path& p) {
             // Built with the writer directly, because the tool would refuse to pack this image.
             // The file itself is well formed with a valid CRC. Its 8193 bytes start in page 255
             // and the last one lands on 0x08200000, which is page 0x200000 / 0x2000 = 256.
             std::vector<DfuImage> images = {{"x", 0x081FE000, pattern(8193, 1)}};
             save_file(p / "firmware.dfu", build_dfuse_file(images));
         },
         "Flash write error: Page index 256 of address 0x08200000 is out of range 0..255, stopping"},
    };
    for (const auto& c : cases) {
        // Packing again for each case keeps one case's damage out of the next.
        fs::remove_all(dir_ / "pkg");
        ASSERT_EQ(pack({"--out", "pkg"}).code, 0);
        c.spoil(dir_ / "pkg");
        CommandRun run = run_pack({"--verify", "pkg"}, dir_);
        if (std::string(c.fault).empty()) {
            EXPECT_EQ(run.code, 0) << c.name << ": " << run.err;
            EXPECT_EQ(run.out, "pkg: the updater takes this package\n") << c.name;
        } else {
            EXPECT_EQ(run.code, 1) << c.name;
            // rfind with position 0 looks only at the start of the text, which makes this a prefix
            // check. Some messages go on with details the table leaves out, such as the CRC
            // values.
            EXPECT_EQ(run.err.rfind(std::string("vantrel-pack: pkg: ") + c.fault, 0), 0u)
                << c.name << ": " << run.err;
        }
    }
}

// Checks in the real program what the parser tests check in the function: usage errors leave the
// process with 64, apart from the 1 of a failed build, and the help goes to standard output with
// 0.
TEST_F(PackageTest, UsageErrorsExitWith64) {
    CommandRun run = run_pack({"--out", "pkg", "--stage", "stage.bin", "--dfu", "app.bin@flash"}, dir_);
    EXPECT_EQ(run.code, 64);
    EXPECT_NE(run.err.find("'flash' is not a 32-bit address"), std::string::npos) << run.err;
    EXPECT_EQ(run_pack({}, dir_).code, 64);
    CommandRun help = run_pack({"--help"}, dir_);
    EXPECT_EQ(help.code, 0);
    EXPECT_NE(help.out.find("usage: vantrel-pack"), std::string::npos);
}

} // namespace
} // namespace vpack::test
