// Unpacking: every entry of the archive in order, into the destination folder.

#include <stdlib.h>
#include <string.h>

#include "lib/runtime/check/check.h"
#include "lib/runtime/log/log.h"
#include "lib/runtime/thread/kernel_services.h"
#include "lib/toolbox/path/path.h"
#include "lib/toolbox/tar/tar_archive_internal.h"

#define TAR_EXTRACT_ATTEMPTS 10
#define TAR_OPEN_RETRY_DELAY_MS 25
#define TAR_COPY_BUFFER 16384

// The verdict of tar_name_resolve; the resolved string is a usable name only with TarNameInside.
typedef enum {
    TarNameInside,
    TarNameAbsolute,
    TarNameLeaves,
} TarNameResolution;

static bool tar_is_separator(char c) {
    return c == '/' || c == '\\';
}

// The name with its "." components dropped and each ".." taking away the component before it, in resolved.
// A name stays inside the destination when it is relative and no ".." climbs above it. Backslashes count as
// separators too, since the FAT layer takes them as such.
static TarNameResolution tar_name_resolve(const char* name, MavoString* resolved) {
    // Callers may reuse one string for many entries, so the previous name has to go first.
    mavo_string_reset(resolved);
    if (tar_is_separator(name[0])) {
        return TarNameAbsolute;
    }
    const char* component = name;
    // A component ends at a separator or at the terminating zero. For "a/./b/../c" the result
    // grows as "a", stays "a", becomes "a/b", shrinks to "a" and ends as "a/c".
    for (const char* c = name;; c++) {
        if (!tar_is_separator(*c) && *c != 0) {
            continue;
        }
        size_t length = (size_t)(c - component);
        if (length == 2 && component[0] == '.' && component[1] == '.') {
            size_t size = mavo_string_size(resolved);
            // Nothing is left to take away, so this ".." would climb above the destination.
            // "a/../b" passes as "b", while "a/../../b" fails here at its second "..".
            if (size == 0) {
                return TarNameLeaves;
            }
            const char* text = mavo_string_get_cstr(resolved);
            size_t cut = size;
            // Finds the start of the last component, then drops it with the slash before it: "a/b"
            // gives cut 2 and keeps 1 character, while "a" gives cut 0 and becomes empty.
            while (cut > 0 && text[cut - 1] != '/') {
                cut--;
            }
            // Zero-length components, from doubled or trailing separators, fall through here and
            // add nothing.
            mavo_string_left(resolved, cut > 0 ? cut - 1 : 0);
        } else if (length > 0 && !(length == 1 && component[0] == '.')) {
            if (mavo_string_size(resolved) > 0) {
                mavo_string_push_back(resolved, '/');
            }
            for (size_t k = 0; k < length; k++) {
                mavo_string_push_back(resolved, component[k]);
            }
        }
        // Tested only after the component was handled, so that the last one, which has no
        // separator behind it, counts too.
        if (*c == 0) {
            return TarNameInside;
        }
        component = c + 1;
    }
}

static bool create_parent_path(Storage* storage, const char* path, MavoString* parent) {
    path_extract_dirname(path, parent);
    return storage_simply_mkpath(storage, mavo_string_get_cstr(parent));
}

// Opens path for writing, making its parent folders; retries for a card that is briefly busy.
static bool tar_open_output(TarArchive* archive, File* out, const char* path) {
    MavoString* parent = mavo_string_alloc();
    bool opened = false;
    // Makes up to 10 attempts, and the logged count runs from 9 down to 0. The parent folders are
    // tried again each time, since either step may be the one that failed.
    for (int32_t retries = TAR_EXTRACT_ATTEMPTS; retries-- > 0;) {
        if (!create_parent_path(archive->storage, path, parent)) {
            mavo_log_print_format(MavoLogLevelWarn, TAR_TAG, "Failed to create parent path '%s', retries: %d",
                                  mavo_string_get_cstr(parent), (int)retries);
            continue;
        }
        if (storage_file_open(out, path, FSAM_WRITE, FSOM_CREATE_ALWAYS)) {
            opened = true;
            break;
        }
        mavo_log_print_format(MavoLogLevelWarn, TAR_TAG, "Failed to open '%s', retries: %d", path,
                              (int)retries);
        // The file object is closed before it is used for another attempt, and the pause gives the
        // card time to recover.
        storage_file_close(out);
        mavo_delay_ms(TAR_OPEN_RETRY_DELAY_MS);
    }
    mavo_string_free(parent);
    return opened;
}

