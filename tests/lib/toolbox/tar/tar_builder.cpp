/*
 * Builds a ustar archive as one growing byte vector of 512-byte records. File, directory and
 * symlink calls all end in entry, which appends a header, the data and zero padding, so entries
 * stand in call order. finish works on a copy, so a builder can be finished and then extended. The
 * two compressors take plain bytes and can wrap any archive, even a damaged one.
 */
#include "tests/lib/toolbox/tar/tar_builder.h"

#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "tools/heatshrink_encoder/heatshrink_encoder.h"

namespace tar_test {

TarBuilder& TarBuilder::symlink(const std::string& name, const std::string& target) {
    return entry(name, '2', "", target);
}

TarBuilder& TarBuilder::entry(const std::string& name, char type, const std::string& data,
                              const std::string& link) {
    // Fields not set below stay zero. Names and link targets are cut at 100 bytes, and one of
    // exactly 100 has no terminator.
    uint8_t header[512] = {};
    std::memcpy(header, name.data(), std::min<size_t>(name.size(), 100));
    std::snprintf(reinterpret_cast<char*>(header + 100), 8, "%07o", type == '5' ? 0755 : 0644);
    std::snprintf(reinterpret_cast<char*>(header + 108), 8, "%07o", 0);
    std::snprintf(reinterpret_cast<char*>(header + 116), 8, "%07o", 0);
    std::snprintf(reinterpret_cast<char*>(header + 124), 12, "%011zo", data.size());
    std::snprintf(reinterpret_cast<char*>(header + 136), 12, "%011o", 0);
    header[156] = static_cast<uint8_t>(type);
    std::memcpy(header + 157, link.data(), std::min<size_t>(link.size(), 100));
    std::memcpy(header + 257,
                "ustar\0"
                "00",
                8);
    // The checksum counts its own field as eight spaces, so they go in before the sum. Six digits
    // and a NUL then replace seven of them.
    std::memset(header + 148, ' ', 8);
    unsigned sum = 0;
    for (uint8_t byte : header)
        sum += byte;
    std::snprintf(reinterpret_cast<char*>(header + 148), 8, "%06o", sum);
    data_.insert(data_.end(), header, header + 512);
    data_.insert(data_.end(), data.begin(), data.end());
    // Rounds up to a whole record: 513 bytes become 1024, while 512 stay 512, so an entry without
    // data adds just its header.
    data_.resize((data_.size() + 511) / 512 * 512, 0);
    return *this;
}

Bytes TarBuilder::finish() const {
    Bytes out = data_;
    out.resize(out.size() + 1024, 0);
    return out;
}

Bytes gzip_of(const Bytes& data) {
    // Window bits 31 are 15 plus 16, which makes zlib write a gzip wrapper.
    z_stream stream{};
    if (deflateInit2(&stream, 9, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("deflateInit2");
    Bytes out(deflateBound(&stream, data.size()) + 32);
    stream.next_in = const_cast<uint8_t*>(data.data());
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = out.data();
    stream.avail_out = static_cast<uInt>(out.size());
    deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

Bytes heatshrink_of(const Bytes& data, int window, int lookahead) {
    Bytes out = {'H', 'S', 'D', 'S', 1, static_cast<uint8_t>(window), static_cast<uint8_t>(lookahead)};
    Bytes coded = vantrel::heatshrink_encode(data, window, lookahead);
    out.insert(out.end(), coded.begin(), coded.end());
    return out;
}

} // namespace tar_test
