// Host throughput of the update package formats in the image: CRC-32 of a file and tar extraction through the
// storage client API on a card in the board's slot, and the gzip and heatshrink decoders over a buffer in
// device memory. Beside them, in the same run, the host's own `gzip -dc` and `tar -x` on the same input
// (gzip_dc, tar_x: bytes per second of wall time around the subprocess). Counters ending in _virtual are in
// virtual time, what the device would take.
#include <benchmark/benchmark.h>
#include <unistd.h>
#include <zlib.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "applications/services/storage/storage.h"
#include "lib/runtime/log/log.h"
#include "lib/runtime/memmgr/memmgr.h"
#include "lib/runtime/record/record.h"
#include "lib/runtime/thread/thread.h"
#include "lib/toolbox/compress/compress.h"
#include "lib/toolbox/crc32/crc32_file.h"
#include "lib/toolbox/tar/tar_archive.h"
#include "platform/devices/sd_card/card_image.h"
#include "platform/devices/sd_card/sd_card.h"
#include "targets/board/cortex/cortex.h"
#include "targets/board/rtc/rtc.h"
#include "targets/board/sdmmc/sdmmc.h"
#include "bench/storage_standin.h"
#include "tests/support/virtual_board.h"
#include "tools/heatshrink_encoder/heatshrink_encoder.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

constexpr size_t kPayload = 1 << 20;
// Files on the card are smaller: every SD transfer is simulated.
constexpr size_t kCardFile = 256 << 10;

// Text-like bytes that compress about as firmware resources do.
Bytes payload(size_t size) {
    Bytes data(size);
    uint32_t state = 12345;
    for (size_t i = 0; i < size; i++) {
        state = state * 1103515245u + 12345u;
        data[i] =
            (state >> 24) % 4 == 0 ? static_cast<uint8_t>(state >> 16) : static_cast<uint8_t>('a' + i % 23);
    }
    return data;
}

void write_file(const fs::path& path, const Bytes& data) {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(data.data()), data.size());
}

