#pragma once
// The embedded flash controller (non-secure registers) and the memories it programs: the 4 MiB main array in
// two banks of 256 pages of 8 KiB, the 512-byte one-time-programmable area and the flash-size word.
//
// Programs read the memories directly (they are host memory at their device addresses); every write into
// them goes through the bus windows below and is a programming access, checked as the chip checks it.
// Programming takes 128-bit quad-words, or bursts of 8 quad-words with BWR, written as 32-bit words in
// address order into erased cells; erase and programming take the time the constants say, with BSY set
// meanwhile. An access that starts an operation while one runs stalls until it ends. A status read while an
// operation runs takes a microsecond, so polling loops cost little host time.

#include <cstdint>
#include <functional>
#include <optional>
#include <random>
#include <set>
#include <vector>

#include "platform/stm32u5/core/register_block.h"
#include "platform/stm32u5/flash/flash_memory_window.h"

namespace vstm32 {

class FlashController : public RegisterBlock {
  public:
    static constexpr uint32_t kBase = 0x40022000;
    static constexpr uint32_t kSize = 0x400;
    static constexpr unsigned kIrq = 6;
    enum : uint32_t {
        Acr = 0x00,
        Nskeyr = 0x08,
        Optkeyr = 0x10,
        Nssr = 0x20,
        Nscr = 0x28,
        Eccr = 0x30,
        Opsr = 0x34,
        Optr = 0x40,
    };
    // NSSR
    static constexpr uint32_t SrEop = 1u << 0;
    static constexpr uint32_t SrOperr = 1u << 1;
    static constexpr uint32_t SrProgerr = 1u << 3;
    static constexpr uint32_t SrWrperr = 1u << 4;
    static constexpr uint32_t SrPgaerr = 1u << 5;
    static constexpr uint32_t SrSizerr = 1u << 6;
    static constexpr uint32_t SrPgserr = 1u << 7;
    static constexpr uint32_t SrOptwerr = 1u << 13;
    static constexpr uint32_t SrBsy = 1u << 16;
    static constexpr uint32_t SrWdw = 1u << 17;
    // NSCR
    static constexpr uint32_t CrPg = 1u << 0;
    static constexpr uint32_t CrPer = 1u << 1;
    static constexpr uint32_t CrMer1 = 1u << 2;
    static constexpr uint32_t CrPnbShift = 3;
    static constexpr uint32_t CrPnbMask = 0xFFu << CrPnbShift;
    static constexpr uint32_t CrBker = 1u << 11;
    static constexpr uint32_t CrBwr = 1u << 14;
    static constexpr uint32_t CrMer2 = 1u << 15;
    static constexpr uint32_t CrStrt = 1u << 16;
    static constexpr uint32_t CrOptstrt = 1u << 17;
    static constexpr uint32_t CrEopie = 1u << 24;
    static constexpr uint32_t CrErrie = 1u << 25;
    static constexpr uint32_t CrOblLaunch = 1u << 27;
    static constexpr uint32_t CrOptlock = 1u << 30;
    static constexpr uint32_t CrLock = 1u << 31;
    static constexpr uint32_t kKey1 = 0x45670123;
    static constexpr uint32_t kKey2 = 0xCDEF89AB;
    static constexpr uint32_t kOptKey1 = 0x08192A3B;
    static constexpr uint32_t kOptKey2 = 0x4C5D6E7F;

    static constexpr uint32_t kArrayBase = Machine::kFlashBase;
    static constexpr uint32_t kArraySize = Machine::kFlashSize;
    static constexpr uint32_t kBanks = 2;
    static constexpr uint32_t kBankSize = kArraySize / kBanks;
    static constexpr uint32_t kPageSize = 8192;
    static constexpr uint32_t kPagesPerBank = kBankSize / kPageSize;
    static constexpr uint32_t kPages = kPagesPerBank * kBanks;
    static constexpr uint32_t kQuadWordBytes = 16;
    static constexpr uint32_t kBurstBytes = 8 * kQuadWordBytes;
    static constexpr uint32_t kOtpBase = 0x0BFA0000;
    static constexpr uint32_t kOtpSize = 512;
    static constexpr uint32_t kSizeWordAddress = 0x0BFA07A0;
    static constexpr uint16_t kSizeKb = kArraySize / 1024;
    // The option bytes as the chip leaves the factory (RDP level 0, dual bank, PA15 pull-up on).
    static constexpr uint32_t kFactoryOptionBytes = 0x1FEFF8AA;
    static constexpr uint32_t kOptrPa15Pupen = 1u << 28;

    static constexpr Picoseconds kQuadWordTime = 100 * kPicosPerMicro;
    static constexpr Picoseconds kBurstTime = 400 * kPicosPerMicro;
    static constexpr Picoseconds kPageEraseTime = 1500 * kPicosPerMicro;
    static constexpr Picoseconds kBankEraseTime = 10 * kPicosPerMilli;
    static constexpr Picoseconds kOptionProgramTime = 5 * kPicosPerMilli;
    static constexpr uint64_t kBusyStatusReadCycles = Machine::kCoreHz / 1'000'000;

