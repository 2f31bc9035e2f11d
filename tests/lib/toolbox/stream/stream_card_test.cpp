// Delete-and-insert of both stream kinds on a card in the booted image: the edit goes through a scratch file
// on the card and leaves only the edited file behind.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "lib/toolbox/stream/buffered_file_stream.h"
#include "lib/toolbox/stream/file_stream.h"
#include "tests/lib/toolbox/support/card_test.h"

namespace {

using toolbox_test::CardTest;
using toolbox_test::DeviceBuffer;

class StreamCardTest : public CardTest {
  protected:
    Stream* open(bool buffered, const std::string& path) {
        Stream* stream = buffered ? buffered_file_stream_alloc(storage()) : file_stream_alloc(storage());
        bool opened =
            buffered ? buffered_file_stream_open(stream, path.c_str(), FSAM_READ_WRITE, FSOM_OPEN_EXISTING)
                     : file_stream_open(stream, path.c_str(), FSAM_READ_WRITE, FSOM_OPEN_EXISTING);
        EXPECT_TRUE(opened) << path;
        return stream;
    }
};

bool insert_bytes(Stream* stream, const void* context) {
    auto* bytes = static_cast<DeviceBuffer*>(const_cast<void*>(context));
    return stream_write(stream, bytes->data(), bytes->size()) == bytes->size();
}

bool refuse(Stream*, const void*) {
    return false;
}

TEST_F(StreamCardTest, DeleteAndInsertEditsInPlaceThroughAScratchFile) {
    struct Case {
        size_t position, delete_size;
        std::string insert; // nothing inserted when empty
        std::string expected;
    };
    const std::string text = "0123456789";
    const Case cases[] = {
        {3, 2, "abc", "012abc56789"},  // replace
        {3, 0, "XY", "012XY3456789"},  // pure insert
        {3, 4, "", "012789"},          // pure delete
        {7, 100, "end", "0123456end"}, // deletes only up to the end
        {0, 10, "abc", "abc"},         // the whole content
        {10, 0, "++", "0123456789++"}, // append
    };
    std::vector<std::string> edited;
    for (size_t i = 0; i < std::size(cases) * 2; i++) {
        edited.push_back("/ext/edit" + std::to_string(i));
        put(edited.back(), text);
    }
    // A scratch name already taken: the edits must choose another one and leave this one alone.
    put("/ext/.scratch.pad", "keep");
    std::vector<bool> results;
    std::vector<size_t> positions;
    run([&] {
        for (size_t i = 0; i < edited.size(); i++) {
            const Case& c = cases[i / 2];
            Stream* stream = open(i % 2 == 1, edited[i]);
            // Reach the position by reading, so a buffered stream holds read-ahead.
            DeviceBuffer skip(c.position + 1);
            ASSERT_EQ(stream_read(stream, skip.data(), c.position), c.position);
            DeviceBuffer insert(c.insert);
            results.push_back(stream_delete_and_insert(stream, c.delete_size,
                                                       c.insert.empty() ? nullptr : insert_bytes, &insert));
            positions.push_back(stream_tell(stream));
            stream_free(stream);
        }
    });
    ASSERT_EQ(results.size(), edited.size());
    std::vector<std::string> expected_files = {"/ext/.scratch.pad"};
    for (size_t i = 0; i < edited.size(); i++) {
        const Case& c = cases[i / 2];
        const char* kind = i % 2 ? " buffered" : " file";
        EXPECT_TRUE(results[i]) << c.position << kind;
        EXPECT_EQ(get_text(edited[i]), c.expected) << c.position << kind;
        EXPECT_EQ(positions[i], c.position + c.insert.size()) << c.position << kind;
        expected_files.push_back(edited[i]);
    }
    std::sort(expected_files.begin(), expected_files.end());
    EXPECT_EQ(list("/ext"), expected_files);
    EXPECT_EQ(get_text("/ext/.scratch.pad"), "keep");
}

TEST_F(StreamCardTest, DeleteAndInsertWithARefusingCallbackLeavesTheFile) {
    put("/ext/edit", "0123456789");
    bool result = true;
    run([&] {
        Stream* stream = open(false, "/ext/edit");
        ASSERT_TRUE(stream_seek(stream, 4, StreamOffsetFromStart));
        result = stream_delete_and_insert(stream, 3, refuse, nullptr);
        stream_free(stream);
    });
    EXPECT_FALSE(result);
    EXPECT_EQ(get_text("/ext/edit"), "0123456789");
    EXPECT_EQ(list("/ext"), (std::vector<std::string>{"/ext/edit"}));
}

} // namespace
