// Archives written by GNU tar (plain, folders, a symbolic link, cut short, gzip-compressed by gzip, and a
// name with ".." stored as is) unpacked onto the fake card.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "lib/toolbox/tar/tar_archive.h"
#include "tests/lib/toolbox/support/toolbox_test.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;
using toolbox_test::ToolboxTest;

class TarPeerTest : public ToolboxTest {
  protected:
    void SetUp() override {
        ToolboxTest::SetUp();
        dir_ = fs::temp_directory_path() / ("vantrel_tar_peer_" + std::to_string(::getpid()));
        fs::create_directories(dir_ / "src/a/deep");
        std::ofstream(dir_ / "src/a/b.txt") << "bee";
        std::ofstream(dir_ / "src/a/deep/big.bin") << std::string(50000, 'x') << "end";
        std::ofstream(dir_ / "src/c.txt") << "sea";
        fs::create_symlink("c.txt", dir_ / "src/link");
    }
    void TearDown() override { fs::remove_all(dir_); }
    int sh(const std::string& command) {
        return std::system(("cd " + dir_.string() + " && " + command).c_str());
    }
    Bytes read(const std::string& name) {
        std::ifstream in(dir_ / name, std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), {});
    }
    bool unpack(const Bytes& archive, TarOpenMode mode) {
        fake_storage::put("/ext/pkg/res", archive);
        bool result = false;
        run([&] {
            TarArchive* tar = tar_archive_alloc(storage());
            ASSERT_TRUE(tar_archive_open(tar, "/ext/pkg/res", mode));
            result = tar_archive_unpack_to(tar, "/ext/out", nullptr);
            tar_archive_free(tar);
        });
        return result;
    }
    fs::path dir_;
};

TEST_F(TarPeerTest, GnuTarArchivePlainAndGzipped) {
    ASSERT_EQ(sh("tar --format=gnu --sort=name -C src -cf res.tar a c.txt link && gzip -k -9 res.tar"), 0);
    for (auto [file, mode] :
         {std::pair{"res.tar", TarOpenModeReadAuto}, std::pair{"res.tar.gz", TarOpenModeReadAuto},
          std::pair{"res.tar.gz", TarOpenModeReadGzip}}) {
        fake_storage::reset();
        EXPECT_TRUE(unpack(read(file), mode)) << file;
        EXPECT_EQ(fake_storage::list("/ext/out"),
                  (std::vector<std::string>{"/ext/out/a", "/ext/out/a/b.txt", "/ext/out/a/deep",
                                            "/ext/out/a/deep/big.bin", "/ext/out/c.txt"}))
            << file;
        EXPECT_EQ(fake_storage::get_text("/ext/out/a/deep/big.bin"), std::string(50000, 'x') + "end");
        EXPECT_TRUE(logged("[W][TarArch] not extracting unsupported type \"link\""));
    }
}

TEST_F(TarPeerTest, GnuTarArchiveCutShortFails) {
    ASSERT_EQ(sh("tar --format=ustar -C src -cf res.tar a/deep/big.bin c.txt && truncate -s 20000 res.tar"),
              0);
    EXPECT_FALSE(unpack(read("res.tar"), TarOpenModeRead));
    EXPECT_FALSE(fake_storage::exists("/ext/out/c.txt"));
}

TEST_F(TarPeerTest, GnuTarNameWithDotDotIsRefused) {
    ASSERT_EQ(sh("tar -C src/a -P -cf res.tar ../c.txt 2>/dev/null"), 0);
    EXPECT_FALSE(unpack(read("res.tar"), TarOpenModeRead));
    EXPECT_TRUE(logged("[E][TarArch] Refusing entry \"../c.txt\""));
    EXPECT_EQ(fake_storage::list("/ext"), (std::vector<std::string>{"/ext/pkg", "/ext/pkg/res"}));
}

} // namespace
