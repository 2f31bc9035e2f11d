/*
 * Models a flash controller as registers plus timed program and erase operations on the virtual
 * clock. Register writes reach on_write, where keys open the locks and the control register starts
 * erases or option programming; stores to flash arrive word by word in program_word, which fills a
 * buffer until launch_program can start. Both paths end in start_operation, whose clock event
 * changes the cells and clears the busy state, so memory keeps its old contents until then. One
 * operation runs at a time: control writes and flash stores first advance the clock to its end.
 * Refused requests go through fail, which records the error flags.
 */
#include "platform/stm32u5/flash/flash_controller.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace vstm32 {
namespace {

// Flags that a new operation refuses to start over (PGSERR) until software clears them.
constexpr uint32_t kProgramErrors = FlashController::SrProgerr | FlashController::SrWrperr |
                                    FlashController::SrPgaerr | FlashController::SrSizerr |
                                    FlashController::SrPgserr;
constexpr uint32_t kClearableStatus =
    FlashController::SrEop | FlashController::SrOperr | kProgramErrors | FlashController::SrOptwerr;

// The unsigned subtraction wraps for an address below the base, so one comparison checks both
// ends: kArrayBase - 1 becomes 0xFFFFFFFF and is rejected.
bool in_array(uint32_t address) {
    return address - FlashController::kArrayBase < FlashController::kArraySize;
}
bool in_otp(uint32_t address) {
    return address - FlashController::kOtpBase < FlashController::kOtpSize;
}

} // namespace

FlashController::FlashController(Machine& machine)
    : RegisterBlock(machine, "FLASH"), array_window_(*this, "FLASH array", kArrayBase),
      otp_window_(*this, "FLASH OTP", kOtpBase), size_window_(*this, "FLASH size", kSizeWordAddress) {
    declare(Acr);
    declare(Nskeyr);
    declare(Optkeyr);
    declare(Nssr);
    declare(Nscr, CrLock | CrOptlock);
    declare(Eccr);
    declare(Opsr);
    declare(Optr, kFactoryOptionBytes);
    set_size_word(kSizeKb);
}

// The scheduled completion captures this, so a pending event must not outlive the controller.
FlashController::~FlashController() {
    if (busy_)
        machine().clock().cancel(busy_event_);
}

// Cells keep their contents from before a cancelled operation, unlike in cut_power, which leaves
// them partly changed. The fault lists, the operation count and the programmed option bytes
// survive. OPTR is set after the base class reset so that the loaded options are what it ends up
// holding.
void FlashController::reset() {
    if (busy_)
        machine().clock().cancel(busy_event_); // an operation cut by the reset never completes
    busy_ = false;
    running_cells_.reset();
    buffer_ = {};
    key_stage_ = KeyStage::First;
    option_key_stage_ = KeyStage::First;
    RegisterBlock::reset();
    set_reg(Optr, loaded_option_bytes_);
    machine().set_irq_line(kIrq, false);
}

// Two copies are kept: option_bytes_ is what has been programmed, loaded_option_bytes_ is what
// OPTR shows after a reset. They are set together here; programming changes only the first, and
// OBL_LAUNCH copies it to the second.
void FlashController::set_option_bytes(uint32_t value) {
    option_bytes_ = value;
    loaded_option_bytes_ = value;
    set_reg(Optr, value);
}

void FlashController::set_size_word(uint16_t kb) {
    std::memcpy(memory(kSizeWordAddress), &kb, sizeof kb);
}

// Pages in the first two lists make an erase or a program fail with WRPERR. A page in
// lost_write_pages_ gives no error: the operation runs its full time and ends normally, but the
// cells stay as they were.
void FlashController::clear_faults() {
    erase_faults_.clear();
    program_faults_.clear();
    lost_write_pages_.clear();
}

void FlashController::write(uint32_t offset, uint32_t value, unsigned size) {
    ++register_writes_;
    // The control register does not change under a running operation: the access waits for its end.
    if ((offset & ~3u) == Nscr)
        wait_until_idle();
    RegisterBlock::write(offset, value, size);
}

