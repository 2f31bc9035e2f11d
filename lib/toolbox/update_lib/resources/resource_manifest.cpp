#include "lib/toolbox/update_lib/resources/resource_manifest.h"

#include <stdlib.h>
#include <string.h>

#include "lib/runtime/check/check.h"
#include "lib/toolbox/hex/hex.h"
#include "lib/toolbox/stream/buffered_file_stream.h"
#include "lib/toolbox/strint/strint.h"

#define MANIFEST_BLANKS "  \n\r\t"
#define MANIFEST_MD5_DIGITS 32

struct ResourceManifestReader {
    Storage* storage;
    Stream* stream;
    MavoString* linebuf;
    ResourceManifestEntry entry;
    // The start of the line of the entry last returned (or where a forward walk ended): Previous goes on
    // before it, while the stream stands after that line for Next.
    size_t anchor;
};

ResourceManifestReader* resource_manifest_reader_alloc(Storage* storage) {
    ResourceManifestReader* reader = (ResourceManifestReader*)calloc(1, sizeof(ResourceManifestReader));
    reader->storage = storage;
    reader->stream = buffered_file_stream_alloc(storage);
    reader->linebuf = mavo_string_alloc();
    reader->entry.name = mavo_string_alloc();
    return reader;
}

void resource_manifest_reader_free(ResourceManifestReader* resource_manifest) {
    mavo_check(resource_manifest);
    mavo_string_free(resource_manifest->linebuf);
    mavo_string_free(resource_manifest->entry.name);
    buffered_file_stream_close(resource_manifest->stream);
    stream_free(resource_manifest->stream);
    free(resource_manifest);
}

bool resource_manifest_reader_open(ResourceManifestReader* resource_manifest, const char* manifest_path) {
    mavo_check(resource_manifest);
    return buffered_file_stream_open(resource_manifest->stream, manifest_path, FSAM_READ, FSOM_OPEN_EXISTING);
}

static void resource_manifest_clear_entry(ResourceManifestEntry* entry) {
    mavo_string_reset(entry->name);
    entry->type = ResourceManifestEntryTypeUnknown;
    entry->size = 0;
    memset(entry->hash, 0, sizeof(entry->hash));
}

typedef enum {
    LineEntry,   // the line gave the entry
    LineSkipped, // not an entry: go on with the next line
    LineEndWalk, // a file line without a size ends the walk
} LineResult;

// "F:" md5 ":" size ":" path, with the leading "F:" already dropped.
static LineResult resource_manifest_parse_file(ResourceManifestEntry* entry, MavoString* line) {
    if (mavo_string_search_char(line, ':', 0) != MANIFEST_MD5_DIGITS) {
        return LineSkipped;
    }
    char digits[MANIFEST_MD5_DIGITS + 1];
    memcpy(digits, mavo_string_get_cstr(line), MANIFEST_MD5_DIGITS);
    digits[MANIFEST_MD5_DIGITS] = 0;
    hex_chars_to_uint8(digits, entry->hash);
    mavo_string_right(line, MANIFEST_MD5_DIGITS + 1);
    uint32_t size = 0;
    if (strint_to_uint32(mavo_string_get_cstr(line), NULL, &size, 10) != StrintParseNoError) {
        return LineEndWalk;
    }
    entry->size = size;
    size_t separator = mavo_string_search_char(line, ':', 0);
    if (separator == MAVO_STRING_FAILURE) {
        mavo_string_reset(line);
    } else {
        mavo_string_right(line, separator + 1);
    }
    mavo_string_set(entry->name, line);
    return LineEntry;
}