// Copies the data of the entry whose header was read last, so the tar reader must still stand on
// that entry. One result flag guards every step, which lets success and failure share the same
// cleanup.
static bool archive_extract_current_file(TarArchive* archive, const char* path) {
    File* out = storage_file_alloc(archive->storage);
    bool result = tar_open_output(archive, out, path);
    if (!result) {
        mavo_log_print_format(MavoLogLevelError, TAR_TAG, "Cannot create '%s'", path);
    }
    // Allocated only once the output is open; otherwise it stays null, which free accepts.
    uint8_t* buffer = result ? (uint8_t*)malloc(TAR_COPY_BUFFER) : NULL;
    // An entry without data makes no pass and leaves an empty file.
    while (result && mtar_data_remaining(&archive->tar) > 0) {
        int32_t count = mtar_read_data(&archive->tar, buffer, TAR_COPY_BUFFER);
        // Zero is an error too: data is still due at this point, and accepting it would keep the
        // loop running forever.
        if (count <= 0) {
            mavo_log_print_format(MavoLogLevelError, TAR_TAG, "Archive read failed in '%s'", path);
            result = false;
        } else if (storage_file_write(out, buffer, (size_t)count) != (size_t)count) {
            mavo_log_print_format(MavoLogLevelError, TAR_TAG, "Failed to write '%s'", path);
            result = false;
        }
    }
    storage_file_free(out);
    free(buffer);
    return result;
}

// Whether the entry's name may be unpacked, its resolved form in name; a refusal is logged.
static bool tar_entry_name_accepted(const mtar_header_t* header, const char* destination, MavoString* name) {
    bool is_directory = header->type == MTAR_TDIR;
    TarNameResolution resolution = tar_name_resolve(header->name, name);
    if (resolution == TarNameAbsolute) {
        mavo_log_print_format(MavoLogLevelError, TAR_TAG, "Refusing entry \"%s\": absolute name",
                              header->name);
        return false;
    }
    if (resolution == TarNameLeaves) {
        mavo_log_print_format(MavoLogLevelError, TAR_TAG, "Refusing entry \"%s\": '..' leaves '%s'",
                              header->name, destination);
        return false;
    }
    // Names such as "." or "a/.." resolve to nothing. For a folder that means the destination
    // itself, but a file needs a name.
    if (mavo_string_size(name) == 0 && !is_directory) {
        mavo_log_print_format(MavoLogLevelError, TAR_TAG, "Refusing entry \"%s\": it names no file",
                              header->name);
        return false;
    }
    // A folder keeps the trailing separator its name came with, as the filter has always seen it.
    size_t length = strlen(header->name);
    // Resolving "docs/" gives "docs", and the slash is put back here; a trailing backslash also
    // comes back as "/". A non-empty resolved name implies a non-empty header name, so length - 1
    // cannot wrap.
    if (is_directory && mavo_string_size(name) > 0 && tar_is_separator(header->name[length - 1])) {
        mavo_string_push_back(name, '/');
    }
    return true;
}

