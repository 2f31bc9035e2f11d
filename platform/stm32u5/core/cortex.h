#pragma once
// The virtual Cortex-M33 as the image sees it: the intrinsics CMSIS would offer (interrupt masks, IPSR, WFI,
// breakpoint, vector table base) and the execution contexts a kernel port needs. On the real core a context
// is a stack frame restored by PendSV; here each context is a host thread, and exactly one of them runs at a
// time.
//
// Memory-mapped core registers (SysTick, NVIC, SCB, DWT, CoreDebug, MPU) are reached through the bus (bus.h).

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef void (*CortexHandler)(void);

// Exception numbers of the core; device interrupt n has exception number 16 + n.
enum {
    CortexExceptionReset = 1,
    CortexExceptionNmi = 2,
    CortexExceptionHardFault = 3,
    CortexExceptionMemManage = 4,
    CortexExceptionBusFault = 5,
    CortexExceptionUsageFault = 6,
    CortexExceptionSecureFault = 7,
    CortexExceptionSvCall = 11,
    CortexExceptionDebugMonitor = 12,
    CortexExceptionPendSv = 14,
    CortexExceptionSysTick = 15,
    CortexExceptionIrq0 = 16,
};

// Priority bits implemented by the NVIC (STM32U5: 4, in the upper nibble of each 8-bit field).
#define CORTEX_NVIC_PRIO_BITS 4u

void cortex_disable_irq(void); // PRIMASK = 1
void cortex_enable_irq(void);  // PRIMASK = 0; pending interrupts are taken at once
uint32_t cortex_get_primask(void);
uint32_t cortex_get_basepri(void);
void cortex_set_basepri(uint32_t value); // interrupts no longer masked are taken at once
uint32_t cortex_get_ipsr(void);          // exception number of the running handler, 0 in thread mode

// Waits for an interrupt: when none is pending, virtual time jumps to the next event.
void cortex_wfi(void);
// A breakpoint instruction: halts the run when a debugger is attached, else a HardFault.
void cortex_bkpt(void);
// Code costs no virtual time except what is charged; a busy loop that polls nothing charges itself.
void cortex_charge_cycles(uint32_t cycles);

// Loads the stack pointer and the reset vector of the program whose vector table is at `vector_table` and
// branches there: this program ends. The board ends the run and says where it went.
void cortex_jump(uint32_t vector_table) __attribute__((noreturn));

// VTOR: the table is indexed by exception number; entry 0 (the initial stack pointer) is unused.
void cortex_set_vector_table(const CortexHandler* table, uint32_t entries);

typedef struct CortexContext CortexContext;
typedef void (*CortexContextEntry)(void* argument);

// A new context that will start in thread mode at entry(argument) when first switched to.
CortexContext* cortex_context_create(CortexContextEntry entry, void* argument, const char* name);
// Frees a context that is not running (a deleted task).
void cortex_context_destroy(CortexContext* context);
// Only from the PendSV handler: the running context stops here and resumes when switched to again.
void cortex_context_switch(CortexContext* next);
// From the reset flow (main stack), once: hands the processor to the first task and never returns.
void cortex_context_start_first(CortexContext* first) __attribute__((noreturn));
CortexContext* cortex_context_current(void);
// Bytes of host stack the running context has used at most, for watermark estimates.
uint32_t cortex_context_stack_used(const CortexContext* context);

#ifdef __cplusplus
}
#endif