void FlashController::on_read(uint32_t offset) {
    if (offset == Nssr && busy_)
        machine().charge(kBusyStatusReadCycles);
}

void FlashController::on_write(uint32_t offset, uint32_t old_value, uint32_t new_value) {
    switch (offset) {
    // The key registers go back to 0 at once, so a key cannot be read back.
    case Nskeyr:
        set_reg(Nskeyr, 0);
        write_key(new_value);
        break;
    case Optkeyr:
        set_reg(Optkeyr, 0);
        write_option_key(new_value);
        break;
    // Writing 1 clears a flag and writing 0 leaves it: with EOP and WRPERR set, a write of EOP
    // alone leaves WRPERR. Bits outside the mask, such as BSY and WDW, ignore the write.
    case Nssr:
        set_reg(Nssr, old_value & ~(new_value & kClearableStatus));
        update_irq();
        break;
    case Nscr:
        write_control(old_value, new_value);
        break;
    // A new option value stays in OPTR only when both locks are open; otherwise the old one is put
    // back.
    case Optr:
        if (reg(Nscr) & (CrLock | CrOptlock))
            set_reg(Optr, old_value);
        break;
    case Opsr:
        set_reg(Opsr, old_value);
        break;
    default:
        break;
    }
}

// The two keys must come in order. Any other value while locked, including the second key first,
// locks the controller out until reset; key writes while it is already unlocked are ignored. After
// success the stage returns to First, so software can set LOCK and unlock again.
void FlashController::write_key(uint32_t value) {
    if (key_stage_ == KeyStage::LockedOut || !(reg(Nscr) & CrLock))
        return;
    if (key_stage_ == KeyStage::First && value == kKey1) {
        key_stage_ = KeyStage::Second;
    } else if (key_stage_ == KeyStage::Second && value == kKey2) {
        key_stage_ = KeyStage::First;
        set_reg(Nscr, reg(Nscr) & ~CrLock);
    } else {
        key_stage_ = KeyStage::LockedOut;
        if (machine().report)
            machine().report("flash: wrong unlock key, the controller stays locked until reset");
    }
}

// Works only once the main lock is open; a key written before that is ignored and does not count
// as a wrong one.
void FlashController::write_option_key(uint32_t value) {
    uint32_t cr = reg(Nscr);
    if (option_key_stage_ == KeyStage::LockedOut || (cr & CrLock) || !(cr & CrOptlock))
        return;
    if (option_key_stage_ == KeyStage::First && value == kOptKey1) {
        option_key_stage_ = KeyStage::Second;
    } else if (option_key_stage_ == KeyStage::Second && value == kOptKey2) {
        option_key_stage_ = KeyStage::First;
        set_reg(Nscr, cr & ~CrOptlock);
    } else {
        option_key_stage_ = KeyStage::LockedOut;
        if (machine().report)
            machine().report("flash: wrong option key, the options stay locked until reset");
    }
}

void FlashController::write_control(uint32_t old_value, uint32_t new_value) {
    // While locked, the whole write is undone, so even setting an interrupt enable has no effect.
    if (old_value & CrLock) {
        set_reg(Nscr, old_value);
        return;
    }
    // STRT and OPTSTRT are cleared by the controller only; OPTLOCK only by its key sequence; OBL_LAUNCH
    // needs the options unlocked.
    constexpr uint32_t hardware_cleared = CrStrt | CrOptstrt;
    uint32_t value =
        (new_value & ~hardware_cleared) | (old_value & hardware_cleared) | (old_value & CrOptlock);
    if (old_value & CrOptlock)
        value &= ~CrOblLaunch;
    set_reg(Nscr, value);
    // Clearing PG in the middle of a quad-word raises PGSERR, and that flag then also refuses an
    // erase started by the same write.
    if ((old_value & CrPg) && !(value & CrPg) && buffer_.active) {
        buffer_.active = false; // an unfinished quad-word or burst is dropped
        set_status(0, SrWdw);
        fail(SrPgserr);
    }
    // Taken from new_value, because value has the start bits masked out. An operation starts only
    // on a 0 to 1 change of its bit.
    uint32_t rising = new_value & ~old_value;
    if (rising & CrStrt) {
        set_reg(Nscr, reg(Nscr) | CrStrt);
        start_erase();
    }
    if (rising & CrOptstrt) {
        set_reg(Nscr, reg(Nscr) | CrOptstrt);
        start_option_programming();
    }
    // The copy comes before the end of the run so that the reset that follows shows the new
    // options in OPTR.
    if (value & CrOblLaunch) {
        loaded_option_bytes_ = option_bytes_;
        machine().end_run(RunCause::OptionByteReload, "option byte reload");
    }
    // The write may have changed EOPIE or ERRIE, which gate flags that are already set.
    update_irq();
}

