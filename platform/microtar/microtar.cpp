/*
 * Walks a tar archive one entry at a time over the caller's read and seek operations. The state
 * field drives the walk: a header is loaded on demand by tar_current, data may be read only while
 * that header is current, and mtar_next drops it and seeks to the following one. The position
 * field mirrors the source's own offset, so reads and seeks go through helpers that keep the two
 * in step. Errors come back as negative codes, and the end record counts as one of them.
 */
#include "platform/microtar/microtar.h"

#include "platform/microtar/tar_record.h"

#include <cstring>

enum MtarState : uint8_t {
    MtarStateNone,   // the header at the position is not read yet
    MtarStateHeader, // tar->header is the current entry; the position is in its data
    MtarStateEnd,    // the end record was read
};

// Data is padded to whole records: 0 stays 0, 1 and 512 give 512, 513 gives 1024. Sizes come from
// a non-negative int64_t, so the addition cannot wrap.
static uint64_t tar_round_up(uint64_t size) {
    return (size + MTAR_RECORD_SIZE - 1) / MTAR_RECORD_SIZE * MTAR_RECORD_SIZE;
}

// Exactly size bytes from the source, however the source splits them.
static int32_t tar_read_exact(mtar_t* tar, uint8_t* data, uint32_t size) {
    uint32_t done = 0;
    while (done < size) {
        int32_t result = tar->ops->read(tar->stream, data + done, size - done);
        if (result < 0) {
            return result;
        }
        // The source ended too early, or claims more than was asked for, which would push done
        // past size.
        if (result == 0 || (uint32_t)result > size - done) {
            return MTAR_EREADFAIL;
        }
        done += (uint32_t)result;
        // Advanced for each piece, so position stays right even if a later piece fails.
        tar->position += (uint32_t)result;
    }
    return MTAR_ESUCCESS;
}

static int32_t tar_seek(mtar_t* tar, uint64_t offset) {
    if (offset == tar->position) {
        return MTAR_ESUCCESS;
    }
    if (tar->ops->seek(tar->stream, offset) != 0) {
        return MTAR_ESEEKFAIL;
    }
    tar->position = offset;
    return MTAR_ESUCCESS;
}

static int32_t tar_read_record(mtar_t* tar) {
    return tar_read_exact(tar, tar->record, MTAR_RECORD_SIZE);
}

// Reads the data of a GNU long name entry of size bytes into text.
static int32_t tar_read_long_text(mtar_t* tar, uint64_t size, char* text) {
    // The limit counts the terminating zero, and text must have room for MTAR_NAME_MAX + 1 bytes.
    if (size > MTAR_NAME_MAX + 1) {
        return MTAR_EFAILURE;
    }
    size_t length = 0;
    for (uint64_t left = size; left > 0;) {
        // Whole records are read even when less is wanted, which leaves the position on a record
        // boundary where the next header starts. For size 120, one record is read and 120 bytes
        // are copied.
        int32_t result = tar_read_record(tar);
        if (result != MTAR_ESUCCESS) {
            return result;
        }
        size_t chunk = left < MTAR_RECORD_SIZE ? (size_t)left : MTAR_RECORD_SIZE;
        memcpy(text + length, tar->record, chunk);
        length += chunk;
        left -= chunk;
    }
    // Stored with its terminating zero, but do not count on it.
    if (memchr(text, 0, length) == nullptr) {
        // 257 bytes without a zero leave no room to add one. A size of 0 ends up as an empty
        // string.
        if (length > MTAR_NAME_MAX) {
            return MTAR_EFAILURE;
        }
        text[length] = 0;
    }
    return MTAR_ESUCCESS;
}

// A field that fills its whole width has no zero byte, so out needs size + 1 bytes.
static void tar_copy_text(char* out, const uint8_t* record, size_t offset, size_t size) {
    size_t length = tar_record_text_length(record, offset, size);
    memcpy(out, record + offset, length);
    out[length] = 0;
}

// The entry's name from the header fields: the ustar prefix, if any, and the name.
static void tar_copy_name(char* out, const uint8_t* record) {
    size_t length = 0;
    if (tar_record_is_posix_ustar(record) && record[TAR_PREFIX_OFFSET] != 0) {
        length = tar_record_text_length(record, TAR_PREFIX_OFFSET, TAR_PREFIX_SIZE);
        memcpy(out, record + TAR_PREFIX_OFFSET, length);
        out[length++] = '/';
    }
    tar_copy_text(out + length, record, TAR_NAME_OFFSET, TAR_NAME_SIZE);
}