// False stops the unpacking; the cause is logged.
static bool tar_unpack_entry(TarArchive* archive, const mtar_header_t* header, const char* destination,
                             TarArchiveNameConverter converter) {
    bool is_directory = header->type == MTAR_TDIR;
    // An entry named just "/" would be refused as absolute; it is passed over as a success
    // instead. tar_archive_check_names makes the same exception, and the two have to agree.
    if (is_directory && strcmp(header->name, "/") == 0) {
        return true;
    }
    MavoString* name = mavo_string_alloc();
    bool result = tar_entry_name_accepted(header, destination, name);
    if (!result || mavo_string_size(name) == 0) {
        // Refused, or the destination itself, as "./" in an archive made of a folder's content.
    } else if (archive->unpack_cb &&
               !archive->unpack_cb(mavo_string_get_cstr(name), is_directory, archive->unpack_cb_context)) {
        mavo_log_print_format(MavoLogLevelWarn, TAR_TAG, "filter: skipping entry \"%s\"", header->name);
    } else if (is_directory) {
        MavoString* path = mavo_string_alloc();
        path_concat(destination, mavo_string_get_cstr(name), path);
        result = storage_simply_mkpath(archive->storage, mavo_string_get_cstr(path));
        if (!result) {
            mavo_log_print_format(MavoLogLevelError, TAR_TAG, "Failed to create folder '%s'",
                                  mavo_string_get_cstr(path));
        }
        mavo_string_free(path);
    } else if (header->type != MTAR_TREG) {
        mavo_log_print_format(MavoLogLevelWarn, TAR_TAG, "not extracting unsupported type \"%s\"",
                              header->name);
    } else {
        mavo_log_print_format(MavoLogLevelDebug, TAR_TAG, "Extracting %u bytes to '%s'",
                              (unsigned)header->size, mavo_string_get_cstr(name));
        // Conversion applies only to regular files about to be written; the folder branch above
        // uses the resolved name unchanged.
        if (converter) {
            converter(name);
        }
        MavoString* path = mavo_string_alloc();
        path_concat(destination, mavo_string_get_cstr(name), path);
        result = archive_extract_current_file(archive, mavo_string_get_cstr(path));
        mavo_string_free(path);
    }
    mavo_string_free(name);
    return result;
}

bool tar_archive_check_names(TarArchive* archive, const char* destination) {
    mavo_check(archive);
    mavo_check(destination);
    mavo_check(archive->readable);
    mtar_header_t* header = (mtar_header_t*)malloc(sizeof(mtar_header_t));
    MavoString* name = mavo_string_alloc();
    bool accepted = true;
    // Starting from the first header makes the call independent of what was read before;
    // tar_archive_unpack_to rewinds as well, which is why it can follow directly.
    int32_t result = mtar_rewind(&archive->tar);
    // The assignment inside the condition keeps the code that ended the loop, so the test after it
    // can tell the end of the archive from a failure.
    while (accepted && result == MTAR_ESUCCESS &&
           (result = mtar_read_header(&archive->tar, header)) == MTAR_ESUCCESS) {
        bool root = header->type == MTAR_TDIR && strcmp(header->name, "/") == 0;
        accepted = root || tar_entry_name_accepted(header, destination, name);
        result = mtar_next(&archive->tar);
    }
    mavo_string_free(name);
    free(header);
    // A refused name has already been logged, so only a walk that stopped for another reason than
    // the closing null record is reported here.
    if (accepted && result != MTAR_ENULLRECORD) {
        mavo_log_print_format(MavoLogLevelError, TAR_TAG, "Archive read failed: %s", mtar_strerror(result));
        accepted = false;
    }
    return accepted;
}

// Entries are written as they are met, and the first failure ends the run with the earlier ones
// left in place. A caller that wants nothing written when a name is bad runs
// tar_archive_check_names first.
bool tar_archive_unpack_to(TarArchive* archive, const char* destination, TarArchiveNameConverter converter) {
    mavo_check(archive);
    mavo_check(destination);
    mavo_check(archive->readable);
    mavo_log_print_format(MavoLogLevelInfo, TAR_TAG, "Restoring '%s'", destination);
    // The header is large for a task stack.
    mtar_header_t* header = (mtar_header_t*)malloc(sizeof(mtar_header_t));
    int32_t result = mtar_rewind(&archive->tar);
    while (result == MTAR_ESUCCESS) {
        result = mtar_read_header(&archive->tar, header);
        if (result != MTAR_ESUCCESS) {
            break;
        }
        if (!tar_unpack_entry(archive, header, destination, converter)) {
            free(header);
            return false;
        }
        // Moves on from the current header whether or not the entry's data was read, so filtered
        // and unsupported entries need no draining.
        result = mtar_next(&archive->tar);
    }
    free(header);
    // The null record is the regular end of a tar archive; any other code means that the walk
    // broke off early.
    if (result != MTAR_ENULLRECORD) {
        mavo_log_print_format(MavoLogLevelError, TAR_TAG, "Archive read failed: %s", mtar_strerror(result));
        return false;
    }
    return true;
}