void FlashController::program_word(uint32_t address, uint32_t value, unsigned size) {
    if (!in_array(address) && !in_otp(address)) {
        if (machine().strict)
            machine().end_run(RunCause::Strict, "strict: write to read-only system memory");
        if (!reported_read_only_ && machine().report)
            machine().report("flash: write to read-only system memory ignored");
        reported_read_only_ = true;
        return;
    }
    // Waiting comes before the checks, since the end of the running operation changes the status
    // and control bits they read.
    wait_until_idle();
    uint32_t cr = reg(Nscr);
    // Old error flags block only the first word of a sequence. PG must be set with no erase
    // selected.
    bool in_sequence =
        (cr & CrPg) && !(cr & (CrPer | CrMer1 | CrMer2)) && (buffer_.active || !(reg(Nssr) & kProgramErrors));
    uint32_t error = !in_sequence ? SrPgserr : size != 4 ? SrSizerr : 0;
    if (!error && !buffer_.active) {
        // The burst choice is fixed by the first word, which must be aligned to the whole unit.
        // Later words must follow without gaps: after a start at S the next address is S+4, and
        // S+8 gives PGAERR.
        bool burst = cr & CrBwr;
        if (address % (burst ? kBurstBytes : kQuadWordBytes) == 0) {
            buffer_.active = true;
            buffer_.burst = burst;
            buffer_.start = address;
            buffer_.filled = 0;
            set_status(SrWdw, 0);
        } else {
            error = SrPgaerr;
        }
    } else if (!error && address != buffer_.start + buffer_.filled) {
        error = SrPgaerr; // the model takes the words of a quad-word or burst in address order
    }
    // Any error drops the words collected so far, so software must begin again from the first
    // word.
    if (error) {
        buffer_.active = false;
        set_status(0, SrWdw);
        fail(error);
        return;
    }
    std::memcpy(buffer_.data + buffer_.filled, &value, sizeof value);
    buffer_.filled += sizeof value;
    if (buffer_.filled == (buffer_.burst ? kBurstBytes : kQuadWordBytes))
        launch_program();
}

void FlashController::launch_program() {
    buffer_.active = false;
    set_status(0, SrWdw);
    uint32_t start = buffer_.start;
    uint32_t bytes = buffer_.burst ? kBurstBytes : kQuadWordBytes;
    bool main_array = in_array(start);
    unsigned page = main_array ? (start - kArrayBase) / kPageSize : 0;
    if (main_array && program_faults_.count(page)) {
        fail(SrWrperr);
        return;
    }
    // Every quad-word is checked before the operation starts, so one bad quad-word in a burst
    // leaves the whole burst unwritten.
    for (uint32_t quad = 0; quad < bytes; quad += kQuadWordBytes) {
        const uint8_t* cells = memory(start + quad);
        const uint8_t* data = buffer_.data + quad;
        bool erased = std::all_of(cells, cells + kQuadWordBytes, [](uint8_t b) { return b == 0xFF; });
        // Main-array cells may be programmed again with all zeros; OTP cells only once.
        bool zeros = std::all_of(data, data + kQuadWordBytes, [](uint8_t b) { return b == 0; });
        if (!erased && !(main_array && zeros)) {
            fail(SrProgerr);
            return;
        }
    }
    std::array<uint8_t, kBurstBytes> data{};
    std::memcpy(data.data(), buffer_.data, bytes);
    bool burst = buffer_.burst;
    bool lost = main_array && lost_write_pages_.count(page);
    start_cell_operation(burst ? kBurstTime : kQuadWordTime, start, bytes, data.data(),
                         [this, start, bytes, data, burst, lost] {
                             // Programming can only turn ones into zeros, hence the AND: 0xFF with
                             // data 0x5A gives 0x5A, and a later 0x00 gives 0x00.
                             uint8_t* cells = memory(start);
                             for (uint32_t i = 0; i < bytes && !lost; ++i)
                                 cells[i] &= data[i];
                             ++(burst ? burst_writes_ : quad_word_writes_);
                         });
}

