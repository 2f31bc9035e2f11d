/*
 * Erases and programs internal flash pages and, at start-up, corrects one option bit. Page
 * programming erases first, then writes 128-byte bursts and a tail of 16-byte quad-words. Each
 * operation masks interrupts, unlocks the control register, polls the status register against a
 * timer and locks again. Unlock and lock must strictly alternate, because unlocking an open
 * register is fatal. The error flags are cleared before programming so that the later check
 * reports that write alone.
 */
#include "targets/board/flash/flash.h"

#include <string.h>

#include "lib/runtime/check/check.h"
#include "lib/runtime/thread/kernel_services.h"
#include "lib/toolbox/precise_timer/precise_timer.h"
#include "platform/stm32u5/core/bus.h"
#include "platform/stm32u5/regs/access.h"
#include "platform/stm32u5/regs/flash.h"
#include "platform/stm32u5/regs/icache.h"
#include "targets/board/flash/flash_geometry.h"

namespace {

constexpr uint32_t FLASH_PAGE_BYTES = 8192;
constexpr uint32_t FLASH_BURST_BYTES = 128;
constexpr uint32_t FLASH_QUAD_WORD_BYTES = 16;
constexpr uint32_t FLASH_WAIT_US = 1000000;
constexpr uint32_t FLASH_ERASE_WAIT_US = 3000000;
// OPERR, WRPERR and PGSERR: the errors an erase can end with.
constexpr uint32_t FLASH_ERASE_ERRORS = FLASH_NSSR_OPERR | FLASH_NSSR_WRPERR | FLASH_NSSR_PGSERR;

// The three conditions from here on are handed to flash_wait_while and are true for as long as the
// wait must go on.
bool flash_is_busy(uint32_t status) {
    return status & FLASH_NSSR_BSY;
}

bool flash_is_waiting_for_data(uint32_t status) {
    return status & FLASH_NSSR_WDW;
}

bool flash_burst_is_not_started(uint32_t status) {
    return (status & FLASH_NSSR_WDW) && !(status & FLASH_NSSR_BSY);
}

// Polls the status while the condition holds; the timer running out first is fatal with message. A timer on
// the cycle counter, as these waits run with interrupts masked.
void flash_wait_while(bool (*condition)(uint32_t status), PreciseTimer timer, const char* message) {
    for (;;) {
        bool done = !condition(bus_read32(FLASH_NSSR));
        bool expired = precise_timer_is_expired(timer);
        if (done && !expired) {
            return;
        }
        if (expired) {
            mavo_crash(message);
        }
    }
}

void flash_clear_end_of_operation(void) {
    if (bus_read32(FLASH_NSSR) & FLASH_NSSR_EOP) {
        // Status flags clear by writing one, so this leaves the error flags for the caller to
        // check.
        bus_write32(FLASH_NSSR, FLASH_NSSR_EOP);
    }
}

// size must be a multiple of 8, as each step copies a full double word; memcpy allows data at any
// alignment.
void flash_write_words(uint32_t address, const uint8_t* data, uint32_t size) {
    for (uint32_t offset = 0; offset < size; offset += sizeof(uint64_t)) {
        uint64_t word;
        memcpy(&word, data + offset, sizeof word);
        flash_memory_write64(address + offset, word);
    }
}

// address must be 128-byte aligned and data must hold 128 bytes, which become sixteen 8-byte
// writes.
void flash_program_burst(uint32_t address, const uint8_t* data) {
    flash_wait_while(flash_is_busy, precise_timer_create(FLASH_WAIT_US), "BSY timeout: Burst pre-op");
    mavo_check(!(bus_read32(FLASH_NSSR) & FLASH_NSSR_WDW));
    bus_write32(FLASH_NSSR, FLASH_NSSR_ERRORS);
    regs::set_bits(FLASH_NSCR, FLASH_NSCR_BWR | FLASH_NSCR_PG);
    flash_write_words(address, data, FLASH_BURST_BYTES);
    // Just after the last write BSY may not be set yet. Waiting for the start first keeps the next
    // wait from taking that gap for completion.
    flash_wait_while(flash_burst_is_not_started, precise_timer_create(FLASH_WAIT_US),
                     "BSY/WDW timeout: Burst write");
    flash_wait_while(flash_is_busy, precise_timer_create(FLASH_WAIT_US), "BSY clear timeout: Burst write");
    flash_clear_end_of_operation();
    mavo_check(!(bus_read32(FLASH_NSSR) & FLASH_NSSR_ERRORS));
    regs::clear_bits(FLASH_NSCR, FLASH_NSCR_BWR | FLASH_NSCR_PG);
}

// Up to 16 bytes into one quad-word; the bytes behind them are programmed erased (0xFF).
void flash_program_quad_word(uint32_t address, const uint8_t* data, uint32_t size) {
    uint8_t quad_word[FLASH_QUAD_WORD_BYTES];
    memset(quad_word, 0xFF, sizeof quad_word);
    // size must not exceed 16, or the copy overruns the buffer; the page loop clamps it.
    memcpy(quad_word, data, size);

    flash_wait_while(flash_is_busy, precise_timer_create(FLASH_WAIT_US), "BSY timeout: QW pre-write");
    if (bus_read32(FLASH_NSSR) & FLASH_NSSR_WDW) {
        bus_write32(FLASH_NSSR, FLASH_NSSR_ERRORS | FLASH_NSSR_EOP);
        flash_wait_while(flash_is_waiting_for_data, precise_timer_create(FLASH_WAIT_US),
                         "WDW timeout: QW pre-write");
    }
    bus_write32(FLASH_NSSR, FLASH_NSSR_ERRORS);
    regs::set_bits(FLASH_NSCR, FLASH_NSCR_PG);
    flash_write_words(address, quad_word, FLASH_QUAD_WORD_BYTES);
    // Both halves of the quad-word are in; WDW drops once programming starts, and only then does
    // BSY tell when it ends.
    flash_wait_while(flash_is_waiting_for_data, precise_timer_create(FLASH_WAIT_US), "WDW timeout: QW write");
    flash_wait_while(flash_is_busy, precise_timer_create(FLASH_WAIT_US), "BSY clear timeout: QW write");
    flash_clear_end_of_operation();
    if (bus_read32(FLASH_NSSR) & FLASH_NSSR_ERRORS) {
        mavo_crash("error: QW write");
    }
    regs::clear_bits(FLASH_NSCR, FLASH_NSCR_PG);
}

} // namespace

