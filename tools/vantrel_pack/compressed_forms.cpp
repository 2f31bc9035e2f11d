/*
 * Compresses a buffer held in memory in one call, either to gzip through zlib or to a heatshrink
 * stream behind a short header.
 */
#include "tools/vantrel_pack/compressed_forms.h"

#include "tools/heatshrink_encoder/heatshrink_encoder.h"
#include "tools/vantrel_pack/pack_error.h"

#include <zlib.h>

namespace vpack {

std::vector<uint8_t> gzip_compress(std::span<const uint8_t> data) {
    z_stream stream{};
    // Window bits 15 + 16: the gzip wrapper.
    if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        throw PackError("zlib: deflateInit2 failed");
    }
    // deflateBound gives the largest size the output can have with these settings, so a single
    // deflate with Z_FINISH can complete the stream; the vector is then cut to the real length.
    std::vector<uint8_t> out(deflateBound(&stream, static_cast<uLong>(data.size())));
    stream.next_in = const_cast<Bytef*>(data.data());
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = out.data();
    stream.avail_out = static_cast<uInt>(out.size());
    int result = deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    if (result != Z_STREAM_END) {
        throw PackError("zlib: deflate failed");
    }
    return out;
}

std::vector<uint8_t> heatshrink_compress(std::span<const uint8_t> data) {
    // The header carries the same two sizes the encoder gets below; if they differed, a decoder
    // set up from the header would misread the stream.
    std::vector<uint8_t> out = {'H', 'S', 'D', 'S', 1, HEATSHRINK_WINDOW_SZ2, HEATSHRINK_LOOKAHEAD_SZ2};
    std::vector<uint8_t> stream =
        vantrel::heatshrink_encode(data, HEATSHRINK_WINDOW_SZ2, HEATSHRINK_LOOKAHEAD_SZ2);
    out.insert(out.end(), stream.begin(), stream.end());
    return out;
}

} // namespace vpack
