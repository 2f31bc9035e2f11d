// The crash path: one flow with interrupts masked, touching only static data, the log and the board hooks.
#include <stdint.h>

#include "lib/runtime/check/check.h"
#include "lib/runtime/log/log.h"
#include "lib/runtime/memmgr/memmgr.h"
#include "platform/kernel/kernel.h"
#include "platform/stm32u5/core/cortex.h"
#include "targets/board/cortex/cortex.h"
#include "targets/board/flash/flash.h"
#include "targets/board/interrupt_names/interrupt_names.h"
#include "targets/board/nvm/nvm.h"

const char MAVO_CRASH_FAULT_NOTE_SERIAL_LOGS[] = "Check serial logs";

namespace {

// The report prints indexes 0 to 11 in a loop and index 12 as lr by literal number, so a change of
// this count or layout has to be carried through crash_print_report and the crash entry.
constexpr unsigned kSavedRegisters = 13; // r0..r11, lr

const char* volatile crash_message;
uint32_t crash_registers[kSavedRegisters];

// Codes are compared as pointer values before anything reads through them: mavo_crash(NULL)
// arrives as 0 and becomes "Fatal Error". Any other value is passed on as it is, so it must point
// to a terminated string.
const char* crash_message_text(const char* message) {
    if (message == MAVO_CRASH_CODE_FATAL_ERROR) {
        return "Fatal Error";
    }
    if (message == MAVO_CRASH_CODE_ASSERT) {
        return "mavo_assert failed";
    }
    if (message == MAVO_CRASH_CODE_CHECK) {
        return "mavo_check failed";
    }
    return message;
}

void crash_print_context(bool in_isr, uint32_t exception) {
    if (in_isr) {
        mavo_log_puts("[ISR ");
        const char* name = mavo_hal_interrupt_get_name(exception);
        if (name) {
            mavo_log_puts(name);
        } else {
            mavo_log_putu32(exception);
        }
        mavo_log_puts("] ");
        return;
    }
    // Without a current task the report says "main".
    KernelTaskHandle task = kernel_task_get_current();
    mavo_log_puts("[");
    mavo_log_puts(task ? kernel_task_get_name(task) : "main");
    mavo_log_puts("] ");
}

void crash_print_report(const char* text, bool in_isr, uint32_t exception) {
    mavo_log_puts("\r\n\x1b[0;31m[CRASH]");
    crash_print_context(in_isr, exception);
    mavo_log_puts(text);
    for (unsigned n = 0; n < 12; n++) {
        mavo_log_puts("\r\n\tr");
        mavo_log_putu32(n);
        mavo_log_puts(" : ");
        mavo_log_puthex32(crash_registers[n]);
    }
    mavo_log_puts("\r\n\tlr : ");
    mavo_log_puthex32(crash_registers[12]);
    KernelTaskHandle task = kernel_task_get_current();
    // In an interrupt the current task is only the one that was interrupted, so its stack mark is
    // left out.
    if (!in_isr && task) {
        mavo_log_puts("\r\n\tstack watermark: ");
        // The mark is scaled by 4 bytes per stack word, so a mark of 50 prints as 200.
        mavo_log_putu32(kernel_task_get_stack_high_water_mark(task) * 4);
    }
    mavo_log_puts("\r\n\t     heap total: ");
    mavo_log_putu32((uint32_t)xPortGetTotalHeapSize());
    mavo_log_puts("\r\n\t      heap free: ");
    mavo_log_putu32((uint32_t)xPortGetFreeHeapSize());
    mavo_log_puts("\r\n\t heap watermark: ");
    mavo_log_putu32((uint32_t)xPortGetMinimumEverFreeHeapSize());
    mavo_log_puts("\r\n\n");
}

// A message in internal flash still points at its text after the reset; anything else does not.
uint32_t crash_fault_note(const char* message) {
    uintptr_t address = (uintptr_t)message;
    if (address >= mavo_hal_flash_get_base() && address <= (uintptr_t)mavo_hal_flash_get_free_end_address()) {
        return (uint32_t)address;
    }
    return (uint32_t)(uintptr_t)MAVO_CRASH_FAULT_NOTE_SERIAL_LOGS;
}

} // namespace

// Interrupts go off before the static message and registers are written, so no handler or task
// switch can mix into the report.
void __mavo_crash_implementation(const char* message) {
    cortex_disable_irq();
    crash_message = message;
    // The general registers mean nothing on the host: r0..r10 stay zero, r11 held the message variable.
    crash_registers[11] = (uint32_t)(uintptr_t)&crash_message;
    // The return address tells where the crash was raised; it points into the caller only because
    // this function is declared noinline.
    crash_registers[12] = (uint32_t)(uintptr_t)__builtin_return_address(0);
    // IPSR is 0 in thread mode and otherwise holds the number of the active exception.
    uint32_t exception = cortex_get_ipsr();
    bool in_isr = exception != 0;

    const char* text = crash_message_text(crash_message);
    crash_print_report(text, in_isr, exception);

    bool dap_debug = mavo_hal_debug_is_attached();
    if (mavo_crash_handler(dap_debug)) {
        // The resolved text is passed, not the raw message: code 2 is no address of a text, while
        // the literal "mavo_check failed" has one. The note has to be stored before the reset.
        mavo_hal_nvm_set_fault_data(crash_fault_note(text));
        mavo_log_puts("\r\nRebooting system.\r\n");
        mavo_log_puts("\x1b[0m\r\n");
        mavo_hal_power_reset();
    }
    mavo_log_puts("\r\nSystem halted. Connect debugger for more info\r\n");
    mavo_log_puts("\x1b[0m\r\n");
    mavo_hal_debug_enable();
    // A breakpoint instruction without a debugger would raise a fault, so it is used only if one
    // was attached when checked above. The loop stops again after each resume.
    if (dap_debug) {
        for (;;) {
            cortex_bkpt();
            cortex_wfi();
        }
    }
    for (;;) {
        cortex_wfi();
    }
}

// The C library's assert, inside the image only.
extern "C" __attribute__((visibility("hidden"), noreturn)) void
__assert_func(const char* file, int line, const char* func, const char* expression) {
    // Only the expression text reaches the report; file, line and function are dropped.
    mavo_crash(expression);
}