static LineResult resource_manifest_parse_line(ResourceManifestEntry* entry, MavoString* line) {
    mavo_string_trim(line, MANIFEST_BLANKS);
    if (mavo_string_empty(line)) {
        return LineSkipped;
    }
    switch (mavo_string_get_char(line, 0)) {
    case 'V':
        entry->type = ResourceManifestEntryTypeVersion;
        break;
    case 'T':
        entry->type = ResourceManifestEntryTypeTimestamp;
        break;
    case 'D':
        entry->type = ResourceManifestEntryTypeDirectory;
        break;
    case 'F':
        entry->type = ResourceManifestEntryTypeFile;
        break;
    default:
        return LineSkipped;
    }
    mavo_string_right(line, mavo_string_size(line) < 2 ? mavo_string_size(line) : 2);
    if (entry->type != ResourceManifestEntryTypeFile) {
        mavo_string_set(entry->name, line);
        return LineEntry;
    }
    LineResult result = resource_manifest_parse_file(entry, line);
    if (result != LineEntry) {
        resource_manifest_clear_entry(entry);
    }
    return result;
}

ResourceManifestEntry* resource_manifest_reader_next(ResourceManifestReader* resource_manifest) {
    mavo_check(resource_manifest);
    ResourceManifestEntry* entry = &resource_manifest->entry;
    resource_manifest_clear_entry(entry);
    size_t line_start = stream_tell(resource_manifest->stream);
    while (stream_read_line(resource_manifest->stream, resource_manifest->linebuf)) {
        LineResult result = resource_manifest_parse_line(entry, resource_manifest->linebuf);
        if (result == LineEntry) {
            resource_manifest->anchor = line_start;
            return entry;
        }
        if (result == LineEndWalk) {
            break;
        }
        line_start = stream_tell(resource_manifest->stream);
    }
    resource_manifest->anchor = stream_tell(resource_manifest->stream);
    return NULL;
}

// Moves relative to the position, so that the stream's cache can serve it.
static bool resource_manifest_move_to(Stream* stream, size_t position) {
    return stream_seek(stream, (int32_t)position - (int32_t)stream_tell(stream), StreamOffsetFromCurrent);
}

// Moves to the start of the line that ends just before the position; false at the start of the file or when
// the card fails, which ends the walk.
static bool resource_manifest_step_back(Stream* stream) {
    if (stream_tell(stream) == 0) {
        return false;
    }
    // From the previous line's last byte, find the line feed that ends the line before it.
    if (!stream_seek(stream, -1, StreamOffsetFromCurrent)) {
        return false;
    }
    if (stream_seek_to_char(stream, '\n', StreamDirectionBackward)) {
        return stream_seek(stream, 1, StreamOffsetFromCurrent);
    }
    return stream_rewind(stream);
}

// The nearest entry whose line lies wholly before the anchor; that line's start becomes the anchor, and the
// stream is left after the line.
ResourceManifestEntry* resource_manifest_reader_previous(ResourceManifestReader* resource_manifest) {
    mavo_check(resource_manifest);
    Stream* stream = resource_manifest->stream;
    ResourceManifestEntry* entry = &resource_manifest->entry;
    size_t start = stream_tell(stream);
    size_t line_end = resource_manifest->anchor;
    bool readable = resource_manifest_move_to(stream, line_end);
    while (readable && resource_manifest_step_back(stream)) {
        size_t line_start = stream_tell(stream);
        resource_manifest_clear_entry(entry);
        stream_read_line(stream, resource_manifest->linebuf);
        // A line that does not end where the walk stood was cut short by a failed read, in it or in the
        // search for its start.
        if (stream_tell(stream) != line_end) {
            break;
        }
        if (resource_manifest_parse_line(entry, resource_manifest->linebuf) == LineEntry) {
            resource_manifest->anchor = line_start;
            return entry;
        }
        readable = resource_manifest_move_to(stream, line_start);
        line_end = line_start;
    }
    resource_manifest_move_to(stream, start);
    resource_manifest_clear_entry(entry);
    return NULL;
}

void resource_manifest_rewind(ResourceManifestReader* resource_manifest) {
    mavo_check(resource_manifest);
    stream_rewind(resource_manifest->stream);
    resource_manifest->anchor = 0;
}
