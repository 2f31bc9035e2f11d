// Manifest parsing: key types and conversions, sizes, prefixing.

#include <gtest/gtest.h>

#include <string>

#include "lib/toolbox/update_lib/update_manifest.h"
#include "tests/lib/toolbox/support/toolbox_test.h"

namespace {

using toolbox_test::ToolboxTest;

// The 99s are values no test here expects, so a number that was never filled in fails the
// comparison instead of passing as a parsed 0.
struct Parsed {
    bool ok = false;
    uint32_t version = 99, crc = 99, flags = 99;
    unsigned target = 99;
    std::string stage, resources, fw, radio, dfu, name;
};

// Copies each text into a std::string, so the result can still be checked after the manifest it
// came from has been freed. The caller passes in the parse result, which is kept next to the
// values.
Parsed read_back(UpdateManifest* manifest, bool ok) {
    Parsed p;
    p.ok = ok;
    p.version = updater_manifest_get_version(manifest);
    p.crc = updater_manifest_get_updater_stage_crc32(manifest);
    p.target = updater_manifest_get_target(manifest);
    // The flags, like the update name below, are read straight from the struct, while the other
    // values go through the getters.
    p.flags = manifest->security_flags;
    p.stage = mavo_string_get_cstr(updater_manifest_get_path(manifest, UpdateManifestPathStage));
    p.resources = mavo_string_get_cstr(updater_manifest_get_path(manifest, UpdateManifestPathResources));
    p.fw = mavo_string_get_cstr(updater_manifest_get_path(manifest, UpdateManifestPath917));
    p.radio = mavo_string_get_cstr(updater_manifest_get_path(manifest, UpdateManifestPath917Radio));
    p.dfu = mavo_string_get_cstr(updater_manifest_get_path(manifest, UpdateManifestPathDfu));
    p.name = mavo_string_get_cstr(manifest->update_name);
    return p;
}

class ManifestTest : public ToolboxTest {
  protected:
    // Takes one JSON text through allocation, parsing, optional prefixing, read-back and release,
    // all inside run(). The expectations stay outside and work on the returned copy. The prefix is
    // applied whether or not parsing succeeded.
    Parsed parse(const std::string& json, const char* prefix = nullptr) {
        Parsed parsed;
        run([&] {
            UpdateManifest* manifest = updater_manifest_alloc();
            bool ok = updater_manifest_init_from_memory(manifest, json.data(), json.size());
            if (prefix)
                updater_manifest_prefix_paths(manifest, prefix);
            // Must come before the free, because the getters hand out strings that belong to the
            // manifest.
            parsed = read_back(manifest, ok);
            updater_manifest_free(manifest);
        });
        return parsed;
    }
};

TEST_F(ManifestTest, EveryKeyIsRead) {
    Parsed p =
        parse(R"({"version": 1, "target": 7, "updater_stage_crc32": 305419896, "updater_stage": "s.bin",
        "updater_resources": "r.tar", "updater_sil_fw": "fw.rps", "updater_sil_radio_fw": "radio.rps",
        "updater_dfu": "f.dfu", "update_name": "Spring", "security_flags": 5})");
    EXPECT_TRUE(p.ok);
    EXPECT_EQ(p.version, 1u);
    EXPECT_EQ(p.target, 7u);
    // JSON has no hexadecimal numbers, so the input spells 0x12345678 in decimal as 305419896.
    EXPECT_EQ(p.crc, 0x12345678u);
    EXPECT_EQ(p.flags, 5u);
    // Joining the six texts in a fixed order checks them in one go. Two keys stored in each
    // other's place would change the joined string.
    EXPECT_EQ(p.stage + p.resources + p.fw + p.radio + p.dfu + p.name,
              "s.binr.tarfw.rpsradio.rpsf.dfuSpring");
}

TEST_F(ManifestTest, ConversionsAndDefaults) {
    // An object without keys is valid input: parsing succeeds, numbers read 0 and paths are empty.
    Parsed empty = parse("{}");
    EXPECT_TRUE(empty.ok);
    EXPECT_EQ(empty.version, 0u);
    EXPECT_EQ(empty.target, 0u);
    EXPECT_EQ(empty.stage, "");
    // The target keeps just the low eight bits: 300 - 256 = 44.
    EXPECT_EQ(parse(R"({"target": 300})").target, 44u);
    // A number written as a string is not converted, and the field reads 0 as if the key were
    // absent.
    EXPECT_EQ(parse(R"({"target": "7"})").target, 0u);
    EXPECT_EQ(parse(R"({"target": 1e12})").target, 0xFFu); // saturated to the int range first
    // This value lies above the signed 32-bit range and still arrives whole, so the CRC is not
    // limited the way the target is.
    EXPECT_EQ(parse(R"({"updater_stage_crc32": 4294967295})").crc, 0xFFFFFFFFu);
    // The fraction is cut off, not rounded, so 1.9 gives 1.
    EXPECT_EQ(parse(R"({"version": 1.9})").version, 1u);
    EXPECT_EQ(parse(R"({"version": "1"})").version, 0u);
    // A version too large for 32 bits reads 0, whereas an oversized target ends up as 0xFF.
    EXPECT_EQ(parse(R"({"version": 1e300})").version, 0u);
    EXPECT_EQ(parse(R"({"updater_dfu": 5, "updater_stage": true})").dfu, "");
}

