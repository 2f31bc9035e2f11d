// A gzip resources archive from any content on the card: its names checked and the archive unpacked as the
// resources stage does it, then the gzip decoder read straight off the file in pieces of the sizes the first
// byte picks, with forward seeks, and again after a reset, which must give the same bytes.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "lib/runtime/record/record.h"
#include "lib/toolbox/compress/compress.h"
#include "lib/toolbox/tar/tar_archive.h"
#include "tests/fuzz/support/fake_card_file.h"

namespace {

constexpr char kArchivePath[] = "/ext/pkg/resources.tgz";
constexpr size_t kMaxOutput = 1 << 20; // a gzip bomb is read this far

int32_t read_file(void* context, uint8_t* buffer, size_t size) {
    return static_cast<int32_t>(storage_file_read(static_cast<File*>(context), buffer, size));
}

void unpack_archive() {
    Storage* storage = (Storage*)mavo_record_open(RECORD_STORAGE);
    TarArchive* archive = tar_archive_alloc(storage);
    if (tar_archive_open(archive, kArchivePath, TarOpenModeReadGzip) &&
        tar_archive_check_names(archive, "/ext/res"))
        tar_archive_unpack_to(archive, "/ext/res", nullptr);
    tar_archive_free(archive);
    mavo_record_close(RECORD_STORAGE);
}

// The decoder's output in pieces of `piece` bytes, each `skip` bytes on from the last by a forward seek.
std::vector<uint8_t> read_through(CompressStreamDecoder* decoder, size_t piece, size_t skip) {
    std::vector<uint8_t> out;
    std::vector<uint8_t> buffer(piece);
    while (out.size() < kMaxOutput) {
        if (skip > 0) {
            size_t target = compress_stream_decoder_tell(decoder) + skip;
            if (!compress_stream_decoder_seek(decoder, target))
                break;
            out.resize(target, 0);
        }
        ssize_t count = compress_stream_decoder_read(decoder, buffer.data(), piece);
        if (count < 0 || static_cast<size_t>(count) > piece)
            break;
        if (count == 0)
            break;
        out.insert(out.end(), buffer.begin(), buffer.begin() + count);
        if (compress_stream_decoder_tell(decoder) != out.size())
            __builtin_trap(); // the position disagrees with what was handed out
    }
    return out;
}

void decode_twice(File* file, uint8_t pieces) {
    size_t piece = 1 + (pieces & 0x0Fu) * 700u;
    size_t skip = (pieces >> 4) * 37u;
    CompressStreamDecoder* decoder =
        compress_stream_decoder_alloc(CompressTypeGzip, nullptr, read_file, file);
    if (!decoder)
        return;
    std::vector<uint8_t> first = read_through(decoder, piece, skip);
    if (storage_file_seek(file, 0, true) && compress_stream_decoder_reset(decoder)) {
        std::vector<uint8_t> again = read_through(decoder, piece, skip);
        if (again != first)
            __builtin_trap();
    }
    compress_stream_decoder_free(decoder);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    uint8_t pieces = data[0];
    fuzz_support::with_fake_card_file(kArchivePath, data + 1, size - 1, [pieces](File* file) {
        if (!file)
            return;
        decode_twice(file, pieces);
        storage_file_close(file);
        unpack_archive();
    });
    return 0;
}