void FlashController::start_erase() {
    uint32_t cr = reg(Nscr);
    bool page_erase = cr & CrPer;
    uint32_t banks = (cr & CrMer1 ? 1u : 0u) | (cr & CrMer2 ? 2u : 0u);
    // A start with nothing selected just drops STRT, without an error flag.
    if (!page_erase && !banks) {
        set_reg(Nscr, cr & ~CrStrt);
        return;
    }
    if ((cr & CrPg) || (page_erase && banks) || buffer_.active || (reg(Nssr) & kProgramErrors)) {
        fail(SrPgserr);
        return;
    }
    if (page_erase) {
        unsigned bank = cr & CrBker ? 1 : 0;
        // Fault lists number pages across both banks: page 3 of the second bank is kPagesPerBank +
        // 3. The erase log keeps bank and page apart.
        unsigned in_bank = (cr & CrPnbMask) >> CrPnbShift;
        unsigned page = bank * kPagesPerBank + in_bank;
        if (erase_faults_.count(page)) {
            fail(SrWrperr);
            return;
        }
        start_cell_operation(kPageEraseTime, kArrayBase + page * kPageSize, kPageSize, nullptr,
                             [this, bank, in_bank, page] {
                                 std::memset(memory(kArrayBase + page * kPageSize), 0xFF, kPageSize);
                                 erase_log_.push_back({bank, static_cast<int>(in_bank)});
                             });
        return;
    }
    // One faulty page in a selected bank refuses the whole mass erase before any cell changes.
    for (unsigned page : erase_faults_) {
        if (banks & (1u << (page / kPagesPerBank))) {
            fail(SrWrperr);
            return;
        }
    }
    // The range covers the selected banks in one piece: banks 1 gives first 0 and count 1, banks 2
    // gives 1 and 1, banks 3 gives 0 and 2.
    uint32_t first_bank = banks & 1u ? 0 : 1;
    uint32_t bank_count = banks == 3u ? 2 : 1;
    start_cell_operation(kBankEraseTime, kArrayBase + first_bank * kBankSize, bank_count * kBankSize, nullptr,
                         [this, banks] {
                             for (unsigned bank = 0; bank < kBanks; ++bank) {
                                 if (banks & (1u << bank)) {
                                     std::memset(memory(kArrayBase + bank * kBankSize), 0xFF, kBankSize);
                                     // Page -1 in the log stands for the whole bank.
                                     erase_log_.push_back({bank, -1});
                                 }
                             }
                         });
}

void FlashController::start_option_programming() {
    uint32_t cr = reg(Nscr);
    if (cr & CrOptlock) {
        set_reg(Nscr, cr & ~CrOptstrt);
        return;
    }
    if (reg(Nssr) & kProgramErrors) {
        fail(SrPgserr);
        return;
    }
    // The value is taken at the start, so an OPTR write during the operation does not alter what
    // gets programmed. A power cut leaves option_bytes_ unchanged.
    uint32_t value = reg(Optr);
    start_operation(kOptionProgramTime, [this, value] { option_bytes_ = value; });
}

