// The one copy of stb_ds's functions in the image; its blocks come from the system heap through realloc
// and free.
#define STB_DS_IMPLEMENTATION
#include <stb/stb_ds.h>
