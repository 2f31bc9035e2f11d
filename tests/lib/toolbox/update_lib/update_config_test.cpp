// The pointer file and the update configuration's load from a card in the booted image: every result code
// with its log line.

#include <gtest/gtest.h>
#include <zlib.h>

#include <string>
#include <vector>

#include "lib/toolbox/update_lib/update_config.h"
#include "targets/board/version/version.h"
#include "tests/lib/toolbox/support/card_test.h"

namespace {

using toolbox_test::CardTest;

// Contents of the stage file in the packages below. A good manifest has to carry crc_of(kStage).
const std::string kStage = "the updater stage image";

uint32_t crc_of(const std::string& data) {
    return static_cast<uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
}

class PointerFileTest : public CardTest {
  protected:
    // Returns the path and stores the call's own result in ok, so a test can check both. The
    // string starts as "stale": an empty path after a failure shows that the old text was cleared.
    std::string read_pointer(bool* ok) {
        std::string path;
        run([&] {
            MavoString* out = mavo_string_alloc_set_str("stale");
            *ok = update_config_read_pointer_file(storage(), out);
            // Copied into a std::string, because the MavoString is freed before run returns.
            path = mavo_string_get_cstr(out);
            mavo_string_free(out);
        });
        return path;
    }
};

TEST_F(PointerFileTest, PathIsReadAsStored) {
    // The line end is stored on purpose: the reader returns it as part of the path and does not
    // trim.
    put("/ext/.sys_update.txt", std::string("/ext/update/f/update.json\r\n"));
    bool ok = false;
    EXPECT_EQ(read_pointer(&ok), "/ext/update/f/update.json\r\n");
    EXPECT_TRUE(ok);
    EXPECT_TRUE(logged("[D][Updater] Reading ptr: /ext/.sys_update.txt"));
    EXPECT_TRUE(logged("[D][Updater] Update path read: '/ext/update/f/update.json\n'")); // log() drops CRs
}

TEST_F(PointerFileTest, LongPointerFileGivesItsFirst255Bytes) {
    // 300 bytes are more than the reader takes. The path is cut to 255 and the call still reports
    // success, so a cut path goes unnoticed at this point.
    std::string text(300, 'p');
    text[0] = '/';
    put("/ext/.sys_update.txt", text);
    bool ok = false;
    EXPECT_EQ(read_pointer(&ok), text.substr(0, 255));
    EXPECT_TRUE(ok);
}

TEST_F(PointerFileTest, MissingOrEmptyPointerFile) {
    // ok is set to true before both reads, so the false has to be written by the call.
    bool ok = true;
    EXPECT_EQ(read_pointer(&ok), "");
    EXPECT_FALSE(ok);
    EXPECT_TRUE(logged("[E][Updater] Ptr open failed: /ext/.sys_update.txt, Err: file/dir not exist"));

    // An empty file opens without an error, so the failure is found by the byte count: the log
    // line says OK and 0 bytes.
    put("/ext/.sys_update.txt", std::string());
    ok = true;
    EXPECT_EQ(read_pointer(&ok), "");
    EXPECT_FALSE(ok);
    EXPECT_TRUE(logged("[E][Updater] Ptr read failed: OK, Bytes: 0"));
}

class UpdateConfigTest : public CardTest {
  protected:
    // Loads each manifest in one run, in order.
    std::vector<UpdateConfigValidation> load_all(const std::vector<std::string>& manifest_paths,
                                                 std::string* first_stage_path = nullptr) {
        std::vector<UpdateConfigValidation> results;
        run([&] {
            for (const std::string& path : manifest_paths) {
                // Each path gets a fresh config, so no result can depend on the manifest loaded
                // before it.
                UpdateConfig* config = update_config_alloc();
                results.push_back(update_config_load(config, path.c_str()));
                // The stage path is taken for the first manifest alone, whatever its result, and
                // copied before the config that holds it is freed.
                if (first_stage_path && results.size() == 1)
                    *first_stage_path = mavo_string_get_cstr(updater_manifest_get_path(
                        update_config_get_manifest(config), UpdateManifestPathStage));
                update_config_free(config);
            }
        });
        return results;
    }
    UpdateConfigValidation load(const std::string& manifest_path, std::string* stage_path = nullptr) {
        std::vector<UpdateConfigValidation> results = load_all({manifest_path}, stage_path);
        // The list is empty when the run ended before the load returned. The test then sees an
        // error value instead of an access past the end.
        return results.empty() ? UpdateConfigValidationUnspecifiedError : results[0];
    }
    // A manifest for this device (unless told otherwise) naming the stage file.
    std::string manifest(uint32_t version, int target, uint32_t crc, bool with_stage = true) {
        // All values are numbers, so the text needs no escaping. Without the stage the key is left
        // out altogether, not set to an empty string.
        std::string json = "{\"version\": " + std::to_string(version) +
                           ", \"target\": " + std::to_string(target) +
                           ", \"updater_stage_crc32\": " + std::to_string(crc);
        if (with_stage)
            json += ", \"updater_stage\": \"stage.bin\"";
        return json + "}";
    }
    // A package in folder with the stage file and the manifest.
    void stage_package(const std::string& json, const std::string& folder = "/ext/update/f") {
        // The stage file is written for bad manifests too, so a failure in such a package comes
        // from the manifest and not from an absent file.
        put(folder + "/update.json", json);
        put(folder + "/stage.bin", kStage);
    }
    int target() {
        // The device's own target, read once on a board.
        if (device_target < 0)
            run([&] { device_target = mavo_hal_version_get_hw_target(); });
        return device_target;
    }
    // -1 means not read yet. GoogleTest makes a new fixture object for each test, so the value is
    // read at most once per test.
    int device_target = -1;
};

std::string hex8(uint32_t value) {
    // Eight digits and the terminator. Upper case and leading zeros match the CRCs in the log
    // line.
    char text[9];
    snprintf(text, sizeof(text), "%08X", value);
    return text;
}

TEST_F(UpdateConfigTest, GoodPackageLoads) {
    stage_package(manifest(1, target(), crc_of(kStage)));
    std::string stage;
    EXPECT_EQ(load("/ext/update/f/update.json", &stage), UpdateConfigValidationOK);
    // The manifest names just "stage.bin"; the loaded path has the manifest's folder put in front.
    EXPECT_EQ(stage, "/ext/update/f/stage.bin");
    EXPECT_TRUE(logged("[I][Updater] Updater stage from manifest: /ext/update/f/stage.bin"));
}

TEST_F(UpdateConfigTest, EachCheckHasItsResultAndLine) {
    const int t = target();
    const uint32_t good_crc = crc_of(kStage);
    struct Case {
        std::string json;
        UpdateConfigValidation result;
        std::string line; // "@" stands for the package folder
    };
    // The cases follow the order of the checks: version, target, stage path, stage CRC. The second
    // has both a wrong version and a wrong target and has to report the version. The CRC case
    // flips one bit of the expected value and leaves the file alone. The last three, an empty, a
    // cut and an all-blank manifest, share one result and one line.
    const Case cases[] = {
        {manifest(2, t, good_crc), UpdateConfigValidationOutdatedManifestVersion,
         "[E][Updater] Manifest version mismatch: expected 1, got 2"},
        {manifest(2, t + 1, good_crc), UpdateConfigValidationOutdatedManifestVersion,
         "[E][Updater] Manifest version mismatch: expected 1, got 2"},
        {manifest(1, t + 1, good_crc), UpdateConfigValidationTargetMismatch,
         "[E][Updater] Target mismatch: manifest for '" + std::to_string(t + 1) + "', device is '" +
             std::to_string(t) + "'"},
        {manifest(1, t, good_crc, false), UpdateConfigValidationStageMissing,
         "[E][Updater] Stage path is empty in manifest"},
        {manifest(1, t, good_crc ^ 0x00010000), UpdateConfigValidationStageIntegrityError,
         "[E][Updater] Stage @/stage.bin CRC mismatch: expected " + hex8(good_crc ^ 0x00010000) + ", got " +
             hex8(good_crc)},
        {"", UpdateConfigValidationManifestInvalid, "[E][Updater] Failed to read manifest '@/update.json'"},
        {"{\"version\": ", UpdateConfigValidationManifestInvalid,
         "[E][Updater] Failed to read manifest '@/update.json'"},
        {std::string(10241, ' '), UpdateConfigValidationManifestInvalid,
         "[E][Updater] Failed to read manifest '@/update.json'"},
    };
    std::vector<std::string> paths;
    for (size_t i = 0; i < std::size(cases); i++) {
        // A folder per case lets all packages lie on the card together, so a single run can load
        // them. It also makes the log lines that name a path differ from case to case.
        std::string folder = "/ext/update/f" + std::to_string(i);
        stage_package(cases[i].json, folder);
        paths.push_back(folder + "/update.json");
    }
    std::vector<UpdateConfigValidation> results = load_all(paths);
    // Stops here if the run ended early, since the loop below indexes results by case.
    ASSERT_EQ(results.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); i++) {
        EXPECT_EQ(results[i], cases[i].result) << cases[i].json;
        std::string line = cases[i].line;
        // Puts the case's own folder in place of the "@"; lines without one are compared as they
        // are.
        if (size_t at = line.find('@'); at != std::string::npos)
            line.replace(at, 1, "/ext/update/f" + std::to_string(i));
        EXPECT_TRUE(logged(line)) << line << "\n" << log();
    }
}