void FlashController::start_cell_operation(Picoseconds duration, uint32_t start, uint32_t bytes,
                                           const uint8_t* target, std::function<void()> done) {
    // A null target marks an erase. The record exists so that a power cut knows which cells were
    // being changed and towards what.
    CellOperation cells{start, bytes, target == nullptr};
    if (target)
        std::memcpy(cells.target, target, bytes);
    running_cells_ = cells;
    // The count is compared before it goes up: a limit of 0 cuts the first operation, and 2 lets
    // two start normally and cuts the third. The cut comes right after the start, before any time
    // passes.
    bool cut = cut_after_operations_ && operations_ == *cut_after_operations_;
    ++operations_;
    start_operation(duration, [this, done = std::move(done)] {
        running_cells_.reset();
        done();
    });
    if (cut) {
        cut_power();
        if (on_power_cut)
            on_power_cut();
    }
}

void FlashController::cut_power() {
    if (!busy_)
        return;
    machine().clock().cancel(busy_event_);
    busy_ = false;
    set_reg(Nscr, reg(Nscr) & ~(CrStrt | CrOptstrt));
    set_status(0, SrBsy);
    if (running_cells_)
        leave_cells_undefined();
    running_cells_.reset();
}

// Each quad-word not reached yet, done, or part way: some of the bits the operation changes changed.
void FlashController::leave_cells_undefined() {
    const CellOperation& op = *running_cells_;
    for (uint32_t quad = 0; quad < op.bytes; quad += kQuadWordBytes) {
        uint8_t* cells = memory(op.start + quad);
        const uint8_t* target = op.target + (op.erase ? 0 : quad);
        switch (fault_random_() % 3) {
        case 0:
            break;
        case 1:
            for (uint32_t i = 0; i < kQuadWordBytes; ++i)
                cells[i] = op.erase ? 0xFF : cells[i] & target[i];
            break;
        default:
            for (uint32_t i = 0; i < kQuadWordBytes; ++i) {
                // Only bits the operation would change can move. Programming 0xF0 over 0xFF with
                // some = 0x33 ANDs with 0xF0 | 0xCC = 0xFC, so just two of the four bits due to
                // clear are cleared. An erase only sets bits.
                auto some = static_cast<uint8_t>(fault_random_());
                cells[i] = op.erase ? cells[i] | some : cells[i] & static_cast<uint8_t>(target[i] | ~some);
            }
            break;
        }
    }
}

void FlashController::start_operation(Picoseconds duration, std::function<void()> done) {
    busy_ = true;
    busy_until_ = machine().clock().now() + duration;
    set_status(SrBsy, 0);
    busy_event_ = machine().clock().schedule_at(busy_until_, [this, done = std::move(done)] {
        busy_ = false;
        done();
        set_reg(Nscr, reg(Nscr) & ~(CrStrt | CrOptstrt));
        // EOP is only reported to programs that enabled its interrupt.
        set_status(reg(Nscr) & CrEopie ? SrEop : 0, SrBsy);
    });
}

// The completion event is due exactly at busy_until_, so it has run and busy_ is false on return.
// Other events due by then run too, inside the access that waits.
void FlashController::wait_until_idle() {
    if (busy_)
        machine().clock().advance_to(busy_until_);
}

// Dropping the start bits lets software set them again for a retry, since only a rising bit starts
// an operation.
void FlashController::fail(uint32_t error) {
    set_reg(Nscr, reg(Nscr) & ~(CrStrt | CrOptstrt));
    // OPERR marks a failed operation only for programs that enabled the error interrupt.
    set_status(error | (reg(Nscr) & CrErrie ? SrOperr : 0), 0);
}

void FlashController::set_status(uint32_t set, uint32_t clear) {
    set_reg(Nssr, (reg(Nssr) & ~clear) | set);
    update_irq();
}

// The line follows the flags and their enables, and stays up until software clears one of them.
// Specific errors such as WRPERR raise it only through OPERR.
void FlashController::update_irq() {
    uint32_t sr = reg(Nssr), cr = reg(Nscr);
    machine().set_irq_line(kIrq, ((sr & SrEop) && (cr & CrEopie)) || ((sr & SrOperr) && (cr & CrErrie)));
}

} // namespace vstm32
