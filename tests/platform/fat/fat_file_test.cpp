// File I/O on every volume type: round trips, seeking, truncating, open modes, locks, space.
#include "tests/platform/fat/fat_test_support.h"

#include <cstring>

namespace {

// Cluster sizes differ between the volume kinds, so the tests state sizes and free space in
// clusters, through the two helpers below, and not in fixed byte counts.
class FileIo : public FormattedVolume {
  protected:
    uint32_t free_clusters() {
        // Zeroed so that a failed f_getfree does not make the function return an unset number. The
        // check is an EXPECT because the ASSERT macros need a function returning void.
        FatSpace space{};
        EXPECT_EQ(f_getfree("0:", &space), FR_OK);
        return space.free_clusters;
    }
    // csize counts sectors of 512 bytes.
    uint32_t cluster_bytes() { return volume.csize * 512u; }
};

TEST_P(FileIo, RoundTripsFilesOfManySizesAcrossARemount) {
    const size_t cb = cluster_bytes();
    // The sizes lie just below, on and just above the sector and cluster borders. On a volume with
    // one-sector clusters some repeat (cb - 1 is 511), which does no harm because the file names
    // come from the index.
    const size_t sizes[] = {0, 1, 511, 512, 513, cb - 1, cb, cb + 1, 3 * cb + 7, 200000};
    for (size_t i = 0; i < std::size(sizes); i++) {
        std::string name = "0:/file" + std::to_string(i) + ".bin";
        // The index is the seed too, so two files of equal size still hold different bytes and
        // cannot be mistaken for each other.
        write_file(name.c_str(), pattern(sizes[i], static_cast<uint32_t>(i)));
    }
    remount();
    for (size_t i = 0; i < std::size(sizes); i++) {
        std::string name = "0:/file" + std::to_string(i) + ".bin";
        EXPECT_EQ(read_file(name.c_str()), pattern(sizes[i], static_cast<uint32_t>(i))) << name;
    }
}

TEST_P(FileIo, UnalignedChunksReadBackWhatWasWritten) {
    std::vector<uint8_t> data = pattern(70000, 7);
    FatFile f;
    ASSERT_EQ(f_open(&f, "0:/chunks.bin", FA_WRITE | FA_CREATE_NEW), FR_OK);
    // Pieces of 1000 bytes drift across the sector borders: the first ends 488 bytes into the
    // second sector, so the next write has to continue inside a partly filled one.
    for (size_t at = 0; at < data.size(); at += 1000) {
        uint32_t n = static_cast<uint32_t>(std::min<size_t>(1000, data.size() - at));
        uint32_t bw;
        ASSERT_EQ(f_write(&f, data.data() + at, n, &bw), FR_OK);
        ASSERT_EQ(bw, n);
    }
    ASSERT_EQ(f_close(&f), FR_OK);
    ASSERT_EQ(f_open(&f, "0:/chunks.bin", FA_READ), FR_OK);
    std::vector<uint8_t> back;
    uint8_t buf[333];
    uint32_t br;
    // The reads use another odd size, so they do not line up with the writes. 210 full reads give
    // 69930 bytes, the next gives the last 70, and one more returns 0 and ends the loop. Reaching
    // the end is FR_OK, not an error.
    do {
        ASSERT_EQ(f_read(&f, buf, sizeof(buf), &br), FR_OK);
        back.insert(back.end(), buf, buf + br);
    } while (br > 0);
    EXPECT_TRUE(f_eof(&f));
    EXPECT_EQ(f_close(&f), FR_OK);
    EXPECT_EQ(back, data);
}

TEST_P(FileIo, SeekingBackAndForthReadsTheRightBytes) {
    std::vector<uint8_t> data = pattern(5 * cluster_bytes() + 100, 3);
    write_file("0:/seek.bin", data);
    FatFile f;
    ASSERT_EQ(f_open(&f, "0:/seek.bin", FA_READ), FR_OK);
    // The offsets jump back as well as forward, so following the cluster chain onwards from the
    // current position is not enough. The last one, a byte before the end of the second cluster,
    // makes the three bytes straddle a cluster border.
    for (uint64_t ofs : {uint64_t{3} * cluster_bytes(), uint64_t{10}, uint64_t{cluster_bytes()},
                         data.size() - 5, uint64_t{2} * cluster_bytes() - 1}) {
        ASSERT_EQ(f_lseek(&f, ofs), FR_OK);
        uint8_t b[3];
        uint32_t br;
        ASSERT_EQ(f_read(&f, b, 3, &br), FR_OK);
        ASSERT_EQ(br, 3u);
        EXPECT_EQ(0, memcmp(b, data.data() + ofs, 3)) << "at " << ofs;
    }
    // A read-only file cannot grow: the position stops at the end.
    ASSERT_EQ(f_lseek(&f, data.size() + 1000), FR_OK);
    // The seek itself returned FR_OK, so a caller has to compare f_tell with the offset it asked
    // for to notice that it was cut short.
    EXPECT_EQ(f_tell(&f), data.size());
    EXPECT_EQ(f_close(&f), FR_OK);
}

TEST_P(FileIo, SeekBeyondTheEndOfAWritableFileExtendsItWithZeros) {
    write_file("0:/grow.bin", pattern(100, 1));
    FatFile f;
    ASSERT_EQ(f_open(&f, "0:/grow.bin", FA_READ | FA_WRITE), FR_OK);
    // Three whole clusters and 17 bytes, so the seek has to allocate clusters and stop inside the
    // last one. With 512-byte clusters this is 1553.
    const uint64_t far = 3 * cluster_bytes() + 17;
    ASSERT_EQ(f_lseek(&f, far), FR_OK);
    EXPECT_EQ(f_tell(&f), far);
    // The size grows at the seek, before anything is written there.
    EXPECT_EQ(f_size(&f), far);
    uint32_t bw;
    ASSERT_EQ(f_write(&f, "X", 1, &bw), FR_OK);
    ASSERT_EQ(f_close(&f), FR_OK);
    remount();
    std::vector<uint8_t> back = read_file("0:/grow.bin");
    ASSERT_EQ(back.size(), far + 1);
    std::vector<uint8_t> head = pattern(100, 1);
    EXPECT_TRUE(std::equal(head.begin(), head.end(), back.begin()));
    // Covers the rest of the first cluster after byte 100 as well as the newly allocated ones. The
    // last byte is left out because it is the "X" written at the far position.
    EXPECT_TRUE(std::all_of(back.begin() + 100, back.end() - 1, [](uint8_t b) { return b == 0; }));
    EXPECT_EQ(back.back(), 'X');
}

TEST_P(FileIo, TruncateCutsAtThePositionAndFreesTheClusters) {
    const uint32_t before = free_clusters();
    std::vector<uint8_t> data = pattern(10 * cluster_bytes(), 9);
    write_file("0:/cut.bin", data);
    // The count drops by the data clusters alone; the directory entry fits in the root as it is.
    EXPECT_EQ(free_clusters(), before - 10);
    FatFile f;
    ASSERT_EQ(f_open(&f, "0:/cut.bin", FA_READ | FA_WRITE), FR_OK);
    // One byte into the third cluster, so three clusters must stay and seven come back.
    ASSERT_EQ(f_lseek(&f, 2 * cluster_bytes() + 1), FR_OK);
    ASSERT_EQ(f_truncate(&f), FR_OK);
    EXPECT_EQ(f_size(&f), 2 * cluster_bytes() + 1);
    ASSERT_EQ(f_close(&f), FR_OK);
    EXPECT_EQ(free_clusters(), before - 3);
    remount();
    // Asked again after a remount to show that the freed clusters are also free on the disk and
    // not just in a count held in memory.
    EXPECT_EQ(free_clusters(), before - 3);
    std::vector<uint8_t> back = read_file("0:/cut.bin");
    data.resize(2 * cluster_bytes() + 1);
    EXPECT_EQ(back, data);
    // Opening without a create flag keeps the content and starts at position 0, so the truncate
    // below cuts the file to nothing and gives back its last three clusters.
    ASSERT_EQ(f_open(&f, "0:/cut.bin", FA_WRITE), FR_OK);
    ASSERT_EQ(f_truncate(&f), FR_OK);
    ASSERT_EQ(f_close(&f), FR_OK);
    EXPECT_EQ(free_clusters(), before);
    EXPECT_TRUE(read_file("0:/cut.bin").empty());
}

TEST_P(FileIo, SpaceComesBackWhenFilesGoAndSurvivesARemount) {
    FatSpace space{};
    ASSERT_EQ(f_getfree("0:", &space), FR_OK);
    EXPECT_EQ(space.fs_type, GetParam().fs_type);
    EXPECT_EQ(space.csize, volume.csize);
    const uint32_t before = space.free_clusters;
    // The first two FAT entries stand for no cluster, so a volume has n_fatent - 2 clusters at
    // most. The comparison is not for equality because the root may already take some.
    EXPECT_LE(before, space.n_fatent - 2); // FAT32 and exFAT keep their root in a cluster
    write_file("0:/a.bin", pattern(5 * cluster_bytes() + 1, 1));
    ASSERT_EQ(f_mkdir("0:/dir"), FR_OK);
    // 5 clusters and 1 byte take 6 clusters, and the new directory takes 1 for its own entries.
    EXPECT_EQ(free_clusters(), before - 7);
    remount();
    EXPECT_EQ(free_clusters(), before - 7);
    ASSERT_EQ(f_unlink("0:/a.bin"), FR_OK);
    ASSERT_EQ(f_unlink("0:/dir"), FR_OK);
    EXPECT_EQ(free_clusters(), before);
    remount();
    EXPECT_EQ(free_clusters(), before);
}

TEST_P(FileIo, WritingUntilTheVolumeIsFullIsRefusedAndReported) {
    const uint32_t before = free_clusters();
    FatFile f;
    ASSERT_EQ(f_open(&f, "0:/fill.bin", FA_WRITE | FA_CREATE_ALWAYS), FR_OK);
    std::vector<uint8_t> chunk(64 * 1024, 0x5A);
    FRESULT res = FR_OK;
    uint64_t total = 0;
    uint32_t bw = 0;
    while (res == FR_OK) {
        res = f_write(&f, chunk.data(), static_cast<uint32_t>(chunk.size()), &bw);
        // Added for the failing write too, since it may store part of the chunk before space runs
        // out. Leaving that part out would make the total below too small.
        total += bw;
        if (res == FR_OK) {
            ASSERT_EQ(bw, chunk.size());
        }
    }
    EXPECT_EQ(res, FR_DENIED);
    // A full volume is told by the result and by a count below the request.
    EXPECT_LT(bw, chunk.size());
    // The file must have used up each cluster that was free at the start, down to the last one.
    EXPECT_EQ(total, uint64_t{before} * cluster_bytes());
    EXPECT_EQ(free_clusters(), 0u);
    ASSERT_EQ(f_close(&f), FR_OK);
    // A directory needs a cluster of its own, so it cannot be made even though the root may have
    // room for its entry.
    EXPECT_EQ(f_mkdir("0:/more"), FR_DENIED);
    ASSERT_EQ(f_unlink("0:/fill.bin"), FR_OK);
    EXPECT_EQ(free_clusters(), before);
}

TEST_P(FileIo, SyncMakesTheSizeVisibleWhileTheFileStaysOpen) {
    FatFile f;
    ASSERT_EQ(f_open(&f, "0:/log.txt", FA_WRITE | FA_CREATE_NEW), FR_OK);
    uint32_t bw;
    ASSERT_EQ(f_write(&f, "hello", 5, &bw), FR_OK);
    // f_stat looks the file up by path, so it sees the new size once the sync has stored it in the
    // directory entry. The handle stays usable, and the next write continues at byte 5.
    ASSERT_EQ(f_sync(&f), FR_OK);
    FatFileInfo info;
    ASSERT_EQ(f_stat("0:/log.txt", &info), FR_OK);
    EXPECT_EQ(info.fsize, 5u);
    EXPECT_TRUE(info.fattrib & AM_ARC);
    ASSERT_EQ(f_write(&f, " world", 6, &bw), FR_OK);
    ASSERT_EQ(f_close(&f), FR_OK);
    ASSERT_EQ(f_stat("0:/log.txt", &info), FR_OK);
    EXPECT_EQ(info.fsize, 11u);
}

// One row of the open-mode table: whether the file is there beforehand, the flags, and what f_open
// must answer. The size and position are compared just for rows that expect FR_OK and are filled
// with zeros in the others.
struct ModeCase {
    const char* what;
    bool exists;
    uint8_t mode;
    FRESULT result;
    uint64_t size_after_open; // when opened
    uint64_t pos_after_open;
};

TEST_P(FileIo, OpenModesCreateTruncateAndPosition) {
    // An existing file has 10 bytes, so a size of 10 means its content was kept and 0 that it was
    // cut or newly made. Position 10 shows that append starts at the end.
    const ModeCase cases[] = {
        {"open existing, missing", false, FA_READ, FR_NO_FILE, 0, 0},
        {"open existing", true, FA_READ, FR_OK, 10, 0},
        {"create new, missing", false, FA_WRITE | FA_CREATE_NEW, FR_OK, 0, 0},
        {"create new, existing", true, FA_WRITE | FA_CREATE_NEW, FR_EXIST, 0, 0},
        {"create always truncates", true, FA_WRITE | FA_CREATE_ALWAYS, FR_OK, 0, 0},
        {"open always keeps", true, FA_WRITE | FA_OPEN_ALWAYS, FR_OK, 10, 0},
        {"open always creates", false, FA_WRITE | FA_OPEN_ALWAYS, FR_OK, 0, 0},
        {"append goes to the end", true, FA_WRITE | FA_OPEN_APPEND, FR_OK, 10, 10},
        {"append and create new, existing", true, FA_WRITE | FA_OPEN_APPEND | FA_CREATE_NEW, FR_EXIST, 0, 0},
        {"append and create new, missing", false, FA_WRITE | FA_OPEN_APPEND | FA_CREATE_NEW, FR_OK, 0, 0},
    };
    for (const ModeCase& c : cases) {
        SCOPED_TRACE(c.what);
        // The result is ignored because the file may not exist, as in the first row. The handle of
        // the previous row has to be closed by now, or the unlink would be refused as locked.
        f_unlink("0:/mode.txt");
        if (c.exists) {
            write_file("0:/mode.txt", pattern(10, 1));
        }
        FatFile f;
        ASSERT_EQ(f_open(&f, "0:/mode.txt", c.mode), c.result);
        if (c.result == FR_OK) {
            EXPECT_EQ(f_size(&f), c.size_after_open);
            EXPECT_EQ(f_tell(&f), c.pos_after_open);
            EXPECT_EQ(f_close(&f), FR_OK);
        }
    }
}

TEST_P(FileIo, HandlesRefuseWhatTheirModeDoesNotAllow) {
    write_file("0:/ro.txt", pattern(10, 1));
    FatFile f;
    uint8_t b[4];
    uint32_t n;
    ASSERT_EQ(f_open(&f, "0:/ro.txt", FA_READ), FR_OK);
    // The handle's own access flags decide, so writing and truncating fail on a read handle and
    // reading fails on a write handle.
    EXPECT_EQ(f_write(&f, "x", 1, &n), FR_DENIED);
    EXPECT_EQ(f_truncate(&f), FR_DENIED);
    EXPECT_EQ(f_close(&f), FR_OK);
    ASSERT_EQ(f_open(&f, "0:/ro.txt", FA_WRITE), FR_OK);
    EXPECT_EQ(f_read(&f, b, 4, &n), FR_DENIED);
    EXPECT_EQ(f_close(&f), FR_OK);
    // A closed handle is no longer an object.
    EXPECT_EQ(f_read(&f, b, 4, &n), FR_INVALID_OBJECT);
    // A second close is reported as an error and not taken as success.
    EXPECT_EQ(f_close(&f), FR_INVALID_OBJECT);
    ASSERT_EQ(f_mkdir("0:/sub"), FR_OK);
    // The answer for a directory depends on the flags: a plain open finds no file of that name,
    // while an open that may create one is denied because the name is taken.
    EXPECT_EQ(f_open(&f, "0:/sub", FA_READ), FR_NO_FILE);
    EXPECT_EQ(f_open(&f, "0:/sub", FA_WRITE | FA_OPEN_ALWAYS), FR_DENIED);
    EXPECT_EQ(f_open(&f, "0:/", FA_READ), FR_INVALID_NAME);
    EXPECT_EQ(f_open(&f, "0:/nodir/x.txt", FA_WRITE | FA_CREATE_ALWAYS), FR_NO_PATH);
}

TEST_P(FileIo, OpenFilesAreLockedAgainstConflictingUse) {
    write_file("0:/busy.txt", pattern(10, 1));
    FatFile reader1, reader2, writer;
    ASSERT_EQ(f_open(&reader1, "0:/busy.txt", FA_READ), FR_OK);
    // Any number of readers may share a file. The other spelling shows that the lock belongs to
    // the file and not to the text of the path.
    ASSERT_EQ(f_open(&reader2, "0:/BUSY.TXT", FA_READ), FR_OK);
    EXPECT_EQ(f_open(&writer, "0:/busy.txt", FA_WRITE), FR_LOCKED);
    EXPECT_EQ(f_unlink("0:/busy.txt"), FR_LOCKED);
    EXPECT_EQ(f_rename("0:/busy.txt", "0:/other.txt"), FR_LOCKED);
    EXPECT_EQ(f_close(&reader1), FR_OK);
    EXPECT_EQ(f_close(&reader2), FR_OK);
    // Works once both readers are closed. From here the rule is tested the other way round: while
    // a writer holds the file, not even a reader gets in.
    ASSERT_EQ(f_open(&writer, "0:/busy.txt", FA_WRITE), FR_OK);
    EXPECT_EQ(f_open(&reader1, "0:/busy.txt", FA_READ), FR_LOCKED);
    EXPECT_EQ(f_close(&writer), FR_OK);
    EXPECT_EQ(f_unlink("0:/busy.txt"), FR_OK);
}

TEST_P(FileIo, FailedTransfersReportDiskErrors) {
    write_file("0:/data.bin", pattern(4096, 1));
    remount();
    FatFile f;
    ASSERT_EQ(f_open(&f, "0:/data.bin", FA_READ | FA_WRITE), FR_OK);
    std::vector<uint8_t> buf(4096);
    uint32_t n;
    // Switched on after the open has succeeded, so that the error arises in f_read and not
    // earlier.
    disk->fail_reads(true);
    EXPECT_EQ(f_read(&f, buf.data(), 100, &n), FR_DISK_ERR);
    disk->fail_reads(false);
    // The handle stays failed: what it holds can no longer be trusted.
    EXPECT_EQ(f_read(&f, buf.data(), 100, &n), FR_DISK_ERR);
    // The result is left unchecked because the handle has already failed.
    f_close(&f);
    disk->fail_writes(true);
    // Making a directory has to write, so the error must reach the caller and not stay hidden in a
    // buffer.
    EXPECT_EQ(f_mkdir("0:/d"), FR_DISK_ERR);
    disk->fail_writes(false);
}

INSTANTIATE_TEST_SUITE_P(Kinds, FileIo, testing::ValuesIn(all_kinds()), kind_name);

} // namespace