// A scratch folder with the card image and the host's copies of the inputs.
class Scratch {
  public:
    Scratch() : dir_(fs::temp_directory_path() / ("vantrel_formats_bench_" + std::to_string(::getpid()))) {
        fs::create_directories(dir_);
    }
    ~Scratch() { fs::remove_all(dir_); }
    const fs::path& dir() const { return dir_; }
    bool sh(const std::string& command) const {
        return std::system(("cd " + dir_.string() + " && " + command + " >/dev/null 2>&1").c_str()) == 0;
    }
    // Seconds of wall time for the command, at its best of three.
    double time(const std::string& command) const {
        double best = 1e9;
        for (int i = 0; i < 3; i++) {
            auto start = std::chrono::steady_clock::now();
            if (!sh(command))
                return 0;
            best = std::min(best,
                            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        }
        return best;
    }

  private:
    fs::path dir_;
};

// vantrel-card sits beside this executable's build folder.
std::string vantrel_card() {
    fs::path self = fs::read_symlink("/proc/self/exe");
    for (fs::path dir = self.parent_path(); !dir.empty() && dir != dir.root_path(); dir = dir.parent_path())
        if (fs::exists(dir / "bin/vantrel-card"))
            return (dir / "bin/vantrel-card").string();
    return "vantrel-card";
}

benchmark::Counter bytes_per_second(double bytes, double seconds) {
    return benchmark::Counter(seconds > 0 ? bytes / seconds : 0, benchmark::Counter::kDefaults,
                              benchmark::Counter::kIs1024);
}

// Runs body on the board with the storage service up on the card image; the error it leaves, if any, skips
// the benchmark. Virtual seconds spent in body go to virtual_seconds.
void run_on_card(benchmark::State& state, const fs::path& image, double* virtual_seconds,
                 const std::function<std::string(Storage*)>& body) {
    vtest::VirtualBoard board;
    board.insert_card(std::make_unique<vdev::CardImageFile>(image), vdev::CardKind::SdHighCapacity);
    std::string error;
    auto result = board.run_kernel_test([&] {
        Storage* storage = bench_start_storage(board);
        vstm32::Picoseconds start = board.now();
        error = body(storage);
        *virtual_seconds = static_cast<double>(board.now() - start) / 1e12;
    });
    if (result.end != vstm32::RunEnd::Finished)
        state.SkipWithError(result.detail.c_str());
    else if (!error.empty())
        state.SkipWithError(error.c_str());
}

void BM_Crc32File(benchmark::State& state) {
    Scratch scratch;
    const std::string card = vantrel_card();
    write_file(scratch.dir() / "data.bin", payload(kCardFile));
    if (!scratch.sh(card + " create card.img --size 321 && " + card +
                    " put card.img data.bin /ext/data.bin")) {
        state.SkipWithError("vantrel-card could not make the card");
        return;
    }
    double virtual_seconds = 0;
    run_on_card(state, scratch.dir() / "card.img", &virtual_seconds, [&](Storage* storage) -> std::string {
        File* file = storage_file_alloc(storage);
        if (!storage_file_open(file, "/ext/data.bin", FSAM_READ, FSOM_OPEN_EXISTING))
            return "no file";
        uint32_t crc = 0;
        for (auto _ : state)
            benchmark::DoNotOptimize(crc32_calc_file(file, &crc, nullptr, nullptr));
        storage_file_free(file);
        return {};
    });
    double bytes = static_cast<double>(kCardFile) * static_cast<double>(state.iterations());
    state.SetBytesProcessed(static_cast<int64_t>(bytes));
    state.counters["crc_virtual"] = bytes_per_second(bytes, virtual_seconds);
}
BENCHMARK(BM_Crc32File)->UseRealTime()->Unit(benchmark::kMillisecond);

struct MemorySource {
    const uint8_t* data;
    size_t size;
    size_t at;
};

int32_t read_memory(void* context, uint8_t* buffer, size_t size) {
    auto* source = static_cast<MemorySource*>(context);
    size_t count = std::min(size, source->size - source->at);
    std::copy_n(source->data + source->at, count, buffer);
    source->at += count;
    return static_cast<int32_t>(count);
}

// Decodes coded (in device memory) again and again on the board; the output goes to a device buffer.
void decode_on_board(benchmark::State& state, const Bytes& coded, CompressType type, const void* config) {
    vtest::VirtualBoard board;
    std::string error;
    auto result = board.run_kernel_test([&] {
        auto* input = static_cast<uint8_t*>(pvPortMalloc(coded.size()));
        std::copy(coded.begin(), coded.end(), input);
        constexpr size_t kChunk = 4096;
        auto* output = static_cast<uint8_t*>(pvPortMalloc(kChunk));
        for (auto _ : state) {
            MemorySource source{input, coded.size(), 0};
            CompressStreamDecoder* decoder =
                compress_stream_decoder_alloc(type, config, read_memory, &source);
            size_t total = 0;
            for (ssize_t count; (count = compress_stream_decoder_read(decoder, output, kChunk)) > 0;)
                total += static_cast<size_t>(count);
            compress_stream_decoder_free(decoder);
            if (total != kPayload) {
                error = "decoded " + std::to_string(total) + " bytes";
                break;
            }
        }
        vPortFree(input);
        vPortFree(output);
    });
    if (result.end != vstm32::RunEnd::Finished)
        state.SkipWithError(result.detail.c_str());
    else if (!error.empty())
        state.SkipWithError(error.c_str());
    state.SetBytesProcessed(static_cast<int64_t>(kPayload) * state.iterations());
}

void BM_GzipDecode(benchmark::State& state) {
    Scratch scratch;
    write_file(scratch.dir() / "data.bin", payload(kPayload));
    if (!scratch.sh("gzip -k -9 data.bin")) {
        state.SkipWithError("gzip failed");
        return;
    }
    std::ifstream in(scratch.dir() / "data.bin.gz", std::ios::binary);
    Bytes coded((std::istreambuf_iterator<char>(in)), {});
    decode_on_board(state, coded, CompressTypeGzip, nullptr);
    state.counters["gzip_dc"] = bytes_per_second(kPayload, scratch.time("gzip -dc data.bin.gz > /dev/null"));
}
BENCHMARK(BM_GzipDecode)->UseRealTime()->Unit(benchmark::kMillisecond);

// Arguments: window and look-ahead sizes (log2).
void BM_HeatshrinkDecode(benchmark::State& state) {
    const auto window = static_cast<int>(state.range(0));
    const auto lookahead = static_cast<int>(state.range(1));
    Bytes coded = vantrel::heatshrink_encode(payload(kPayload), window, lookahead);
    CompressConfigHeatshrink config = {static_cast<uint16_t>(window), static_cast<uint16_t>(lookahead),
                                       16384};
    decode_on_board(state, coded, CompressTypeHeatshrink, &config);
}
BENCHMARK(BM_HeatshrinkDecode)
    ->Args({13, 4})
    ->Args({8, 4})
    ->ArgNames({"window", "lookahead"})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// A resources-like tree: 16 files of 16 KiB in four folders.
void BM_TarExtract(benchmark::State& state) {
    Scratch scratch;
    const std::string card = vantrel_card();
    Bytes data = payload(kCardFile);
    constexpr size_t kEach = kCardFile / 16;
    for (size_t i = 0; i < 16; i++) {
        fs::path file = scratch.dir() / "src" / ("d" + std::to_string(i % 4)) / ("f" + std::to_string(i));
        fs::create_directories(file.parent_path());
        write_file(file, Bytes(data.begin() + i * kEach, data.begin() + (i + 1) * kEach));
    }
    if (!scratch.sh("tar --format=ustar -C src -cf res.tar d0 d1 d2 d3 && " + card +
                    " create card.img --size 321 && " + card + " put card.img res.tar /ext/res.tar")) {
        state.SkipWithError("tar or vantrel-card failed");
        return;
    }
    double virtual_seconds = 0;
    run_on_card(state, scratch.dir() / "card.img", &virtual_seconds, [&](Storage* storage) -> std::string {
        for (auto _ : state) {
            TarArchive* tar = tar_archive_alloc(storage);
            bool ok = tar_archive_open(tar, "/ext/res.tar", TarOpenModeRead) &&
                      tar_archive_unpack_to(tar, "/ext/out", nullptr);
            tar_archive_free(tar);
            if (!ok)
                return "extraction failed";
        }
        return {};
    });
    double bytes = static_cast<double>(kCardFile) * static_cast<double>(state.iterations());
    state.SetBytesProcessed(static_cast<int64_t>(bytes));
    state.counters["tar_x_virtual"] = bytes_per_second(bytes, virtual_seconds);
    state.counters["tar_x"] =
        bytes_per_second(kCardFile, scratch.time("rm -rf out && mkdir out && tar -xf res.tar -C out"));
}
BENCHMARK(BM_TarExtract)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace
