// What the image shows outside, and that its own calls stay inside it: a function the test executable defines
// again under an image name (which it exports, as every executable that hosts the board does) replaces
// nothing in the image.

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <string>

#include "applications/services/storage/storage.h"

// The image's storage_error_get_desc calls its own filesystem_api_error_get_desc.
extern "C" const char* filesystem_api_error_get_desc(FS_Error) {
    return "the test's own";
}

namespace {

TEST(ImageBinding, ImageCallsItsOwnFunctionNotTheExecutables) {
    EXPECT_EQ(std::string(filesystem_api_error_get_desc(FSE_NOT_EXIST)), "the test's own");
    EXPECT_EQ(std::string(storage_error_get_desc(FSE_NOT_EXIST)), "file/dir not exist");
}

TEST(ImageBinding, TheBoardsEntriesAreShownAndTheImagesInternalsAreNot) {
    for (const char* name : {"vantrel_image_marker", "Reset_Handler", "VANTREL_SERVICES", "storage_srv"})
        EXPECT_NE(dlsym(RTLD_DEFAULT, name), nullptr) << name;
    // Start-up steps and the card driver's own functions, which only the image calls.
    for (const char* name : {"vantrel_init_services", "sd_format_card", "fatfs_init"})
        EXPECT_EQ(dlsym(RTLD_DEFAULT, name), nullptr) << name;
}

} // namespace
