// Sequential file throughput through the storage service on the board's own SD host, with a high-capacity
// card in the slot: a file written in chunks from one buffer, closed, then read back. Reported twice: in
// virtual time, what the device would see (write_virtual, read_virtual: bytes per virtual second), and in
// host time (write_host, read_host, and bytes_per_second for both together).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <unordered_map>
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

namespace {

constexpr uint32_t kBackupSectors = 524288;   // 256 MiB, as the device partitions a card
constexpr uint32_t kExternalSectors = 131072; // 64 MiB
constexpr uint32_t kSectorSize = 512;

// Only the blocks written take host memory; the rest read as zeros.
class SparseBlocks : public vdev::BlockStore {
  public:
    explicit SparseBlocks(uint64_t blocks) : blocks_(blocks) {}
    uint64_t block_count() const override { return blocks_; }
    void read(uint64_t block, std::span<uint8_t> out) override {
        auto found = data_.find(block);
        if (found == data_.end()) {
            std::memset(out.data(), 0, out.size());
        } else {
            std::memcpy(out.data(), found->second.data(), out.size());
        }
    }
    void write(uint64_t block, std::span<const uint8_t> in) override {
        data_[block].assign(in.begin(), in.end());
    }

  private:
    uint64_t blocks_;
    std::unordered_map<uint64_t, std::vector<uint8_t>> data_;
};

// The card partitioned and formatted through the FAT layer on a disk of the host's own, before the service
// links the card's driver: the layout is not what is measured.
uint8_t format_status(void*, uint8_t) {
    return 0;
}
DRESULT format_read(void* ctx, uint8_t, uint8_t* buffer, uint32_t sector, uint32_t count) {
    for (uint32_t i = 0; i < count; i++) {
        static_cast<SparseBlocks*>(ctx)->read(sector + i, std::span(buffer + kSectorSize * i, kSectorSize));
    }
    return RES_OK;
}
DRESULT format_write(void* ctx, uint8_t, const uint8_t* buffer, uint32_t sector, uint32_t count) {
    for (uint32_t i = 0; i < count; i++) {
        static_cast<SparseBlocks*>(ctx)->write(sector + i, std::span(buffer + kSectorSize * i, kSectorSize));
    }
    return RES_OK;
}
DRESULT format_ioctl(void* ctx, uint8_t, uint8_t command, void* buffer) {
    if (command == GET_SECTOR_COUNT) {
        *static_cast<uint32_t*>(buffer) =
            static_cast<uint32_t>(static_cast<SparseBlocks*>(ctx)->block_count());
    } else if (command == GET_SECTOR_SIZE) {
        *static_cast<uint16_t*>(buffer) = kSectorSize;
    } else if (command == GET_BLOCK_SIZE) {
        *static_cast<uint32_t*>(buffer) = 1;
    }
    return RES_OK;
}
const FatDiskOps kFormatOps = {format_status, format_status, format_read,
                               format_write,  format_ioctl,  nullptr};

bool format_card(SparseBlocks& card) {
    fat_disk_register(&kFormatOps, &card);
    FatPartitionTable table{{kBackupSectors, kExternalSectors, 0, 0}};
    uint8_t work[kSectorSize];
    FatMkfsParams exfat{FM_EXFAT, 0, 0};
    bool ok = f_fdisk(0, &table, work, sizeof work) == FR_OK &&
              f_mkfs("0:", &exfat, work, sizeof work) == FR_OK &&
              f_mkfs("1:", &exfat, work, sizeof work) == FR_OK;
    fat_disk_register(nullptr, nullptr);
    return ok;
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
void BM_StorageSequentialFile(benchmark::State& state) {
    const auto file_size = static_cast<size_t>(state.range(0));
    const auto chunk = static_cast<size_t>(state.range(1));
    vtest::VirtualBoard board;
    auto blocks = std::make_unique<SparseBlocks>(2048 + kBackupSectors + kExternalSectors);
    SparseBlocks* card = blocks.get();
    board.insert_card(std::move(blocks), vdev::CardKind::SdHighCapacity);
    PhaseClock write_clock(board), read_clock(board);
    std::string error;

    auto result = board.run_kernel_test([&] {
        Storage* storage = bench_start_storage(board, [&] { return format_card(*card); });
        if (storage == nullptr) {
            error = "the card could not be formatted";
            return;
        }
        // Device memory: the SD host's DMA does not reach the host heap.
        auto* data = static_cast<uint8_t*>(pvPortMalloc(chunk));
        auto* back = static_cast<uint8_t*>(pvPortMalloc(chunk));
        for (size_t i = 0; i < chunk; i++) {
            data[i] = static_cast<uint8_t>(i * 31 + i / 509);
        }
        File* file = storage_file_alloc(storage);
        for (auto _ : state) {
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
            if (!error.empty()) {
                break;
            }
        }
        storage_file_free(file);
        vPortFree(data);
        vPortFree(back);
    });
    if (result.end != vstm32::RunEnd::Finished) {
        state.SkipWithError(result.detail.c_str());
        return;
    }
    if (!error.empty()) {
        state.SkipWithError(error.c_str());
        return;
    }
    double bytes = static_cast<double>(file_size) * static_cast<double>(state.iterations());
    state.SetBytesProcessed(static_cast<int64_t>(2 * bytes));
    state.counters["write_virtual"] = bytes_per_second(bytes, write_clock.virtual_seconds);
    state.counters["read_virtual"] = bytes_per_second(bytes, read_clock.virtual_seconds);
    state.counters["write_host"] = bytes_per_second(bytes, write_clock.host_seconds);
    state.counters["read_host"] = bytes_per_second(bytes, read_clock.host_seconds);
    state.SetLabel("counters: bytes per second, *_virtual in virtual time");
}
BENCHMARK(BM_StorageSequentialFile)
    ->Args({4 << 20, 32 << 10})
    ->Args({4 << 20, 512})
    ->ArgNames({"file", "chunk"})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

} // namespace
