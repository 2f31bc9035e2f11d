// Opens and the bookkeeping behind them: path roots, sharing and conflicts, the read-only backup, the
// per-application aliases, closes and their events, timestamps and the shutdown on the power event.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "applications/services/storage/storage_power.h"
#include "tests/applications/services/storage/storage_test_support.h"

namespace storage_test {
namespace {

// Each test hands its whole body to run() and reaches the service in two ways: through the client
// functions, or by send() and send_path(), which pass a command with a raw SAData and read the
// SAReturn. The File handle carries the error of its latest call, so a test reads
// storage_file_get_error() straight after the call it checks. Handles are reused across opens to
// show what a refusal or a close leaves registered. Several tests also look past the answers, at
// the service's file list, its message queue, the log or the card itself.
class StorageFilesTest : public StorageTest {
  protected:
    // Writes a file through the client calls.
    void write_file(const char* path, const std::string& text) {
        File* file = storage_file_alloc(storage);
        ASSERT_TRUE(storage_file_open(file, path, FSAM_WRITE, FSOM_CREATE_ALWAYS)) << path;
        EXPECT_EQ(storage_file_write(file, text.data(), text.size()), text.size());
        // Freeing also ends the open. The handle is not closed first, and a later writer, reader
        // or remove on the path would meet a conflict if it were still registered.
        storage_file_free(file);
    }
    // FSOM_NONBLOCKING makes a conflict come back as a plain failure with FSE_ALREADY_OPEN. The
    // tests hold the conflicting handle on the same thread, so an open that waited for its release
    // would never return. FSOM_OPEN_ALWAYS lets the same helper create a missing file for a
    // writer.
    bool open_nonblocking(File* file, const char* path, FS_AccessMode mode) {
        return storage_file_open(file, path, mode,
                                 static_cast<FS_OpenMode>(FSOM_OPEN_ALWAYS | FSOM_NONBLOCKING));
    }
};

TEST_F(StorageFilesTest, PathRootsAreExactAndCaseSensitive) {
    run([&] {
        EXPECT_EQ(send_path(StorageCommandSDStatus, "/ext"), FSE_OK);
        EXPECT_EQ(send_path(StorageCommandSDStatus, "/ext/"), FSE_OK);
        // Nothing creates /bkp/a: the status depends on the storage that the root selects, not on
        // the rest of the path.
        EXPECT_EQ(send_path(StorageCommandSDStatus, "/bkp/a"), FSE_OK);
        // The roots are missed in different ways: the name runs on without a slash (/extra,
        // /bkpx), has the wrong case, is cut short, lacks the leading slash, or is empty.
        for (const char* path : {"/extra/x", "/EXT/x", "/ex", "ext/x", "/bkpx", ""}) {
            EXPECT_EQ(send_path(StorageCommandSDStatus, path), FSE_INVALID_NAME) << path;
            // A new handle for each path, so the error read below cannot be left over from the
            // path before.
            File* file = storage_file_alloc(storage);
            EXPECT_FALSE(open_nonblocking(file, path, FSAM_READ));
            EXPECT_EQ(storage_file_get_error(file), FSE_INVALID_NAME) << path;
            storage_file_free(file);
        }
    });
}

TEST_F(StorageFilesTest, ReadersShareAPathAndAnyWriterOrDirectoryConflicts) {
    run([&] {
        write_file("/ext/a.txt", "shared");
        // Both readers stay open while the third handle tries each conflicting access. It is
        // reused without a close after every FSE_ALREADY_OPEN, as those refusals leave nothing
        // registered for it.
        File* reader1 = storage_file_alloc(storage);
        File* reader2 = storage_file_alloc(storage);
        File* other = storage_file_alloc(storage);
        ASSERT_TRUE(open_nonblocking(reader1, "/ext/a.txt", FSAM_READ));
        ASSERT_TRUE(open_nonblocking(reader2, "/ext/a.txt", FSAM_READ));
        // A writer while readers are open, a directory open on the path, and a remove all conflict.
        EXPECT_FALSE(open_nonblocking(other, "/ext/a.txt", FSAM_WRITE));
        EXPECT_EQ(storage_file_get_error(other), FSE_ALREADY_OPEN);
        EXPECT_FALSE(open_nonblocking(other, "/ext/a.txt", FSAM_READ_WRITE));
        EXPECT_EQ(storage_file_get_error(other), FSE_ALREADY_OPEN);
        SAData data{};
        // The command is sent directly because storage_dir_open() takes no open mode and so cannot
        // be told not to block. The result comes in two places: the bool in the answer and the
        // error in the handle.
        data.dopen = {other, "/ext/a.txt", mavo_thread_get_current_id()};
        SAReturn answer{};
        send(StorageCommandDirOpen, &data, &answer);
        EXPECT_FALSE(answer.bool_value);
        EXPECT_EQ(storage_file_get_error(other), FSE_ALREADY_OPEN);
        EXPECT_EQ(storage_common_remove(storage, "/ext/a.txt"), FSE_ALREADY_OPEN);
        // The same name in other letter case passes the bookkeeping; the FAT layer's own lock refuses it.
        EXPECT_FALSE(open_nonblocking(other, "/ext/A.TXT", FSAM_WRITE));
        EXPECT_EQ(storage_file_get_error(other), FSE_INTERNAL);
        // FSE_INTERNAL alone does not name the cause; the handle also keeps the FAT layer's own
        // code, which shows that it was the lock.
        EXPECT_EQ(other->internal_error_id, FR_LOCKED);
        // The FAT layer refused after the service had registered the handle, so a close is still
        // due. It returns false because no file was opened behind the handle.
        EXPECT_FALSE(storage_file_close(other));
        EXPECT_TRUE(storage_file_close(reader1));
        EXPECT_TRUE(storage_file_close(reader2));
        // The same call was refused above, so the open readers were the only obstacle.
        EXPECT_EQ(storage_common_remove(storage, "/ext/a.txt"), FSE_OK);
        storage_file_free(reader1);
        storage_file_free(reader2);
        storage_file_free(other);
    });
}

TEST_F(StorageFilesTest, AWriterExcludesReadersAndTheRemove) {
    run([&] {
        File* writer = storage_file_alloc(storage);
        File* reader = storage_file_alloc(storage);
        ASSERT_TRUE(open_nonblocking(writer, "/ext/w.bin", FSAM_WRITE));
        EXPECT_FALSE(open_nonblocking(reader, "/ext/w.bin", FSAM_READ));
        EXPECT_EQ(storage_file_get_error(reader), FSE_ALREADY_OPEN);
        // The thread that holds the writer is the one asking, and it is refused all the same: the
        // conflict goes by path, not by owner.
        EXPECT_EQ(storage_common_remove(storage, "/ext/w.bin"), FSE_ALREADY_OPEN);
        // This releases the path without an explicit close; otherwise the read open on the next
        // line would fail with FSE_ALREADY_OPEN.
        storage_file_free(writer);
        EXPECT_TRUE(open_nonblocking(reader, "/ext/w.bin", FSAM_READ));
        storage_file_free(reader);
    });
}

TEST_F(StorageFilesTest, TheCheckedBackupRefusesEveryChangeAndServesReads) {
    run([&] {
        // Writable for a moment, to place a file on it.
        SAData data{};
        // The folder and file have to be made between this request and the one that sets the flag
        // again, since mkdir and opens for writing are refused while it is set.
        data.readonly.readonly = false;
        SAReturn answer{};
        send(StorageCommandBackupReadOnly, &data, &answer);
        EXPECT_TRUE(answer.bool_value);
        EXPECT_EQ(storage_common_mkdir(storage, "/bkp/recovery"), FSE_OK);
        write_file("/bkp/recovery/r.bin", "backup");
        data.readonly.readonly = true;
        send(StorageCommandBackupReadOnly, &data, &answer);

        File* file = storage_file_alloc(storage);
        // The handle is not closed between the passes, and the read open further down still
        // succeeds on it.
        for (FS_AccessMode mode : {FSAM_WRITE, FSAM_READ_WRITE}) {
            EXPECT_FALSE(storage_file_open(file, "/bkp/recovery/n.bin", mode, FSOM_CREATE_ALWAYS));
            EXPECT_EQ(storage_file_get_error(file), FSE_DENIED);
        }
        EXPECT_EQ(storage_common_mkdir(storage, "/bkp/d"), FSE_DENIED);
        EXPECT_EQ(storage_common_remove(storage, "/bkp/recovery/r.bin"), FSE_DENIED);
        EXPECT_EQ(send_path(StorageCommandSDFormat, "/bkp"), FSE_DENIED);
        EXPECT_EQ(send_path(StorageCommandSDUnmount, "/bkp"), FSE_DENIED);
        // The path "/" lies under neither root, yet the answer is FSE_DENIED and not
        // FSE_INVALID_NAME: repartitioning is refused for the sake of the protected backup,
        // whatever storage is named.
        EXPECT_EQ(send_path(StorageCommandSDMakePartitions, "/"), FSE_DENIED);

        // Reads work; write, truncate and sync through a read handle are refused.
        ASSERT_TRUE(storage_file_open(file, "/bkp/recovery/r.bin", FSAM_READ, FSOM_OPEN_EXISTING));
        // Zeroed because the file holds no terminator: 16 bytes are asked for, 6 arrive, and the
        // seventh must be 0 for the string comparison.
        char text[16] = {};
        EXPECT_EQ(storage_file_read(file, text, sizeof(text)), 6u);
        EXPECT_STREQ(text, "backup");
        EXPECT_EQ(storage_file_write(file, "x", 1), 0u);
        EXPECT_EQ(storage_file_get_error(file), FSE_DENIED);
        EXPECT_FALSE(storage_file_truncate(file));
        EXPECT_EQ(storage_file_get_error(file), FSE_DENIED);
        SAData sync{};
        sync.file.file = file;
        // Preset to true, so that the false below must have been written by the service.
        answer.bool_value = true;
        send(StorageCommandFileSync, &sync, &answer);
        EXPECT_FALSE(answer.bool_value);
        EXPECT_EQ(storage_file_get_error(file), FSE_DENIED);
        storage_file_free(file);
    });
}

TEST_F(StorageFilesTest, DataAndAssetsAreTheCallingApplicationsFolders) {
    run([&] {
        // A failed ASSERT inside the thread's lambda returns from that lambda only. The flag then
        // stays false, and the check after the join ends the test.
        bool done = false;
        MavoThread* app = start_app_thread("App", "abc", [&] {
            File* file = storage_file_alloc(storage);
            ASSERT_TRUE(storage_file_open(file, "/data/x", FSAM_WRITE, FSOM_CREATE_ALWAYS));
            storage_file_free(file);
            EXPECT_EQ(storage_common_stat(storage, "/assets/y", nullptr), FSE_NOT_EXIST);
            done = true;
        });
        mavo_thread_join(app);
        mavo_thread_free(app);
        ASSERT_TRUE(done);
        FileInfo info{};
        // No one called mkdir for this folder; opening /data/x from the thread with the id "abc"
        // made it.
        EXPECT_EQ(storage_common_stat(storage, "/ext/apps_data/abc", &info), FSE_OK);
        EXPECT_TRUE(file_info_is_dir(&info));
        EXPECT_TRUE(storage_file_exists(storage, "/ext/apps_data/abc/x"));
        // Assets are never created.
        EXPECT_EQ(storage_common_stat(storage, "/ext/apps_assets", nullptr), FSE_NOT_EXIST);

        // Resolving rewrites the caller's string in place and makes the data folder of this thread's id.
        MavoString* path = mavo_string_alloc_set_str("/data/logs/today");
        SAData data{};
        // The path goes in as a MavoString, not a char pointer, so that the service can replace
        // its text. The thread id decides whose folder is used.
        data.cresolvepath = {path, mavo_thread_get_current_id()};
        SAReturn answer{};
        send(StorageCommandCommonResolvePath, &data, &answer);
        const std::string appid = mavo_thread_get_appid(mavo_thread_get_current_id());
        // Only the /data prefix is exchanged; "/logs/today" is carried over unchanged.
        EXPECT_EQ(std::string(mavo_string_get_cstr(path)), "/ext/apps_data/" + appid + "/logs/today");
        EXPECT_EQ(storage_common_stat(storage, ("/ext/apps_data/" + appid).c_str(), nullptr), FSE_OK);
        // The request still points to this string object, so changing its text is enough to send
        // it again.
        mavo_string_set_str(path, "/assets/fonts/a.bin");
        send(StorageCommandCommonResolvePath, &data, &answer);
        EXPECT_EQ(std::string(mavo_string_get_cstr(path)), "/ext/apps_assets/" + appid + "/fonts/a.bin");
        mavo_string_free(path);

        // mkdir under /data makes the application folder first.
        MavoThread* second = start_app_thread(
            "App2", "def", [&] { EXPECT_EQ(storage_common_mkdir(storage, "/data/sub"), FSE_OK); });
        mavo_thread_join(second);
        mavo_thread_free(second);
        EXPECT_EQ(storage_common_stat(storage, "/ext/apps_data/def/sub", nullptr), FSE_OK);
    });
}

TEST_F(StorageFilesTest, ClosesPublishTheirEventAndAClosedHandleIsRefused) {
    run([&] {
        // The callback has no captures and gets this vector through its context pointer, so the
        // vector must outlive the subscription.
        std::vector<uint8_t> events;
        MavoPubSubSubscription* sub = mavo_pubsub_subscribe(
            storage_get_pubsub(storage),
            [](const void* message, void* context) {
                static_cast<std::vector<uint8_t>*>(context)->push_back(
                    static_cast<const StorageEvent*>(message)->type);
            },
            &events);
        File* file = storage_file_alloc(storage);
        ASSERT_TRUE(storage_file_open(file, "/ext/c.txt", FSAM_WRITE, FSOM_CREATE_ALWAYS));
        EXPECT_TRUE(storage_file_is_open(file));
        EXPECT_FALSE(storage_file_is_dir(file));
        EXPECT_TRUE(storage_file_close(file));
        EXPECT_FALSE(storage_file_is_open(file));
        ASSERT_TRUE(storage_dir_open(file, "/ext"));
        EXPECT_TRUE(storage_file_is_dir(file));
        EXPECT_TRUE(storage_dir_close(file));
        // Two opens and two closes leave two entries: opens publish nothing, and the event type
        // follows what the handle was open as.
        EXPECT_EQ(events, (std::vector<uint8_t>{StorageEventTypeFileClose, StorageEventTypeDirClose}));

        EXPECT_FALSE(storage_file_close(file));
        EXPECT_EQ(storage_file_get_error(file), FSE_INVALID_PARAMETER);
        char byte;
        EXPECT_EQ(storage_file_read(file, &byte, 1), 0u);
        EXPECT_EQ(storage_file_get_error(file), FSE_INVALID_PARAMETER);
        // The refused close and read published nothing.
        EXPECT_EQ(events.size(), 2u);

        // A failed backend open stays registered until the close, which then answers the failure.
        EXPECT_FALSE(storage_file_open(file, "/ext/missing", FSAM_READ, FSOM_OPEN_EXISTING));
        EXPECT_EQ(storage_file_get_error(file), FSE_NOT_EXIST);
        // Being open means being registered with the service, not having a file behind the handle.
        EXPECT_TRUE(storage_file_is_open(file));
        EXPECT_FALSE(storage_file_close(file));
        EXPECT_EQ(storage_file_get_error(file), FSE_INVALID_PARAMETER);
        // The failing close still removed the registration, and with it the list's last entry.
        EXPECT_EQ(storage->storage[ST_EXT].files, nullptr);
        mavo_pubsub_unsubscribe(storage_get_pubsub(storage), sub);
        storage_file_free(file);
    });
}

TEST_F(StorageFilesTest, ChangesRefreshTheStoragesTimestampAndReadsDoNot) {
    run([&] {
        // The path only selects the storage, and the service writes the result through the
        // pointer.
        auto timestamp = [&](const char* path) {
            uint32_t value = 0;
            SAData data{};
            data.ctimestamp = {path, &value, mavo_thread_get_current_id()};
            SAReturn answer{};
            send(StorageCommandCommonTimestamp, &data, &answer);
            EXPECT_EQ(answer.error_value, FSE_OK);
            return value;
        };
        EXPECT_EQ(timestamp("/ext"), 1000u);
        // The clock is moved before each step, so the stamp shows which step refreshed it last.
        g_rtc_seconds = 2000;
        EXPECT_EQ(storage_common_mkdir(storage, "/ext/t"), FSE_OK);
        EXPECT_EQ(timestamp("/ext/anything"), 2000u);
        EXPECT_EQ(timestamp("/bkp"), 1000u);
        g_rtc_seconds = 3000;
        File* file = storage_file_alloc(storage);
        ASSERT_TRUE(storage_file_open(file, "/ext/t/f", FSAM_WRITE, FSOM_CREATE_ALWAYS));
        // The open for writing refreshes the stamp by itself, before any byte is written.
        EXPECT_EQ(timestamp("/ext"), 3000u);
        g_rtc_seconds = 4000;
        storage_file_write(file, "abc", 3);
        EXPECT_EQ(timestamp("/ext"), 4000u);
        storage_file_close(file);
        // The clock moves only after the close, so the 4000 expected below holds whether or not a
        // close refreshes the stamp.
        g_rtc_seconds = 5000;
        ASSERT_TRUE(storage_file_open(file, "/ext/t/f", FSAM_READ, FSOM_OPEN_EXISTING));
        char text[3];
        storage_file_read(file, text, 3);
        EXPECT_EQ(storage_common_stat(storage, "/ext/t/f", nullptr), FSE_OK);
        EXPECT_EQ(timestamp("/ext"), 4000u);
        storage_file_free(file);

        // A marker value: on an invalid path the error is answered and the caller's variable is
        // not written.
        uint32_t untouched = 77;
        SAData data{};
        data.ctimestamp = {"/nowhere", &untouched, mavo_thread_get_current_id()};
        SAReturn answer{};
        send(StorageCommandCommonTimestamp, &data, &answer);
        EXPECT_EQ(answer.error_value, FSE_INVALID_NAME);
        EXPECT_EQ(untouched, 77u);
    });
}

TEST_F(StorageFilesTest, ThePowerShutdownEventSyncsOpenWritersAndEndsServing) {
    run([&] {
        // The file is deliberately left open, so its final size has to reach the card through the
        // shutdown and not through a close.
        File* file = storage_file_alloc(storage);
        ASSERT_TRUE(storage_file_open(file, "/ext/unsynced.bin", FSAM_WRITE, FSOM_CREATE_ALWAYS));
        std::vector<uint8_t> data = pattern(3000, 5);
        ASSERT_EQ(storage_file_write(file, data.data(), data.size()), data.size());
        // Other power events are ignored.
        vtest::power_standin_send(9);
        EXPECT_EQ(send_path(StorageCommandSDStatus, "/ext"), FSE_OK);
        vtest::power_standin_send(PowerEventShutdown);
        const std::string done = "[I][StorageProcessing] \x1b[0mStorage shutdown done\r\n";
        size_t at = log.find(done);
        EXPECT_NE(at, std::string::npos) << log;
        // The second search starts one past the first hit, so the message must appear exactly
        // once.
        EXPECT_EQ(log.find(done, at + 1), std::string::npos) << log;

        // What the card now holds, read with the FAT layer behind the service's back: the file and its size.
        FatFileInfo info{};
        // Volume "1:" is the one the service serves as /ext.
        ASSERT_EQ(f_stat("1:/unsynced.bin", &info), FR_OK);
        EXPECT_EQ(info.fsize, 3000u);

        // A request after the shutdown is never answered.
        bool answered = false;
        // This thread stays blocked in its request, so it is neither joined nor freed; a join
        // would hang the test.
        MavoThread* late = start_app_thread("Late", "late", [&] {
            storage_common_stat(storage, "/ext", nullptr);
            answered = true;
        });
        kernel_task_delay(1000);
        EXPECT_FALSE(answered);
        // The waiting message shows that the thread did send its request and that nothing took it
        // from the queue.
        EXPECT_EQ(mavo_message_queue_get_count(storage->message_queue), 1u);
        (void)late;
    });
}

} // namespace
} // namespace storage_test
