// A fake linked beside the whole image, which keeps calling its own: the build refuses it.
#include "applications/services/storage/storage.h"

extern "C" const char* filesystem_api_error_get_desc(FS_Error) {
    return "never called";
}

int main() {
    return 0;
}
