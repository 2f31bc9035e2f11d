// The image's allocator and formatter stay inside the image: the host process that loads it keeps its own
// malloc and printf families.

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <string>

namespace {

// The object that answers name for code outside the image (the image's own code binds to its hidden copy).
std::string provider_of(void* handle, const char* name) {
    void* symbol = dlsym(handle, name);
    Dl_info info{};
    if (symbol == nullptr || dladdr(symbol, &info) == 0 || info.dli_fname == nullptr) {
        return {};
    }
    return info.dli_fname;
}

TEST(ImageExports, StandardNamesAreNotTheImages) {
    void* image = dlopen("libvantrel_image.so", RTLD_NOLOAD | RTLD_LAZY);
    ASSERT_NE(image, nullptr);
    ASSERT_NE(dlsym(image, "pvPortMalloc"), nullptr);
    ASSERT_NE(dlsym(image, "mavo_vsnprintf"), nullptr);
    for (const char* name :
         {"malloc", "free", "calloc", "realloc", "strdup", "sprintf", "snprintf", "vsnprintf"}) {
        EXPECT_EQ(provider_of(image, name).find("vantrel_image"), std::string::npos) << name;
        EXPECT_EQ(provider_of(RTLD_DEFAULT, name).find("vantrel_image"), std::string::npos) << name;
    }
    dlclose(image);
}

} // namespace
