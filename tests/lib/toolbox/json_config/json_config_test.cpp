// The boolean key store on a card in the booted image, its trees on the system heap: files missing, empty,
// unreadable as JSON or holding the wrong types, what is written back and when, and misuse.

#include <gtest/gtest.h>

#include <cjson/cJSON.h>

#include <string>

#include "lib/runtime/memmgr/memmgr.h"
#include "lib/toolbox/json_config/json_config.h"
#include "tests/lib/toolbox/support/card_test.h"

namespace {

using toolbox_test::CardTest;
using toolbox_test::DeviceBuffer;

constexpr char kPath[] = "/ext/settings.json";

class JsonConfigTest : public CardTest {
  protected:
    void write_text(const std::string& text, const char* path = kPath) {
        File* file = storage_file_alloc(storage());
        ASSERT_TRUE(storage_file_open(file, path, FSAM_WRITE, FSOM_CREATE_ALWAYS));
        DeviceBuffer bytes(text);
        ASSERT_EQ(storage_file_write(file, bytes.data(), bytes.size()), text.size());
        storage_file_free(file);
    }

    // The file's text, or "<none>" when it does not exist.
    std::string read_text(const char* path = kPath) {
        File* file = storage_file_alloc(storage());
        std::string text = "<none>";
        if (storage_file_open(file, path, FSAM_READ, FSOM_OPEN_EXISTING)) {
            DeviceBuffer bytes(storage_file_size(file));
            EXPECT_EQ(storage_file_read(file, bytes.data(), bytes.size()), bytes.size());
            text = bytes.text(bytes.size());
        }
        storage_file_free(file);
        return text;
    }
};

// On the image's threads only, like every cJSON call once the image has started: cJSON allocates from the
// system heap. The file's boolean under key: 1 true, 0 false, -1 absent or of another type, -2 not a JSON
// object.
int bool_in(const std::string& text, const char* key) {
    cJSON* root = cJSON_Parse(text.c_str());
    if (!cJSON_IsObject(root)) {
        cJSON_Delete(root);
        return -2;
    }
    cJSON* item = cJSON_GetObjectItem(root, key);
    int result = cJSON_IsBool(item) ? (cJSON_IsTrue(item) ? 1 : 0) : -1;
    cJSON_Delete(root);
    return result;
}

TEST_F(JsonConfigTest, FileThatHoldsTheKeyIsReadAndLeftAsItWas) {
    run([&] {
        write_text("{\"a\":false,\"b\":1}");
        JsonConfig* config = json_config_alloc();
        EXPECT_EQ(json_config_open(config, kPath), JsonConfigStatusOk);
        bool val = true;
        const bool default_true = true;
        EXPECT_EQ(json_config_read_bool(config, "a", &val, &default_true), JsonConfigStatusOk);
        EXPECT_FALSE(val);
        EXPECT_EQ(json_config_read_bool(config, "missing", &val, nullptr), JsonConfigStatusMissing);
        EXPECT_FALSE(val) << "without a default the value is untouched";
        EXPECT_EQ(json_config_free(config), JsonConfigStatusOk);
        EXPECT_EQ(read_text(), "{\"a\":false,\"b\":1}") << "nothing changed, nothing written";
    });
}

TEST_F(JsonConfigTest, MissingEmptyOrBrokenFilesGetTheDefaultsWrittenBack) {
    const struct {
        const char* what;
        const char* content; // nullptr: no file
    } cases[] = {
        {"no file", nullptr},
        {"empty file", ""},
        {"not JSON", "do_update = yes"},
        {"a JSON array", "[true, false]"},
        {"a number where the boolean belongs", "{\"a\": 0, \"keep\": true}"},
        {"a string where the boolean belongs", "{\"a\": \"false\"}"},
    };
    run([&] {
        int index = 0;
        for (const auto& c : cases) {
            std::string path_text = "/ext/case" + std::to_string(index++) + ".json";
            const char* path = path_text.c_str();
            if (c.content) {
                write_text(c.content, path);
            }
            JsonConfig* config = json_config_alloc();
            JsonConfigStatus expected_open = c.content && std::string(c.content).starts_with("{")
                                                 ? JsonConfigStatusOk
                                                 : JsonConfigStatusMissing;
            EXPECT_EQ(json_config_open(config, path), expected_open) << c.what;
            if (!c.content) {
                EXPECT_EQ(read_text(path), "") << c.what << ": opening creates the file empty";
            }
            bool val = false;
            const bool default_true = true;
            EXPECT_EQ(json_config_read_bool(config, "a", &val, &default_true), JsonConfigStatusMissing)
                << c.what;
            EXPECT_TRUE(val) << c.what;
            bool again = false;
            EXPECT_EQ(json_config_read_bool(config, "a", &again, nullptr), JsonConfigStatusOk) << c.what;
            EXPECT_TRUE(again) << c.what << ": the default is in the tree now";
            EXPECT_EQ(json_config_free(config), JsonConfigStatusOk) << c.what;

            std::string text = read_text(path);
            EXPECT_EQ(bool_in(text, "a"), 1) << c.what << ": " << text;
            EXPECT_NE(text.find('\n'), std::string::npos) << c.what << ": formatted: " << text;
            if (c.content && std::string(c.content).find("keep") != std::string::npos) {
                EXPECT_EQ(bool_in(text, "keep"), 1) << "other keys stay: " << text;
            }
        }
    });
}

TEST_F(JsonConfigTest, WrittenKeysReplaceEarlierOnes) {
    run([&] {
        JsonConfig* config = json_config_alloc();
        json_config_open(config, kPath);
        EXPECT_EQ(json_config_write_bool(config, "x", true), JsonConfigStatusOk);
        EXPECT_EQ(json_config_write_bool(config, "x", false), JsonConfigStatusOk);
        EXPECT_EQ(json_config_free(config), JsonConfigStatusOk);
        std::string text = read_text();
        EXPECT_EQ(bool_in(text, "x"), 0) << text;
        EXPECT_EQ(text.find("x"), text.rfind("x")) << "one key: " << text;
    });
}

TEST_F(JsonConfigTest, ATreeThatEndsAsTheFileHeldItIsNotWritten) {
    run([&] {
        write_text("{\"a\":false,   \"b\":true}");
        JsonConfig* config = json_config_alloc();
        ASSERT_EQ(json_config_open(config, kPath), JsonConfigStatusOk);
        json_config_write_bool(config, "a", true);
        json_config_write_bool(config, "a", false);
        EXPECT_EQ(json_config_free(config), JsonConfigStatusOk);
        // Removing and adding a key moves it to the end: the keys' order is no change either.
        EXPECT_EQ(read_text(), "{\"a\":false,   \"b\":true}");
    });
}

// The states a power cut during a write-back can leave: the file, and the scratch beside it that holds the
// new text until the file does.
TEST_F(JsonConfigTest, AWriteBackCutAnywhereLeavesTheOldOrTheNewKeys) {
    const std::string old_text = "{\"x\":false}";
    const std::string new_text = "{\n\t\"x\":\ttrue\n}"; // as the store prints it
    const struct {
        const char* what;
        std::string file, scratch; // "<none>": no such file
        int x;                     // the value the next open reads
    } cases[] = {
        {"cut while the scratch is written", old_text, new_text.substr(0, 8), 0},
        {"cut before the file is rewritten", old_text, new_text, 1},
        {"cut while the file is rewritten", new_text.substr(0, 6), new_text, 1},
        {"cut while the file is created", "", new_text, 1},
        {"cut before the scratch is removed", new_text, new_text, 1},
    };
    const std::string scratch_path = std::string(kPath) + ".new";
    run([&] {
        for (const auto& c : cases) {
            write_text(c.file);
            write_text(c.scratch, scratch_path.c_str());
            JsonConfig* config = json_config_alloc();
            EXPECT_EQ(json_config_open(config, kPath), JsonConfigStatusOk) << c.what;
            bool x = !c.x;
            EXPECT_EQ(json_config_read_bool(config, "x", &x, nullptr), JsonConfigStatusOk) << c.what;
            EXPECT_EQ(x, c.x == 1) << c.what;
            EXPECT_EQ(json_config_free(config), JsonConfigStatusOk) << c.what;
            EXPECT_EQ(bool_in(read_text(), "x"), c.x) << c.what << ": " << read_text();
            EXPECT_EQ(read_text(scratch_path.c_str()), c.x == 1 ? "<none>" : c.scratch) << c.what;
        }
    });
}

TEST_F(JsonConfigTest, UnopenableFileIsAnError) {
    run([&] {
        JsonConfig* config = json_config_alloc();
        EXPECT_EQ(json_config_open(config, "/ext/no such folder/settings.json"), JsonConfigStatusError);
        EXPECT_EQ(json_config_free(config), JsonConfigStatusOk) << "nothing pending";
    });
}

TEST_F(JsonConfigTest, TheTreeIsOnTheSystemHeap) {
    std::string text = "{";
    for (int i = 0; i < 100; i++)
        text += std::string(i ? "," : "") + "\"key" + std::to_string(i) + "\": true";
    text += "}";
    run([&] {
        write_text(text);
        const size_t before = xPortGetFreeHeapSize();
        JsonConfig* config = json_config_alloc();
        ASSERT_EQ(json_config_open(config, kPath), JsonConfigStatusOk);
        // A hundred items, each with its key.
        EXPECT_GT(before - xPortGetFreeHeapSize(), 100 * sizeof(cJSON));
        EXPECT_EQ(json_config_free(config), JsonConfigStatusOk);
        EXPECT_EQ(xPortGetFreeHeapSize(), before);
    });
}

// The trees are on the system heap, which the crash's reset clears with the rest of the device's memory.
TEST_F(JsonConfigTest, SecondOpenIsFatal) {
    expect_fatal([&] {
        write_text("{\"a\": true}");
        JsonConfig* config = json_config_alloc();
        ASSERT_EQ(json_config_open(config, kPath), JsonConfigStatusOk);
        json_config_open(config, kPath);
    });
}

TEST_F(JsonConfigTest, ReadBeforeAnOpenIsFatal) {
    expect_fatal([&] {
        JsonConfig* config = json_config_alloc();
        bool val;
        json_config_read_bool(config, "a", &val, nullptr);
    });
}

} // namespace