TEST_F(ManifestTest, InvalidJsonLeavesTheObjectUnchanged) {
    Parsed p;
    run([&] {
        UpdateManifest* manifest = updater_manifest_alloc();
        const char good[] = R"({"version": 1, "updater_stage": "s"})";
        // sizeof counts the terminating zero of the literal, so one is subtracted to pass the JSON
        // text alone.
        ASSERT_TRUE(updater_manifest_init_from_memory(manifest, good, sizeof(good) - 1));
        const char bad[] = R"({"version": 2, "updater_stage": )";
        // The second parse runs while the arguments are evaluated, so read_back sees the manifest
        // as the failed parse left it.
        p = read_back(manifest, updater_manifest_init_from_memory(manifest, bad, sizeof(bad) - 1));
        updater_manifest_free(manifest);
    });
    EXPECT_FALSE(p.ok);
    // The broken text gives version 2 before the point where it is cut off. Still reading 1 shows
    // that nothing is stored until the whole text has parsed.
    EXPECT_EQ(p.version, 1u);
    EXPECT_EQ(p.stage, "s");
}

TEST_F(ManifestTest, PrefixingJoinsNonEmptyPathsOnly) {
    Parsed p =
        parse(R"({"updater_dfu": "firmware.dfu", "updater_stage": "/fw.dfu", "updater_sil_fw": " a/b/ ",
        "update_name": "n"})",
              "/ext/update/x");
    // A separator is put between the prefix and a path that has none.
    EXPECT_EQ(p.dfu, "/ext/update/x/firmware.dfu");
    // A leading slash is not doubled, and the path is still placed under the prefix.
    EXPECT_EQ(p.stage, "/ext/update/x/fw.dfu");
    // The blanks around the path and its trailing slash are dropped: " a/b/ " becomes "a/b" under
    // the prefix.
    EXPECT_EQ(p.fw, "/ext/update/x/a/b");
    // An absent path stays empty. If it became the bare prefix, it would look like a path that had
    // been given.
    EXPECT_EQ(p.resources, "");
    EXPECT_EQ(p.name, "n");
}

TEST_F(ManifestTest, FileSizeLimits) {
    struct Case {
        std::string json;
        bool ok;
        uint32_t version;
    };
    std::string full = R"({"version": 1})";
    // Blanks after the closing brace are valid JSON, so padding reaches the size limit without
    // changing the content.
    full.resize(10240, ' ');
    // The sizes are 0, 1, 10240 and 10241 bytes, on both sides of each limit. The text "1" is
    // valid JSON but no object, so it is accepted and the version stays 0.
    const Case cases[] = {{"", false, 0}, {"1", true, 0}, {full, true, 1}, {full + " ", false, 0}};
    for (const Case& c : cases) {
        // Each case needs an empty card and an empty read log, because the last check asks whether
        // this case read anything.
        fake_storage::reset();
        fake_storage::put("/ext/m.json", c.json);
        // Starts as the opposite of the expected result. A failed ASSERT leaves only the lambda,
        // and the check after run() then fails too.
        bool ok = !c.ok;
        uint32_t version = 99;
        run([&] {
            File* file = storage_file_alloc(storage());
            ASSERT_TRUE(storage_file_open(file, "/ext/m.json", FSAM_READ, FSOM_OPEN_EXISTING));
            UpdateManifest* manifest = updater_manifest_alloc();
            ok = updater_manifest_init_from_file(manifest, file);
            version = updater_manifest_get_version(manifest);
            updater_manifest_free(manifest);
            storage_file_free(file);
        });
        EXPECT_EQ(ok, c.ok) << c.json.size();
        EXPECT_EQ(version, c.version) << c.json.size();
        // A refused size is refused before reading.
        EXPECT_EQ(fake_storage::card().reads.empty(), !c.ok) << c.json.size();
    }
}

TEST_F(ManifestTest, PathKindOutsideTheEnumerationIsNull) {
    // Starts as a non-null value that is never dereferenced, so the final null must have come from
    // the getter.
    MavoString* path = reinterpret_cast<MavoString*>(1);
    run([&] {
        UpdateManifest* manifest = updater_manifest_alloc();
        path = updater_manifest_get_path(manifest, static_cast<UpdateManifestPath>(5));
        updater_manifest_free(manifest);
        // Freeing a null manifest must do nothing and return.
        updater_manifest_free(nullptr);
    });
    EXPECT_EQ(path, nullptr);
}

} // namespace
