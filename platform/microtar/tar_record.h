#pragma once

// Field access on one 512-byte tar header record.

#include <cstddef>
#include <cstdint>

// Field offsets and sizes in a header record.
inline constexpr size_t TAR_NAME_OFFSET = 0, TAR_NAME_SIZE = 100;
inline constexpr size_t TAR_MODE_OFFSET = 100, TAR_MODE_SIZE = 8;
inline constexpr size_t TAR_SIZE_OFFSET = 124, TAR_SIZE_SIZE = 12;
inline constexpr size_t TAR_MTIME_OFFSET = 136, TAR_MTIME_SIZE = 12;
inline constexpr size_t TAR_CHKSUM_OFFSET = 148, TAR_CHKSUM_SIZE = 8;
inline constexpr size_t TAR_TYPE_OFFSET = 156;
inline constexpr size_t TAR_LINKNAME_OFFSET = 157, TAR_LINKNAME_SIZE = 100;
inline constexpr size_t TAR_MAGIC_OFFSET = 257;
inline constexpr size_t TAR_PREFIX_OFFSET = 345, TAR_PREFIX_SIZE = 155;

// GNU tar's entries that carry the next entry's long name or long link name as data.
inline constexpr uint8_t TAR_TYPE_GNU_LONGNAME = 'L';
inline constexpr uint8_t TAR_TYPE_GNU_LONGLINK = 'K';

// The end-of-archive record: its checksum field begins with a zero byte.
bool tar_record_is_end(const uint8_t* record);

// True when the checksum field matches the sum of the record's bytes, taken unsigned or signed.
bool tar_record_checksum_ok(const uint8_t* record);

// An octal number (space or zero terminated, leading spaces allowed) or a GNU base-256 number.
bool tar_record_number(const uint8_t* record, size_t offset, size_t size, int64_t* value);

// True for the POSIX ustar magic, whose records may hold a name prefix (GNU tar's magic differs).
bool tar_record_is_posix_ustar(const uint8_t* record);

// Length of a text field: up to its first zero byte, at most size.
size_t tar_record_text_length(const uint8_t* record, size_t offset, size_t size);
