#include "platform/microtar/tar_record.h"

#include "platform/microtar/microtar.h"

#include <cstring>

bool tar_record_is_end(const uint8_t* record) {
    return record[TAR_CHKSUM_OFFSET] == 0;
}

bool tar_record_checksum_ok(const uint8_t* record) {
    int64_t stored = 0;
    if (!tar_record_number(record, TAR_CHKSUM_OFFSET, TAR_CHKSUM_SIZE, &stored)) {
        return false;
    }
    // The checksum field counts as spaces. Old writers summed signed chars.
    int64_t unsigned_sum = 0;
    int64_t signed_sum = 0;
    for (size_t i = 0; i < MTAR_RECORD_SIZE; ++i) {
        bool in_field = i >= TAR_CHKSUM_OFFSET && i < TAR_CHKSUM_OFFSET + TAR_CHKSUM_SIZE;
        uint8_t byte = in_field ? (uint8_t)' ' : record[i];
        unsigned_sum += byte;
        signed_sum += (int8_t)byte;
    }
    return stored == unsigned_sum || stored == signed_sum;
}

// Base-256: the first byte is 0x80 for a positive number or 0xFF for a negative one, and the whole field
// is the number in two's complement, big-endian.
static bool tar_base256(const uint8_t* field, size_t size, int64_t* value) {
    bool negative = field[0] == 0xFF;
    if (!negative && field[0] != 0x80) {
        return false;
    }
    uint64_t bits = negative ? ~(uint64_t)0 : 0;
    for (size_t i = 1; i < size; ++i) {
        if (size - i > 8) {
            // Bytes above the 64 bits kept must only extend the sign.
            if (field[i] != (negative ? 0xFF : 0x00)) {
                return false;
            }
            continue;
        }
        bits = (bits << 8) | field[i];
    }
    int64_t number = (int64_t)bits;
    if ((number < 0) != negative) {
        return false;
    }
    *value = number;
    return true;
}

static bool tar_octal(const uint8_t* field, size_t size, int64_t* value) {
    size_t i = 0;
    while (i < size && field[i] == ' ') {
        ++i;
    }
    uint64_t number = 0; // at most 12 digits: no overflow
    for (; i < size && field[i] >= '0' && field[i] <= '7'; ++i) {
        number = (number << 3) | (uint64_t)(field[i] - '0');
    }
    if (i < size && field[i] != ' ' && field[i] != 0) {
        return false;
    }
    *value = (int64_t)number;
    return true;
}

bool tar_record_number(const uint8_t* record, size_t offset, size_t size, int64_t* value) {
    const uint8_t* field = record + offset;
    return (field[0] & 0x80) ? tar_base256(field, size, value) : tar_octal(field, size, value);
}

bool tar_record_is_posix_ustar(const uint8_t* record) {
    return memcmp(record + TAR_MAGIC_OFFSET, "ustar\0", 6) == 0;
}

size_t tar_record_text_length(const uint8_t* record, size_t offset, size_t size) {
    const void* end = memchr(record + offset, 0, size);
    return end ? (size_t)((const uint8_t*)end - (record + offset)) : size;
}