// Reads the header records of the entry at the position into tar->header, leaving the position at its
// data.
static int32_t tar_load_header(mtar_t* tar) {
    mtar_header_t* header = &tar->header;
    bool long_name = false;
    bool long_link = false;
    for (;;) {
        int32_t result = tar_read_record(tar);
        if (result != MTAR_ESUCCESS) {
            return result;
        }
        // Must come before the checksum test: an all-zero record stores 0, but its sum is 256,
        // from the eight checksum bytes counted as spaces.
        if (tar_record_is_end(tar->record)) {
            tar->state = MtarStateEnd;
            return MTAR_ENULLRECORD;
        }
        if (!tar_record_checksum_ok(tar->record)) {
            return MTAR_EBADCHKSUM;
        }
        int64_t size = 0;
        if (!tar_record_number(tar->record, TAR_SIZE_OFFSET, TAR_SIZE_SIZE, &size) || size < 0) {
            return MTAR_EFAILURE;
        }
        // Type and size are kept in locals because reading a long name overwrites tar->record.
        uint8_t type = tar->record[TAR_TYPE_OFFSET];
        if (type == TAR_TYPE_GNU_LONGNAME || type == TAR_TYPE_GNU_LONGLINK) {
            bool is_name = type == TAR_TYPE_GNU_LONGNAME;
            result = tar_read_long_text(tar, (uint64_t)size, is_name ? header->name : header->linkname);
            if (result != MTAR_ESUCCESS) {
                return result;
            }
            (is_name ? long_name : long_link) = true;
            // The next record is another long-name entry or the real header. The flags outlive
            // this turn, so the header's short fields do not replace the long text.
            continue;
        }

        int64_t mode = 0;
        int64_t mtime = 0;
        // The mode must fit its 32-bit field; a negative mtime is accepted.
        if (!tar_record_number(tar->record, TAR_MODE_OFFSET, TAR_MODE_SIZE, &mode) || mode < 0 ||
            mode > (int64_t)UINT32_MAX ||
            !tar_record_number(tar->record, TAR_MTIME_OFFSET, TAR_MTIME_SIZE, &mtime)) {
            return MTAR_EFAILURE;
        }
        header->mode = (uint32_t)mode;
        header->mtime = mtime;
        header->size = (uint64_t)size;
        header->type = type == 0 ? (uint32_t)MTAR_TREG : type;
        if (!long_name) {
            tar_copy_name(header->name, tar->record);
        }
        if (!long_link) {
            tar_copy_text(header->linkname, tar->record, TAR_LINKNAME_OFFSET, TAR_LINKNAME_SIZE);
        }
        tar->data_remaining = header->size;
        // The position is now at the data. For a header at 0 with size 700, it is 512 and the next
        // header is at 512 + 1024 = 1536.
        tar->next_header = tar->position + tar_round_up(header->size);
        // Set last, so an entry that failed to parse never becomes current.
        tar->state = MtarStateHeader;
        return MTAR_ESUCCESS;
    }
}

// Makes the entry at the position the current one, reading its header if needed.
static int32_t tar_current(mtar_t* tar) {
    switch (tar->state) {
    case MtarStateHeader:
        return MTAR_ESUCCESS;
    case MtarStateEnd:
        return MTAR_ENULLRECORD;
    default:
        return tar_load_header(tar);
    }
}

// Keeps the ops and stream pointers, so both must outlive the reader.
void mtar_init(mtar_t* tar, const mtar_ops* ops, void* stream) {
    memset(tar, 0, sizeof(*tar));
    tar->ops = ops;
    tar->stream = stream;
    tar->state = MtarStateNone;
}

int32_t mtar_close(mtar_t* tar) {
    return tar->ops->close(tar->stream);
}

int32_t mtar_rewind(mtar_t* tar) {
    // Seeks directly, because tar_seek would skip the call when position is already 0.
    if (tar->ops->seek(tar->stream, 0) != 0) {
        return MTAR_ESEEKFAIL;
    }
    tar->position = 0;
    tar->data_remaining = 0;
    tar->state = MtarStateNone;
    return MTAR_ESUCCESS;
}

// Repeated calls return the same entry without touching the source. On failure the caller's header
// is left as it was.
int32_t mtar_read_header(mtar_t* tar, mtar_header_t* header) {
    int32_t result = tar_current(tar);
    if (result == MTAR_ESUCCESS) {
        *header = tar->header;
    }
    return result;
}

// Only moves the position; the next header is read, and the archive's end reported, by a later
// call. On a fresh reader this loads the first header to learn its size, then skips that entry.
int32_t mtar_next(mtar_t* tar) {
    int32_t result = tar_current(tar);
    if (result != MTAR_ESUCCESS) {
        return result;
    }
    // Whatever happens now, the current entry is left behind.
    tar->state = MtarStateNone;
    tar->data_remaining = 0;
    return tar_seek(tar, tar->next_header);
}

int32_t mtar_read_data(mtar_t* tar, void* data, uint32_t size) {
    // After mtar_next, the new entry's header must be read before its data.
    if (tar->state != MtarStateHeader) {
        return MTAR_EFAILURE;
    }
    // Stopping at the entry's end keeps padding out of the result: with 700 bytes left, calls for
    // 512 return 512, 188, then 0. The INT32_MAX cap keeps the count from turning into a negative
    // code.
    uint64_t count = size < tar->data_remaining ? size : tar->data_remaining;
    if (count > INT32_MAX) {
        count = INT32_MAX;
    }
    int32_t result = tar_read_exact(tar, (uint8_t*)data, (uint32_t)count);
    if (result != MTAR_ESUCCESS) {
        return result;
    }
    tar->data_remaining -= count;
    return (int32_t)count;
}

uint64_t mtar_data_remaining(const mtar_t* tar) {
    return tar->state == MtarStateHeader ? tar->data_remaining : 0;
}

const char* mtar_strerror(int32_t error) {
    switch (error) {
    case MTAR_ESUCCESS:
        return "success";
    case MTAR_EFAILURE:
        return "failure";
    case MTAR_EOPENFAIL:
        return "could not open";
    case MTAR_EREADFAIL:
        return "could not read";
    case MTAR_EWRITEFAIL:
        return "could not write";
    case MTAR_ESEEKFAIL:
        return "could not seek";
    case MTAR_EBADCHKSUM:
        return "bad checksum";
    case MTAR_ENULLRECORD:
        return "null record";
    case MTAR_ENOTFOUND:
        return "file not found";
    default:
        return "unknown error";
    }
}