void mavo_hal_flash_unlock(void) {
    mavo_check(bus_read32(FLASH_NSCR) & FLASH_NSCR_LOCK);
    // The two keys must arrive in this order; a wrong sequence keeps the register locked until the
    // next reset.
    bus_write32(FLASH_NSKEYR, FLASH_KEY1);
    bus_write32(FLASH_NSKEYR, FLASH_KEY2);
    mavo_check(!(bus_read32(FLASH_NSCR) & FLASH_NSCR_LOCK));
}

void mavo_hal_flash_lock(void) {
    regs::set_bits(FLASH_NSCR, FLASH_NSCR_LOCK);
    mavo_check(bus_read32(FLASH_NSCR) & FLASH_NSCR_LOCK);
}

void mavo_hal_flash_ob_unlock(void) {
    uint32_t control = bus_read32(FLASH_NSCR);
    // The option keys count only while the main lock is open, so mavo_hal_flash_unlock comes
    // first.
    mavo_check(!(control & FLASH_NSCR_LOCK) && (control & FLASH_NSCR_OPTLOCK));
    bus_write32(FLASH_OPTKEYR, FLASH_OPT_KEY1);
    bus_write32(FLASH_OPTKEYR, FLASH_OPT_KEY2);
    mavo_check(!(bus_read32(FLASH_NSCR) & FLASH_NSCR_OPTLOCK));
}