    explicit FlashController(Machine& machine);
    ~FlashController() override;
    void reset() override;
    void write(uint32_t offset, uint32_t value, unsigned size) override;

    // Bus windows onto the memories, to attach at their addresses.
    Peripheral& array_window() { return array_window_; }
    Peripheral& otp_window() { return otp_window_; }
    Peripheral& size_window() { return size_window_; }

    // A write into one of the memories (from a window).
    void program_word(uint32_t address, uint32_t value, unsigned size);

    // Test face: completed operations.
    struct Erase {
        unsigned bank;
        int page; // within the bank; -1 for a bank mass erase
        bool operator==(const Erase&) const = default;
    };
    uint64_t quad_word_writes() const { return quad_word_writes_; }
    uint64_t burst_writes() const { return burst_writes_; }
    const std::vector<Erase>& erase_log() const { return erase_log_; }
    uint64_t register_writes() const { return register_writes_; }
    // The option bytes as programmed; OPTR takes them at power-on and at an option reload (OBL_LAUNCH).
    uint32_t option_bytes() const { return option_bytes_; }
    // Power-on state: option bytes as programmed and loaded; the flash-size word in KiB.
    void set_option_bytes(uint32_t value);
    void set_size_word(uint16_t kb);

    // Fault knobs, by page index across both banks (0..511): erasing or programming the page fails with
    // WRPERR, as on a write-protected page; or programming it reports success and leaves the cells erased.
    void fail_erase(unsigned page) { erase_faults_.insert(page); }
    void fail_program(unsigned page) { program_faults_.insert(page); }
    void lose_writes(unsigned page) { lost_write_pages_.insert(page); }
    void clear_faults();

    // Power cuts. The cells an erase or programming was changing when the power went are left undefined, as
    // the reference manual has them: each quad-word done, untouched or with some of its bits changed, drawn
    // from the seed so that a cut is reproducible.
    void set_fault_seed(uint64_t seed) { fault_random_.seed(seed); }
    // The power fails as the operation after `operations` started erases and programmings begins: that one is
    // cut, then on_power_cut is called.
    void cut_power_after_operations(uint64_t operations) { cut_after_operations_ = operations; }
    std::function<void()> on_power_cut;
    // The power fails now: a running erase or programming is cut.
    void cut_power();
    // Erases and programmings started so far (option programming not counted).
    uint64_t operations() const { return operations_; }

  protected:
    void on_read(uint32_t offset) override;
    void on_write(uint32_t offset, uint32_t old_value, uint32_t new_value) override;

  private:
    enum class KeyStage { First, Second, LockedOut };
    struct WriteBuffer {
        bool active = false;
        bool burst = false;
        uint32_t start = 0;
        uint32_t filled = 0;
        uint8_t data[kBurstBytes] = {};
    };

    void write_control(uint32_t old_value, uint32_t new_value);
    void write_key(uint32_t value);
    void write_option_key(uint32_t value);
    void launch_program();
    void start_erase();
    void start_option_programming();
    // Starts an erase or programming of the cells [start, start + bytes): what they hold when it is done is
    // `done`'s work; `target` is what each byte becomes (nullptr: erased).
    void start_cell_operation(Picoseconds duration, uint32_t start, uint32_t bytes, const uint8_t* target,
                              std::function<void()> done);
    void start_operation(Picoseconds duration, std::function<void()> done);
    void leave_cells_undefined();
    void wait_until_idle();
    void fail(uint32_t error);
    void set_status(uint32_t set, uint32_t clear);
    void update_irq();
    uint8_t* memory(uint32_t address) const { return reinterpret_cast<uint8_t*>(uintptr_t{address}); }

    FlashMemoryWindow array_window_;
    FlashMemoryWindow otp_window_;
    FlashMemoryWindow size_window_;
    WriteBuffer buffer_;
    KeyStage key_stage_ = KeyStage::First;
    KeyStage option_key_stage_ = KeyStage::First;
    bool busy_ = false;
    Picoseconds busy_until_ = 0;
    VirtualClock::EventId busy_event_ = 0;
    uint32_t option_bytes_ = kFactoryOptionBytes;        // as programmed
    uint32_t loaded_option_bytes_ = kFactoryOptionBytes; // as last loaded (power-on or option reload)
    bool reported_read_only_ = false;

    // The erase or programming running, for a power cut.
    struct CellOperation {
        uint32_t start = 0;
        uint32_t bytes = 0;
        bool erase = false;
        uint8_t target[kBurstBytes] = {}; // a programming's data
    };
    std::optional<CellOperation> running_cells_;
    std::optional<uint64_t> cut_after_operations_;
    uint64_t operations_ = 0;
    std::mt19937_64 fault_random_{1};

    uint64_t quad_word_writes_ = 0;
    uint64_t burst_writes_ = 0;
    uint64_t register_writes_ = 0;
    std::vector<Erase> erase_log_;
    std::set<unsigned> erase_faults_;
    std::set<unsigned> program_faults_;
    std::set<unsigned> lost_write_pages_;
};

} // namespace vstm32
