// The client calls: chunked transfers, blocking opens, directories along a path, free file names and the
// error texts.

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "lib/runtime/log/log.h"
#include "tests/applications/services/storage/storage_test_support.h"

namespace storage_test {
namespace {

// The external storage's operations with every read and write request's size recorded.
struct RecordingApi {
    // The recording functions receive no pointer to this struct, so the backend's own table is
    // kept in static state for them to forward to.
    static inline const FS_Api* real = nullptr;
    static inline std::vector<uint16_t> reads;
    static inline std::vector<uint16_t> writes;
    static uint16_t read(StorageData* s, File* f, void* buff, uint16_t n) {
        reads.push_back(n);
        return real->file.read(s, f, buff, n);
    }
    static uint16_t write(StorageData* s, File* f, const void* buff, uint16_t n) {
        writes.push_back(n);
        return real->file.write(s, f, buff, n);
    }
    static inline FS_Api table;
    // Copies the whole table and replaces two entries, so opens, seeks and the rest still go
    // straight to the backend. Install it once per storage: a second call would save the recording
    // table as the real one, and read would then call itself.
    static void install(Storage* storage) {
        real = storage->storage[ST_EXT].fs_api;
        table = *real;
        table.file.read = read;
        table.file.write = write;
        // The lists are static and outlive a test, so they are emptied here.
        reads.clear();
        writes.clear();
        storage->storage[ST_EXT].fs_api = &table;
    }
};

class StorageApiTest : public StorageTest {};

TEST_F(StorageApiTest, ReadsAndWritesGoInRequestsOf65535Bytes) {
    run([&] {
        RecordingApi::install(storage);
        // The size is 196605 + 3395 = 200000 bytes, which gives three full requests and a
        // remainder of 3395.
        const size_t size = 3 * 65535 + 3395;
        std::vector<uint8_t> data = pattern(size, 1);
        File* file = storage_file_alloc(storage);
        // A failed ASSERT leaves only this lambda, and the frees after it are then skipped.
        ASSERT_TRUE(storage_file_open(file, "/ext/big.bin", FSAM_READ_WRITE, FSOM_CREATE_ALWAYS));
        EXPECT_EQ(storage_file_write(file, data.data(), size), size);
        const std::vector<uint16_t> chunks{65535, 65535, 65535, 3395};
        EXPECT_EQ(RecordingApi::writes, chunks);
        EXPECT_EQ(storage_file_size(file), size);
        EXPECT_EQ(storage_file_tell(file), size);
        EXPECT_TRUE(storage_file_eof(file));

        // The write left the position at the end, so the read needs a seek back to the start.
        ASSERT_TRUE(storage_file_seek(file, 0, true));
        // The spare 100 bytes are cut off again before the comparison, which needs equal lengths.
        std::vector<uint8_t> back(size + 100);
        EXPECT_EQ(storage_file_read(file, back.data(), size), size);
        EXPECT_EQ(RecordingApi::reads, chunks);
        back.resize(size);
        EXPECT_EQ(back, data);

        // At the end: the bytes there are, no error, and a short answer ends the call.
        RecordingApi::reads.clear();
        ASSERT_TRUE(storage_file_seek(file, size - 10, true));
        // A full first answer would have been followed by a second request for 70000 - 65535 =
        // 4465 bytes. The first one brings only 10, so a single request is recorded.
        EXPECT_EQ(storage_file_read(file, back.data(), 70000), 10u);
        EXPECT_EQ(storage_file_get_error(file), FSE_OK);
        EXPECT_EQ(RecordingApi::reads, (std::vector<uint16_t>{65535}));

        // Nothing to move, nothing sent.
        RecordingApi::reads.clear();
        EXPECT_EQ(storage_file_read(file, back.data(), 0), 0u);
        EXPECT_EQ(storage_file_write(file, back.data(), 0), 0u);
        EXPECT_TRUE(RecordingApi::reads.empty());
        // The write list was not cleared, so it still holds the four requests of the first write.
        EXPECT_EQ(RecordingApi::writes.size(), 4u);
        storage_file_free(file);
    });
}

TEST_F(StorageApiTest, SeekTruncateAndRelativeMovesOnlyForward) {
    run([&] {
        File* file = storage_file_alloc(storage);
        ASSERT_TRUE(storage_file_open(file, "/ext/s.bin", FSAM_READ_WRITE, FSOM_CREATE_ALWAYS));
        std::vector<uint8_t> data = pattern(1000, 2);
        storage_file_write(file, data.data(), data.size());
        // Truncation cuts at the current position, so this seek decides the new size.
        ASSERT_TRUE(storage_file_seek(file, 400, true));
        ASSERT_TRUE(storage_file_truncate(file));
        EXPECT_EQ(storage_file_size(file), 400u);
        storage_file_close(file);

        // Opened for reading only, because the last seek below relies on being stopped at the end
        // of the file, 400.
        ASSERT_TRUE(storage_file_open(file, "/ext/s.bin", FSAM_READ, FSOM_OPEN_EXISTING));
        ASSERT_TRUE(storage_file_seek(file, 100, true));
        // With false the offset counts from the current position: 100 + 50 = 150.
        ASSERT_TRUE(storage_file_seek(file, 50, false));
        EXPECT_EQ(storage_file_tell(file), 150u);
        // The offset is unsigned: "back by one" is a move forward, which a read-only file stops at its end.
        ASSERT_TRUE(storage_file_seek(file, UINT32_MAX, false));
        EXPECT_EQ(storage_file_tell(file), 400u);
        storage_file_free(file);
        FileInfo info{};
        // Asked by path after the handle is freed, so the size does not come from an open file.
        EXPECT_EQ(storage_common_stat(storage, "/ext/s.bin", &info), FSE_OK);
        EXPECT_EQ(info.size, 400u);
        EXPECT_FALSE(file_info_is_dir(&info));
    });
}

TEST_F(StorageApiTest, ABlockingOpenWaitsUntilTheWriterHasClosed) {
    run([&] {
        File* writer = storage_file_alloc(storage);
        // Holds a different path, so closing it can wake the reader without removing the conflict.
        File* unrelated = storage_file_alloc(storage);
        ASSERT_TRUE(storage_file_open(writer, "/ext/held.bin", FSAM_WRITE, FSOM_CREATE_ALWAYS));
        ASSERT_TRUE(storage_file_open(unrelated, "/ext/other.bin", FSAM_WRITE, FSOM_CREATE_ALWAYS));
        bool opened = false;
        // The blocking open needs a thread of its own, since the writer must be closed from here
        // while it waits. The lambda captures locals by reference, so the thread has to be joined
        // before they go out of scope.
        MavoThread* reader = start_app_thread("Reader", "reader", [&] {
            File* file = storage_file_alloc(storage);
            opened = storage_file_open(file, "/ext/held.bin", FSAM_READ, FSOM_OPEN_EXISTING);
            storage_file_free(file);
        });
        // Gives the reader time to reach its open; otherwise a false flag could just mean that it
        // has not run yet.
        kernel_task_delay(500);
        EXPECT_FALSE(opened);
        // Any close wakes it; it tries again and waits on.
        storage_file_close(unrelated);
        kernel_task_delay(500);
        EXPECT_FALSE(opened);
        storage_file_close(writer);
        // The join comes before the check, because only then has the reader surely stored its
        // result.
        mavo_thread_join(reader);
        EXPECT_TRUE(opened);
        mavo_thread_free(reader);

        // Without waiting, the conflict answers at once.
        ASSERT_TRUE(storage_file_open(writer, "/ext/held.bin", FSAM_WRITE, FSOM_OPEN_EXISTING));
        // Combining two enum values with | gives an integer, hence the cast back to the open mode.
        EXPECT_FALSE(storage_file_open(unrelated, "/ext/held.bin", FSAM_READ,
                                       static_cast<FS_OpenMode>(FSOM_OPEN_EXISTING | FSOM_NONBLOCKING)));
        EXPECT_EQ(storage_file_get_error(unrelated), FSE_ALREADY_OPEN);
        storage_file_free(writer);
        storage_file_free(unrelated);
    });
}

TEST_F(StorageApiTest, ADirectoryOpenWaitsForAWriterOfItsPath) {
    run([&] {
        EXPECT_EQ(storage_common_mkdir(storage, "/ext/d"), FSE_OK);
        File* writer = storage_file_alloc(storage);
        // Registered under the directory's path (the FAT layer refuses it, the entry stays until the close).
        storage_file_open(writer, "/ext/d", FSAM_WRITE, FSOM_NONBLOCKING);
        bool opened = false;
        MavoThread* lister = start_app_thread("Lister", "lister", [&] {
            File* dir = storage_file_alloc(storage);
            opened = storage_dir_open(dir, "/ext/d");
            storage_file_free(dir);
        });
        kernel_task_delay(100);
        EXPECT_FALSE(opened);
        // Freeing the handle also ends its registration under the path, which is what the lister
        // waits for.
        storage_file_free(writer);
        mavo_thread_join(lister);
        EXPECT_TRUE(opened);
        mavo_thread_free(lister);
    });
}

TEST_F(StorageApiTest, DirectoryListingEndsWithNotExistAndRewindsToTheStart) {
    run([&] {
        EXPECT_EQ(storage_common_mkdir(storage, "/ext/list"), FSE_OK);
        // Made before the file, because the listing below is expected to return it first.
        EXPECT_EQ(storage_common_mkdir(storage, "/ext/list/sub"), FSE_OK);
        File* file = storage_file_alloc(storage);
        ASSERT_TRUE(storage_file_open(file, "/ext/list/a_long_file_name.txt", FSAM_WRITE, FSOM_CREATE_NEW));
        storage_file_write(file, "12345", 5);
        storage_file_close(file);

        // The same handle serves as a file and then as a directory; it is closed in between.
        ASSERT_TRUE(storage_dir_open(file, "/ext/list"));
        FileInfo info{};
        // Room for seven characters and the terminator: "sub" fits whole, the long file name does
        // not.
        char name[8];
        ASSERT_TRUE(storage_dir_read(file, &info, name, sizeof(name)));
        EXPECT_STREQ(name, "sub");
        EXPECT_TRUE(file_info_is_dir(&info));
        ASSERT_TRUE(storage_dir_read(file, &info, name, sizeof(name)));
        EXPECT_STREQ(name, "a_long_"); // cut to the buffer, terminator included
        EXPECT_EQ(info.size, 5u);
        EXPECT_FALSE(file_info_is_dir(&info));
        // The information and the name may both be left out; the end of the listing is still
        // reported through the return value and the error.
        EXPECT_FALSE(storage_dir_read(file, nullptr, nullptr, 0));
        EXPECT_EQ(storage_file_get_error(file), FSE_NOT_EXIST);
        SAData data{};
        data.file.file = file;
        SAReturn answer{};
        // The rewind goes out as a raw request that carries the handle, and its result comes back
        // in the answer's bool.
        send(StorageCommandDirRewind, &data, &answer);
        EXPECT_TRUE(answer.bool_value);
        ASSERT_TRUE(storage_dir_read(file, nullptr, name, sizeof(name)));
        EXPECT_STREQ(name, "sub");
        storage_file_free(file);
    });
}

// The handle and its backend object by their offsets in the image, on every open and close of either kind.
TEST_F(StorageApiTest, OpensAndClosesAreTracedWithTheHandleKind) {
    run([&] {
        // Raised only around these calls and set back afterwards, so that later output is not
        // traced.
        mavo_log_set_level(MavoLogLevelTrace);
        File* file = storage_file_alloc(storage);
        ASSERT_TRUE(storage_file_open(file, "/ext/traced.txt", FSAM_WRITE, FSOM_CREATE_ALWAYS));
        storage_file_close(file);
        ASSERT_TRUE(storage_dir_open(file, "/ext"));
        storage_dir_close(file);
        storage_file_free(file);
        mavo_log_set_level(MavoLogLevelDefault);
    });
    // Two hexadecimal numbers, matched by form only since their values are not fixed here.
    const std::string handle = "0x[0-9a-f]+ - 0x[0-9a-f]+ ";
    for (const std::string& line :
         {"File " + handle + "open \\(/ext/traced.txt\\)", "File " + handle + "closed",
          "Dir " + handle + "open \\(/ext\\)", "Dir " + handle + "closed"}) {
        // Each line is searched for in the whole log on its own, so their order is not checked.
        // The escape sequence is the colour reset between tag and text, and its bracket is escaped
        // for the regex.
        EXPECT_TRUE(std::regex_search(log, std::regex("\\[StorageApi\\] \x1b\\[0m" + line + "\r\n")))
            << line << "\n"
            << log;
    }
}

TEST_F(StorageApiTest, ExistenceStatAndDirectories) {
    run([&] {
        EXPECT_TRUE(storage_simply_mkdir(storage, "/ext/dir"));
        // The simple call counts an existing directory as success, while the plain one below
        // reports FSE_EXIST for it.
        EXPECT_TRUE(storage_simply_mkdir(storage, "/ext/dir"));
        EXPECT_EQ(storage_common_mkdir(storage, "/ext/dir"), FSE_EXIST);
        FileInfo info{};
        EXPECT_EQ(storage_common_stat(storage, "/ext/dir", &info), FSE_OK);
        EXPECT_TRUE(file_info_is_dir(&info));
        // Only files count as existing here; a directory answers false even though its stat
        // succeeds.
        EXPECT_FALSE(storage_file_exists(storage, "/ext/dir"));
        // A missing parent directory gives the same error as a missing name, and the information
        // pointer may be null.
        EXPECT_EQ(storage_common_stat(storage, "/ext/nodir/name", nullptr), FSE_NOT_EXIST);
        EXPECT_FALSE(storage_file_exists(storage, "/ext/dir/none"));
        File* file = storage_file_alloc(storage);
        ASSERT_TRUE(storage_file_open(file, "/ext/dir/f", FSAM_WRITE, FSOM_CREATE_NEW));
        storage_file_free(file);
        EXPECT_TRUE(storage_file_exists(storage, "/ext/dir/f"));
        // A directory with a file in it is not removed.
        EXPECT_EQ(storage_common_remove(storage, "/ext/dir"), FSE_DENIED);
        EXPECT_EQ(storage_common_remove(storage, "/ext/dir/f"), FSE_OK);
        EXPECT_EQ(storage_common_remove(storage, "/ext/dir"), FSE_OK);
        // Only the last part of the path is made, so a missing parent makes it fail.
        EXPECT_FALSE(storage_simply_mkdir(storage, "/ext/no/such"));
    });
}

TEST_F(StorageApiTest, MkpathMakesEveryMissingDirectory) {
    run([&] {
        EXPECT_TRUE(storage_simply_mkpath(storage, "/ext/a/b/c"));
        EXPECT_EQ(storage_common_stat(storage, "/ext/a/b", nullptr), FSE_OK);
        EXPECT_EQ(storage_common_stat(storage, "/ext/a/b/c", nullptr), FSE_OK);
        // A path that is already complete counts as success.
        EXPECT_TRUE(storage_simply_mkpath(storage, "/ext/a/b/c"));
        // Here "a" exists already and only "x" is added.
        EXPECT_TRUE(storage_simply_mkpath(storage, "/ext/a/x"));
        // A file on the way stops it.
        File* file = storage_file_alloc(storage);
        ASSERT_TRUE(storage_file_open(file, "/ext/a/file", FSAM_WRITE, FSOM_CREATE_NEW));
        storage_file_free(file);
        EXPECT_FALSE(storage_simply_mkpath(storage, "/ext/a/file/d"));
        // The read-only backup makes nothing.
        EXPECT_FALSE(storage_simply_mkpath(storage, "/bkp/x/y"));
        EXPECT_EQ(storage_common_stat(storage, "/bkp/x", nullptr), FSE_NOT_EXIST);
    });
}

TEST_F(StorageApiTest, NextFileNameCountsPastTheTakenOnes) {
    run([&] {
        EXPECT_TRUE(storage_simply_mkdir(storage, "/ext/n"));
        MavoString* next = mavo_string_alloc();
        // The last argument limits the length of the name that is returned.
        storage_get_next_filename(storage, "/ext/n", "name", ".txt", next, 255);
        // The answer carries neither directory nor extension, and a free name comes back without a
        // number.
        EXPECT_STREQ(mavo_string_get_cstr(next), "name");
        // Takes the bare name and number 1, which leaves 2 as the first free number.
        for (const char* path : {"/ext/n/name.txt", "/ext/n/name1.txt"}) {
            File* file = storage_file_alloc(storage);
            ASSERT_TRUE(storage_file_open(file, path, FSAM_WRITE, FSOM_CREATE_NEW));
            storage_file_free(file);
        }
        storage_get_next_filename(storage, "/ext/n", "name", ".txt", next, 255);
        EXPECT_STREQ(mavo_string_get_cstr(next), "name2");
        // "name2" is exactly five characters long, so a limit of 5 still admits it.
        storage_get_next_filename(storage, "/ext/n", "name", ".txt", next, 5);
        EXPECT_STREQ(mavo_string_get_cstr(next), "name2");
        // With a limit of 4 no numbered name fits and the bare one comes back although name.txt
        // exists, so a caller cannot take the result as free.
        storage_get_next_filename(storage, "/ext/n", "name", ".txt", next, 4);
        EXPECT_STREQ(mavo_string_get_cstr(next), "name");
        // The extension is part of the check: no name.bin exists, so the bare name is free again.
        storage_get_next_filename(storage, "/ext/n", "name", ".bin", next, 255);
        EXPECT_STREQ(mavo_string_get_cstr(next), "name");
        mavo_string_free(next);
    });
}

// Needs no running service, so it does without the fixture. Both functions must give the same
// text, and the numbers 10 and 42 get the shared one for unknown codes.
TEST(StorageErrorText, EveryCodeAndAnUnknownOne) {
    const std::vector<std::pair<int, const char*>> table = {
        {FSE_OK, "OK"},
        {FSE_NOT_READY, "filesystem not ready"},
        {FSE_EXIST, "file/dir already exist"},
        {FSE_NOT_EXIST, "file/dir not exist"},
        {FSE_INVALID_PARAMETER, "invalid parameter"},
        {FSE_DENIED, "access denied"},
        {FSE_INVALID_NAME, "invalid name/path"},
        {FSE_INTERNAL, "internal error"},
        {FSE_NOT_IMPLEMENTED, "function not implemented"},
        {FSE_ALREADY_OPEN, "file is already open"},
        {10, "unknown error"},
        {42, "unknown error"},
    };
    for (const auto& [code, text] : table) {
        EXPECT_STREQ(filesystem_api_error_get_desc(static_cast<FS_Error>(code)), text) << code;
        EXPECT_STREQ(storage_error_get_desc(static_cast<FS_Error>(code)), text) << code;
    }
}

} // namespace
} // namespace storage_test
