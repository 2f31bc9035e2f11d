// Misuse of the storage service stops the system through the crash path.

#include <gtest/gtest.h>

#include "applications/services/storage/storage_processing.h"
#include "applications/services/storage/storages/storage_ext.h"
#include "tests/applications/services/storage/storage_test_support.h"
#include "tests/support/crash_site.h"

namespace storage_test {
namespace {

// Each table row provokes one fatal check, and the test verifies that the system stopped at that
// very check. The act runs against the started service inside run_fatal(); afterwards the log must
// contain the report, and the crash site must match the file and function. Most rows share the
// text "mavo_check failed", so only the location tells them apart. A row has to follow its check
// when that moves to another file or function.
struct Misuse {
    const char* name;
    const char* report;
    std::function<void(Storage*)> act;
    const char* file; // of the check that stops the system, under applications/services/storage
    const char* function;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Misuse.
// Without it, a failure would print the parameter as raw bytes.
void PrintTo(const Misuse& m, std::ostream* os) {
    *os << m.name;
}

class StorageMisuseTest : public StorageTest, public testing::WithParamInterface<Misuse> {};

TEST_P(StorageMisuseTest, IsFatal) {
    auto result = run_fatal([&] { GetParam().act(storage); });
    EXPECT_NE(log.find(GetParam().report), std::string::npos) << log;
    EXPECT_TRUE(vtest::crashed_in(result, std::string("applications/services/storage/") + GetParam().file,
                                  GetParam().function));
}

// The lambda at the end makes the name part of the test's name, so names must be unique and free
// of spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(
    Cases, StorageMisuseTest,
    testing::Values(Misuse{"NullStorage", "mavo_check failed", [](Storage*) { storage_file_alloc(nullptr); },
                           "storage_api.cpp", "storage_file_alloc"},
                    Misuse{"HandleWithoutStorage", "mavo_check failed",
                           [](Storage* storage) {
                               File* file = storage_file_alloc(storage);
                               // The handle itself is valid; only its link to the service is cut.
                               // The check that fires is in storage_of, not in the close.
                               file->storage = nullptr;
                               storage_file_close(file);
                           },
                           "storage_api.cpp", "storage_of"},
                    Misuse{"NullFileInfo", "mavo_check failed", [](Storage*) { file_info_is_dir(nullptr); },
                           "storage_api_helpers.cpp", "file_info_is_dir"},
                    Misuse{"ThirdVolumeLink", "mavo_check failed",
                           [](Storage*) {
                               // A spare object, so the storages in service are not touched.
                               StorageData extra{};
                               storage_ext_init(&extra, 2);
                           },
                           "storages/storage_ext_card.cpp", "storage_ext_init"},
                    Misuse{"BackendPathOfNoStorage", "Invalid storage type",
                           [](Storage* storage) {
                               // The path is a valid one, which leaves ST_MAX as the cause of the
                               // stop.
                               MavoString* path = mavo_string_alloc_set_str("/ext/x");
                               cstr_storage_path(storage, ST_MAX, path);
                           },
                           "storage_processing.cpp", "cstr_storage_path"},
                    Misuse{"SecondPosixLayer", "mavo_check failed",
                           [](Storage* storage) { storage_posix_init(storage); }, "storage_posix.cpp",
                           "storage_posix_init"},
                    Misuse{"BackendObjectOfAnUnregisteredHandle", "mavo_check failed",
                           [](Storage* storage) {
                               // Allocated but never opened, so the handle is not registered with
                               // ST_EXT and the lookup cannot find it.
                               File* file = storage_file_alloc(storage);
                               storage_get_storage_file_data(file, &storage->storage[ST_EXT]);
                           },
                           "storage_data.cpp", "storage_get_storage_file_data"}),
    [](const testing::TestParamInfo<Misuse>& info) { return std::string(info.param.name); });

} // namespace
} // namespace storage_test