TEST_F(UpdateConfigTest, VersionFailureLeavesTheTargetUnexamined) {
    // Version and target are both wrong. The result code is covered by the table above, so here
    // just the absence of the target's log line counts.
    stage_package(manifest(2, target() + 1, 0));
    load("/ext/update/f/update.json");
    EXPECT_FALSE(logged("Target mismatch"));
}

TEST_F(UpdateConfigTest, MissingManifestOrStageFile) {
    EXPECT_EQ(load("/ext/update/none.json"), UpdateConfigValidationManifestPathInvalid);
    EXPECT_TRUE(logged("[E][Updater] Failed to open manifest '/ext/update/none.json'"));

    // Puts the manifest without its stage file. The stage cannot be opened, so the CRC of 0 is not
    // what decides the result.
    put("/ext/update/f/update.json", manifest(1, target(), 0));
    EXPECT_EQ(load("/ext/update/f/update.json"), UpdateConfigValidationStageMissing);
    EXPECT_TRUE(logged("[E][Updater] Failed to open stage file /ext/update/f/stage.bin"));
}

TEST_F(UpdateConfigTest, PathWithALineEndOrWithoutAFolder) {
    // The pointer file's line end stays in the path: the manifest is not found under it.
    stage_package(manifest(1, target(), crc_of(kStage)));
    // A manifest does exist at /ext/update.json, so the second failure comes from how the path
    // with its trailing slash is taken apart, not from an absent file.
    put("/ext/update.json", manifest(1, target(), 0));
    // No "/" after cleaning: the whole cleaned path is the folder.
    EXPECT_EQ(load_all({"/ext/update/f/update.json\n", " /ext/update.json/ "}),
              (std::vector<UpdateConfigValidation>{UpdateConfigValidationManifestPathInvalid,
                                                   UpdateConfigValidationManifestPathInvalid}));
}

} // namespace
