// Archives written by GNU tar unpacked by the booted image onto "/ext" of a card, and read back from the card
// image: plain with folders and a symbolic link, compressed by gzip and by our heatshrink encoder, cut short,
// and a name with ".." stored as is.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "lib/toolbox/tar/tar_archive.h"
#include "tests/lib/toolbox/support/card_test.h"
#include "tests/lib/toolbox/tar/tar_builder.h"

namespace {

namespace fs = std::filesystem;
using tar_test::Bytes;
using toolbox_test::CardTest;

// Larger than the unpacker's copy buffer and not a whole number of sectors.
const std::string kBig = std::string(20000, 'x') + "end";

class TarPeerTest : public CardTest {
  protected:
    void SetUp() override {
        CardTest::SetUp();
        src_ = scratch() / "src";
        fs::create_directories(src_ / "a/deep");
        fs::create_directories(src_ / "empty");
        std::ofstream(src_ / "a/b.txt") << "bee";
        std::ofstream(src_ / "a/deep/big.bin") << kBig;
        std::ofstream(src_ / "c.txt") << "sea";
        fs::create_symlink("c.txt", src_ / "link");
    }
    int sh(const std::string& command) {
        return std::system(("cd " + scratch().string() + " && " + command).c_str());
    }
    Bytes read(const std::string& name) {
        std::ifstream in(scratch() / name, std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), {});
    }
    // Puts archive at /ext/pkg/res and unpacks it into /ext/out on the device.
    bool unpack(const Bytes& archive, TarOpenMode mode) {
        put("/ext/pkg/res", archive);
        bool result = false;
        run([&] {
            TarArchive* tar = tar_archive_alloc(storage());
            ASSERT_TRUE(tar_archive_open(tar, "/ext/pkg/res", mode));
            result = tar_archive_unpack_to(tar, "/ext/out", nullptr);
            tar_archive_free(tar);
        });
        return result;
    }
    fs::path src_;
};

TEST_F(TarPeerTest, GnuTarArchivePlainAndCompressed) {
    ASSERT_EQ(sh("tar --format=gnu --sort=name -C src -cf res.tar a c.txt empty link && gzip -k -9 res.tar"),
              0);
    const Bytes plain = read("res.tar");
    const struct {
        const char* what;
        Bytes archive;
        TarOpenMode mode;
    } cases[] = {
        // GNU tar's magic is not the POSIX one: taken as tar all the same.
        {"plain, detected", plain, TarOpenModeReadAuto},
        {"gzip, detected", read("res.tar.gz"), TarOpenModeReadAuto},
        {"heatshrink 13/4, detected", tar_test::heatshrink_of(plain, 13, 4), TarOpenModeReadAuto},
    };
    for (size_t i = 0; i < std::size(cases); i++)
        put("/ext/pkg/res" + std::to_string(i), cases[i].archive);
    bool results[std::size(cases)] = {};
    run([&] {
        for (size_t i = 0; i < std::size(cases); i++) {
            TarArchive* tar = tar_archive_alloc(storage());
            std::string index = std::to_string(i);
            ASSERT_TRUE(tar_archive_open(tar, ("/ext/pkg/res" + index).c_str(), cases[i].mode));
            results[i] = tar_archive_unpack_to(tar, ("/ext/out" + index).c_str(), nullptr);
            tar_archive_free(tar);
        }
    });
    for (size_t i = 0; i < std::size(cases); i++) {
        const std::string out = "/ext/out" + std::to_string(i);
        const char* what = cases[i].what;
        EXPECT_TRUE(results[i]) << what << "\n" << log();
        EXPECT_EQ(list(out),
                  (std::vector<std::string>{out + "/a", out + "/a/b.txt", out + "/a/deep",
                                            out + "/a/deep/big.bin", out + "/c.txt", out + "/empty"}))
            << what;
        EXPECT_TRUE(is_dir(out + "/empty")) << what;
        EXPECT_EQ(get_text(out + "/a/b.txt"), "bee") << what;
        EXPECT_EQ(get_text(out + "/c.txt"), "sea") << what;
        EXPECT_EQ(get_text(out + "/a/deep/big.bin"), kBig) << what;
    }
    EXPECT_TRUE(logged("[W][TarArch] not extracting unsupported type \"link\""));
    EXPECT_TRUE(logged("[D][TarArch] Gzip detected"));
    EXPECT_TRUE(logged("[D][TarArch] Heatshrink detected"));
    EXPECT_TRUE(logged("[W][TarArch] File format cannot be recognized, assuming TAR"));
}

TEST_F(TarPeerTest, GnuTarArchiveCutShortFailsAfterWhatCameBefore) {
    ASSERT_EQ(
        sh("tar --format=ustar -C src -cf res.tar c.txt a/deep/big.bin a/b.txt && truncate -s 20000 res.tar"),
        0);
    EXPECT_FALSE(unpack(read("res.tar"), TarOpenModeRead));
    EXPECT_EQ(get_text("/ext/out/c.txt"), "sea");
    EXPECT_FALSE(exists("/ext/out/a/b.txt"));
}

// The most common way to make an archive of a folder: every name begins "./", the first is "./" itself.
TEST_F(TarPeerTest, GnuTarArchiveOfAFoldersContentUnpacksIntoTheDestination) {
    ASSERT_EQ(sh("rm src/link && tar -C src -cf res.tar ."), 0);
    EXPECT_TRUE(unpack(read("res.tar"), TarOpenModeRead)) << log();
    EXPECT_EQ(get_text("/ext/out/a/b.txt"), "bee");
    EXPECT_EQ(get_text("/ext/out/c.txt"), "sea");
    EXPECT_EQ(get("/ext/out/a/deep/big.bin").size(), kBig.size());
    EXPECT_TRUE(is_dir("/ext/out/empty"));
}

TEST_F(TarPeerTest, GnuTarNameWithDotDotIsRefused) {
    ASSERT_EQ(sh("tar -C src/a -P -cf res.tar b.txt ../c.txt 2>/dev/null"), 0);
    EXPECT_FALSE(unpack(read("res.tar"), TarOpenModeRead));
    EXPECT_TRUE(logged("[E][TarArch] Refusing entry \"../c.txt\": '..' leaves '/ext/out'")) << log();
    EXPECT_EQ(list("/ext"),
              (std::vector<std::string>{"/ext/out", "/ext/out/b.txt", "/ext/pkg", "/ext/pkg/res"}));
    EXPECT_FALSE(exists("/ext/c.txt"));
}

} // namespace
