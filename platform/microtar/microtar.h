#pragma once

// Tar archive reader over a byte source the caller supplies through a table of operations.
//
// Reads POSIX ustar (with its name prefix) and GNU tar (long names and long link names in 'L' and 'K'
// entries; octal and base-256 numbers). It only ever seeks forward, or back to the start on a rewind, so a
// decompressing source serves as well as a file.

#include <cstddef>
#include <cstdint>

enum {
    MTAR_ESUCCESS = 0,
    MTAR_EFAILURE = -1,
    MTAR_EOPENFAIL = -2,
    MTAR_EREADFAIL = -3,
    MTAR_EWRITEFAIL = -4,
    MTAR_ESEEKFAIL = -5,
    MTAR_EBADCHKSUM = -6,
    MTAR_ENULLRECORD = -7, // the end-of-archive record: the normal end of a walk
    MTAR_ENOTFOUND = -8,
};

// Entry types, the header's type flag characters.
enum {
    MTAR_TREG = '0', // also a zero type byte
    MTAR_TLNK = '1',
    MTAR_TSYM = '2',
    MTAR_TCHR = '3',
    MTAR_TBLK = '4',
    MTAR_TDIR = '5',
    MTAR_TFIFO = '6',
};

// Longest name or link name kept; a longer one is an error rather than a cut name.
inline constexpr size_t MTAR_NAME_MAX = 256;

inline constexpr uint32_t MTAR_RECORD_SIZE = 512;

// The byte source. Every operation gets the stream pointer given to mtar_init.
struct mtar_ops {
    // Up to size bytes into data: the count, 0 at the end of the source, or a negative MTAR_E* code.
    int32_t (*read)(void* stream, void* data, uint32_t size);
    // The caller's write side of the source; the reader never writes.
    int32_t (*write)(void* stream, const void* data, uint32_t size);
    // To offset bytes from the start: 0, or a negative MTAR_E* code.
    int32_t (*seek)(void* stream, uint64_t offset);
    int32_t (*close)(void* stream);
};

struct mtar_header_t {
    uint32_t mode;
    uint32_t type; // MTAR_T*
    uint64_t size;
    int64_t mtime; // seconds since 1970
    char name[MTAR_NAME_MAX + 1];
    char linkname[MTAR_NAME_MAX + 1];
};

struct mtar_t {
    const mtar_ops* ops;
    void* stream;
    uint64_t position;       // bytes taken from the source
    uint64_t data_remaining; // unread data of the current entry
    uint64_t next_header;    // where the entry after the current one starts
    uint8_t state;           // none read yet, current entry known, or end record seen
    mtar_header_t header;    // the current entry
    uint8_t record[MTAR_RECORD_SIZE];
};

// Starts a reader over a source positioned at the archive's first byte.
void mtar_init(mtar_t* tar, const mtar_ops* ops, void* stream);

// Closes the source.
int32_t mtar_close(mtar_t* tar);

// Back to the first entry.
int32_t mtar_rewind(mtar_t* tar);

// The current entry's header (the one at the reader's position). MTAR_ENULLRECORD at the end of the archive.
int32_t mtar_read_header(mtar_t* tar, mtar_header_t* header);

// Moves to the next entry, skipping whatever data of the current one was not read.
int32_t mtar_next(mtar_t* tar);

// Up to size bytes of the current entry's data: the count, 0 when all of it was read, or a negative
// MTAR_E* code.
int32_t mtar_read_data(mtar_t* tar, void* data, uint32_t size);

// Bytes of the current entry's data not read yet.
uint64_t mtar_data_remaining(const mtar_t* tar);

const char* mtar_strerror(int32_t error);
