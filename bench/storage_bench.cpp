// Sequential file throughput through the storage service on the board's own SD host, with a high-capacity
// card in the slot: a file written in chunks from one buffer, closed, then read back. Reported twice: in
// virtual time, what the device would see (write_virtual, read_virtual: bytes per virtual second), and in
// host time (write_host, read_host, and bytes_per_second for both together).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "applications/services/storage/storage.h"
#include "lib/runtime/log/log.h"
#include "lib/runtime/memmgr/memmgr.h"
#include "lib/runtime/record/record.h"
#include "lib/runtime/thread/thread.h"
#include "platform/devices/sd_card/card_image.h"
#include "platform/devices/sd_card/sd_card.h"
#include "platform/fat/fat.h"
#include "targets/board/cortex/cortex.h"
#include "targets/board/rtc/rtc.h"
#include "targets/board/sdmmc/sdmmc.h"
#include "bench/storage_standin.h"
#include "tests/support/virtual_board.h"
#include "tools/fat_drive/block_store_drive.h"

namespace {

constexpr uint32_t kBackupSectors = 524288;   // 256 MiB, as the device partitions a card
constexpr uint32_t kExternalSectors = 131072; // 64 MiB
constexpr uint32_t kSectorSize = 512;

// The card partitioned and formatted through the FAT layer on a drive of the host's own: the layout is not
// what is measured. Every iteration starts from a copy of it, so what one leaves on the card cannot change
// what the next measures.
std::unique_ptr<vdev::SparseBlockStore> formatted_card() {
    auto card = std::make_unique<vdev::SparseBlockStore>(2048 + kBackupSectors + kExternalSectors);
    vfat::BlockStoreDrive drive(*card);
    FatPartitionTable table{{kBackupSectors, kExternalSectors, 0, 0}};
    uint8_t work[kSectorSize];
    FatMkfsParams exfat{FM_EXFAT, 0, 0};
    bool ok = f_fdisk(0, &table, work, sizeof work) == FR_OK &&
              f_mkfs("0:", &exfat, work, sizeof work) == FR_OK &&
              f_mkfs("1:", &exfat, work, sizeof work) == FR_OK;
    return ok ? std::move(card) : nullptr;
}

// Times one phase in virtual and host time.
class PhaseClock {
  public:
    explicit PhaseClock(vtest::VirtualBoard& board) : board_(board) {}
    template <typename F> void measure(F&& phase) {
        vstm32::Picoseconds virtual_start = board_.now();
        auto host_start = std::chrono::steady_clock::now();
        phase();
        host_seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - host_start).count();
        virtual_seconds += static_cast<double>(board_.now() - virtual_start) / 1e12;
    }
    double virtual_seconds = 0;
    double host_seconds = 0;

  private:
    vtest::VirtualBoard& board_;
};

benchmark::Counter bytes_per_second(double bytes, double seconds) {
    return benchmark::Counter(seconds > 0 ? bytes / seconds : 0, benchmark::Counter::kDefaults,
                              benchmark::Counter::kIs1024);
}

// Arguments: the file's size and the bytes handed to one storage_file_write or storage_file_read call.
// Each iteration boots a board of its own with a fresh copy of the formatted card; only the write and the
// read are timed.
void BM_StorageSequentialFile(benchmark::State& state) {
    const auto file_size = static_cast<size_t>(state.range(0));
    const auto chunk = static_cast<size_t>(state.range(1));
    std::unique_ptr<vdev::SparseBlockStore> formatted = formatted_card();
    if (!formatted) {
        state.SkipWithError("the card could not be formatted");
        return;
    }
    double write_virtual = 0, write_host = 0, read_virtual = 0, read_host = 0;
    std::string error;
    for (auto _ : state) {
        state.PauseTiming();
        vtest::VirtualBoard board;
        board.insert_card(std::make_unique<vdev::SparseBlockStore>(*formatted),
                          vdev::CardKind::SdHighCapacity);
        PhaseClock write_clock(board), read_clock(board);
        auto result = board.run_kernel_test([&] {
            Storage* storage = bench_start_storage(board);
            // Device memory: the SD host's DMA does not reach the host heap.
            auto* data = static_cast<uint8_t*>(pvPortMalloc(chunk));
            auto* back = static_cast<uint8_t*>(pvPortMalloc(chunk));
            for (size_t i = 0; i < chunk; i++) {
                data[i] = static_cast<uint8_t>(i * 31 + i / 509);
            }
            File* file = storage_file_alloc(storage);
            state.ResumeTiming();
            write_clock.measure([&] {
                bool ok = storage_file_open(file, "/ext/bench.bin", FSAM_WRITE, FSOM_CREATE_ALWAYS);
                for (size_t done = 0; ok && done < file_size; done += chunk) {
                    ok = storage_file_write(file, data, chunk) == chunk;
                }
                if (!storage_file_close(file) || !ok) {
                    error = std::string("write: ") + storage_error_get_desc(storage_file_get_error(file));
                }
            });
            read_clock.measure([&] {
                bool ok = storage_file_open(file, "/ext/bench.bin", FSAM_READ, FSOM_OPEN_EXISTING);
                for (size_t done = 0; ok && done < file_size; done += chunk) {
                    ok = storage_file_read(file, back, chunk) == chunk && std::memcmp(data, back, chunk) == 0;
                }
                if (!storage_file_close(file) || !ok) {
                    error = std::string("read: ") + storage_error_get_desc(storage_file_get_error(file));
                }
            });
            state.PauseTiming();
            storage_file_free(file);
            vPortFree(data);
            vPortFree(back);
        });
        state.ResumeTiming();
        if (result.end != vstm32::RunEnd::Finished) {
            state.SkipWithError(result.detail.c_str());
            return;
        }
        if (!error.empty()) {
            state.SkipWithError(error.c_str());
            return;
        }
        write_virtual += write_clock.virtual_seconds;
        write_host += write_clock.host_seconds;
        read_virtual += read_clock.virtual_seconds;
        read_host += read_clock.host_seconds;
    }
    double bytes = static_cast<double>(file_size) * static_cast<double>(state.iterations());
    state.SetBytesProcessed(static_cast<int64_t>(2 * bytes));
    state.counters["write_virtual"] = bytes_per_second(bytes, write_virtual);
    state.counters["read_virtual"] = bytes_per_second(bytes, read_virtual);
    state.counters["write_host"] = bytes_per_second(bytes, write_host);
    state.counters["read_host"] = bytes_per_second(bytes, read_host);
    state.SetLabel("counters: bytes per second, *_virtual in virtual time");
}
BENCHMARK(BM_StorageSequentialFile)
    ->Args({4 << 20, 32 << 10})
    ->Args({4 << 20, 512})
    ->ArgNames({"file", "chunk"})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

} // namespace
