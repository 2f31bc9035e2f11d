/*
 * Streams a tar archive as 512-byte records: a header for each entry, then a file's data filled up
 * to a whole record. The header is checked and built before anything of its entry is written, so a
 * refused name or size leaves the stream as it was. finish() must come once, after the last entry.
 */
#include "tools/vantrel_pack/ustar_writer.h"

#include "tools/vantrel_pack/pack_error.h"

#include <array>
#include <cstdio>
#include <cstring>

namespace vpack {
namespace {

// 11 octal digits and a terminator: sizes and times below 8 GiB / 2^33 s.
constexpr uint64_t kOctal11Limit = uint64_t{1} << 33;

// Writes width - 1 zero-padded octal digits and a terminator: 10 in width 12 becomes 00000000012.
// More digits would be cut off, so callers bound the value first.
void put_octal(std::array<uint8_t, TAR_RECORD_SIZE>& record, size_t offset, size_t width, uint64_t value) {
    std::snprintf(reinterpret_cast<char*>(record.data() + offset), width, "%0*llo",
                  static_cast<int>(width - 1), static_cast<unsigned long long>(value));
}

// No terminator is copied. The zeroed record supplies it, except for a name of exactly 100 bytes,
// which fills its field.
void put_text(std::array<uint8_t, TAR_RECORD_SIZE>& record, size_t offset, const std::string& text) {
    std::memcpy(record.data() + offset, text.data(), text.size());
}

} // namespace

void UstarWriter::header(const std::string& stored_name, uint64_t size, char type, const char* mode) {
    // The length includes a folder's added "/", so a folder's own name may have 99 bytes at most.
    if (stored_name.empty() || stored_name.size() > TAR_NAME_MAX) {
        throw PackError("'" + stored_name + "': an archive name must have 1 to " +
                        std::to_string(TAR_NAME_MAX) + " bytes");
    }
    if (size >= kOctal11Limit) {
        throw PackError("'" + stored_name + "': too large for a tar entry");
    }
    std::array<uint8_t, TAR_RECORD_SIZE> record{};
    put_text(record, 0, stored_name);
    put_text(record, 100, mode);
    put_octal(record, 108, 8, 0); // uid
    put_octal(record, 116, 8, 0); // gid
    put_octal(record, 124, 12, size);
    put_octal(record, 136, 12, static_cast<uint64_t>(mtime_) % kOctal11Limit);
    record[156] = static_cast<uint8_t>(type);
    // The explicit length 8 keeps the zero byte inside the text, and the split literal stops "\0"
    // from swallowing the digits after it.
    put_text(record, 257,
             std::string("ustar\0"
                         "00",
                         8));
    // The checksum is summed with its own field taken as eight blanks.
    std::memset(record.data() + 148, ' ', 8);
    unsigned sum = 0;
    for (uint8_t byte : record) {
        sum += byte;
    }
    std::snprintf(reinterpret_cast<char*>(record.data() + 148), 7, "%06o", sum);
    record[155] = ' ';
    out_.write(reinterpret_cast<const char*>(record.data()), record.size());
}

void UstarWriter::add_directory(const std::string& name) {
    header(name + "/", 0, '5', "0000755");
}

void UstarWriter::add_file(const std::string& name, std::span<const uint8_t> data) {
    header(name, data.size(), '0', "0000644");
    out_.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
    static constexpr char kZeros[TAR_RECORD_SIZE] = {};
    // The outer modulo turns a full record of padding into none: 700 bytes get 324 zeros, 512 or 0
    // bytes get none.
    size_t padding = (TAR_RECORD_SIZE - data.size() % TAR_RECORD_SIZE) % TAR_RECORD_SIZE;
    out_.write(kZeros, static_cast<std::streamsize>(padding));
}

void UstarWriter::finish() {
    static constexpr char kZeros[2 * TAR_RECORD_SIZE] = {};
    out_.write(kZeros, sizeof(kZeros));
}

} // namespace vpack