void mavo_hal_flash_erase(uint8_t page) {
    flash_check_page(page);
    __MavoCriticalInfo critical = __mavo_critical_enter();
    mavo_hal_flash_unlock();
    flash_wait_while(flash_is_busy, precise_timer_create(FLASH_WAIT_US), "BSY timeout: Erase pre-op");

    uint32_t pages_per_bank = flash_pages_per_bank();
    // With 2 MiB of flash a bank has 128 pages, so page 130 is page 2 of the second bank.
    bool second_bank = page >= pages_per_bank;
    uint32_t page_in_bank = second_bank ? page - pages_per_bank : page;
    // The page and bank of an earlier erase are removed, as the new ones are ORed in.
    uint32_t control = bus_read32(FLASH_NSCR) & ~(FLASH_NSCR_PNB | FLASH_NSCR_BKER);
    if (second_bank) {
        control |= FLASH_NSCR_BKER;
    }
    control |= (page_in_bank << FLASH_NSCR_PNB_SHIFT) & FLASH_NSCR_PNB;
    bus_write32(FLASH_NSCR, control | FLASH_NSCR_PER);
    regs::set_bits(FLASH_NSCR, FLASH_NSCR_STRT);

    flash_wait_while(flash_is_busy, precise_timer_create(FLASH_ERASE_WAIT_US), "erase timeout");
    mavo_check(!(bus_read32(FLASH_NSSR) & FLASH_ERASE_ERRORS));
    regs::clear_bits(FLASH_NSCR, FLASH_NSCR_PER);
    mavo_hal_flash_lock();
    __mavo_critical_exit(critical);
}

// data must not point into the page itself, which is erased before data is read. With length 200,
// one burst covers bytes 0 to 127, four full quad-words reach byte 191, and the last one carries 8
// bytes and 8 of padding.
void mavo_hal_flash_program_page(uint8_t page, const uint8_t* data, uint16_t length) {
    flash_check_page(page);
    mavo_check(data != NULL);
    mavo_check(length >= 1 && length <= FLASH_PAGE_BYTES);

    mavo_hal_flash_erase(page);
    __MavoCriticalInfo critical = __mavo_critical_enter();
    mavo_hal_flash_unlock();
    uint32_t address = FLASH_MEMORY_BASE + (uint32_t)page * FLASH_PAGE_BYTES;

    // The bulk in bursts of 128 bytes, the tail in quad-words.
    uint32_t offset = 0;
    for (; offset + FLASH_BURST_BYTES <= length; offset += FLASH_BURST_BYTES) {
        flash_program_burst(address + offset, data + offset);
    }
    regs::clear_bits(FLASH_NSCR, FLASH_NSCR_BWR);
    for (; offset < length; offset += FLASH_QUAD_WORD_BYTES) {
        uint32_t size = length - offset < FLASH_QUAD_WORD_BYTES ? length - offset : FLASH_QUAD_WORD_BYTES;
        flash_program_quad_word(address + offset, data + offset, size);
    }

    regs::clear_bits(FLASH_NSCR, FLASH_NSCR_BWR | FLASH_NSCR_PG);
    mavo_hal_flash_lock();
    // The cache may hold the page's old contents, so it is invalidated before interrupts can run
    // again.
    regs::set_bits(ICACHE_CR, ICACHE_CR_CACHEINV);
    __mavo_critical_exit(critical);
}

void mavo_hal_flash_init(void) {
    // Once the bit is clear the function ends here, so the reset further down does not repeat at
    // each start.
    if (!(bus_read32(FLASH_OPTR) & FLASH_OPTR_PA15_PUPEN)) {
        return;
    }
    // One timer covers both waits, 1 s in total.
    PreciseTimer timer = precise_timer_create(FLASH_WAIT_US);
    __MavoCriticalInfo critical = __mavo_critical_enter();
    flash_wait_while(flash_is_busy, timer, "BSY timeout");
    mavo_hal_flash_unlock();
    mavo_hal_flash_ob_unlock();
    regs::clear_bits(FLASH_OPTR, FLASH_OPTR_PA15_PUPEN);
    // The new option value is programmed only by this start bit; the write before it merely stages
    // the value.
    regs::set_bits(FLASH_NSCR, FLASH_NSCR_OPTSTRT);
    flash_wait_while(flash_is_busy, timer, "BSY timeout: programming option bytes");
    mavo_check(!(bus_read32(FLASH_NSSR) & (FLASH_NSSR_OPTWERR | FLASH_NSSR_PGSERR)));
    // The chip reloads its option bytes, which resets it.
    regs::set_bits(FLASH_NSCR, FLASH_NSCR_OBL_LAUNCH);
    mavo_hal_flash_lock();
    __mavo_critical_exit(critical);
    mavo_check(!(bus_read32(FLASH_OPTR) & FLASH_OPTR_PA15_PUPEN));
}
