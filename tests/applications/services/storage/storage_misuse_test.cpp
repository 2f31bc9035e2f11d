// Misuse of the storage service stops the system through the crash path.

#include <gtest/gtest.h>

#include "applications/services/storage/storage_processing.h"
#include "applications/services/storage/storages/storage_ext.h"
#include "tests/applications/services/storage/storage_test_support.h"

namespace storage_test {
namespace {

struct Misuse {
    const char* name;
    const char* report;
    std::function<void(Storage*)> act;
};

void PrintTo(const Misuse& m, std::ostream* os) {
    *os << m.name;
}

class StorageMisuseTest : public StorageTest, public testing::WithParamInterface<Misuse> {};

TEST_P(StorageMisuseTest, IsFatal) {
    run_fatal([&] { GetParam().act(storage); });
    EXPECT_NE(log.find(GetParam().report), std::string::npos) << log;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StorageMisuseTest,
    testing::Values(Misuse{"NullStorage", "mavo_check failed", [](Storage*) { storage_file_alloc(nullptr); }},
                    Misuse{"HandleWithoutStorage", "mavo_check failed",
                           [](Storage* storage) {
                               File* file = storage_file_alloc(storage);
                               file->storage = nullptr;
                               storage_file_close(file);
                           }},
                    Misuse{"NullFileInfo", "mavo_check failed", [](Storage*) { file_info_is_dir(nullptr); }},
                    Misuse{"ThirdVolumeLink", "mavo_check failed",
                           [](Storage*) {
                               StorageData extra{};
                               storage_ext_init(&extra, 2);
                           }},
                    Misuse{"BackendPathOfNoStorage", "Invalid storage type",
                           [](Storage* storage) {
                               MavoString* path = mavo_string_alloc_set_str("/ext/x");
                               cstr_storage_path(storage, ST_MAX, path);
                           }},
                    Misuse{"SecondPosixLayer", "mavo_check failed",
                           [](Storage* storage) { storage_posix_init(storage); }},
                    Misuse{"BackendObjectOfAnUnregisteredHandle", "mavo_check failed",
                           [](Storage* storage) {
                               File* file = storage_file_alloc(storage);
                               storage_get_storage_file_data(file, &storage->storage[ST_EXT]);
                           }}),
    [](const testing::TestParamInfo<Misuse>& info) { return std::string(info.param.name); });

} // namespace
} // namespace storage_test
