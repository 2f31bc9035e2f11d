#include "platform/stm32u5/core/execution_contexts.h"

#include <sys/mman.h>
#include <xmmintrin.h>

#include <algorithm>
#include <stdexcept>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#include <sanitizer/common_interface_defs.h>
#endif

// The switch is written for the host's calling convention: x86-64 System V.
#if !defined(__x86_64__)
#error "context switches are written for x86-64 hosts"
#endif

// Saves the callee-saved registers and the floating-point control words on the running stack, stores its
// pointer in *save, and resumes the stack load: what a function call preserves is all a switch must keep.
extern "C" void vstm32_switch_stack(void** save, void* load);
// Where a new context begins: its record is in r12, and nothing lies beyond this frame.
extern "C" void vstm32_context_start();

asm(R"(
    .pushsection .text
    .globl vstm32_switch_stack
    .type vstm32_switch_stack, @function
vstm32_switch_stack:
    .cfi_startproc
    pushq %rbp
    pushq %rbx
    pushq %r12
    pushq %r13
    pushq %r14
    pushq %r15
    subq $8, %rsp
    stmxcsr (%rsp)
    fnstcw 4(%rsp)
    movq %rsp, (%rdi)
    movq %rsi, %rsp
    ldmxcsr (%rsp)
    fldcw 4(%rsp)
    addq $8, %rsp
    popq %r15
    popq %r14
    popq %r13
    popq %r12
    popq %rbx
    popq %rbp
    ret
    .cfi_endproc
    .size vstm32_switch_stack, .-vstm32_switch_stack

    .globl vstm32_context_start
    .type vstm32_context_start, @function
vstm32_context_start:
    .cfi_startproc
    .cfi_undefined rip
    xorl %ebp, %ebp
    movq %r12, %rdi
    call vstm32_context_main
    ud2
    .cfi_endproc
    .size vstm32_context_start, .-vstm32_context_start
    .popsection
)");

namespace vstm32 {
namespace {

// AddressSanitizer keeps a shadow of each stack; it must be told when the running stack changes.
void sanitizer_start_switch(void** fake_stack, const void* bottom, size_t size) {
#if defined(__SANITIZE_ADDRESS__)
    __sanitizer_start_switch_fiber(fake_stack, bottom, size);
#else
    (void)fake_stack, (void)bottom, (void)size;
#endif
}

void sanitizer_finish_switch(void* fake_stack, const void** bottom, size_t* size) {
#if defined(__SANITIZE_ADDRESS__)
    __sanitizer_finish_switch_fiber(fake_stack, bottom, size);
#else
    (void)fake_stack, (void)bottom, (void)size;
#endif
}

// A reused stack slot must not keep the poisoned redzones of the frames that were on it.
void sanitizer_forget_stack(void* bottom, size_t size) {
#if defined(__SANITIZE_ADDRESS__)
    ASAN_UNPOISON_MEMORY_REGION(bottom, size);
#else
    (void)bottom, (void)size;
#endif
}

void* slot_base(unsigned slot) {
    return reinterpret_cast<void*>(ExecutionContexts::kStackArenaBase + slot * ExecutionContexts::kStackSize);
}

} // namespace

extern "C" void vstm32_context_main(CortexContext* self) {
    ExecutionContexts::enter(self);
}

ExecutionContexts::~ExecutionContexts() {
    kill_all();
}

CortexContext* ExecutionContexts::create(std::string name, std::function<void()> body) {
    auto context = std::make_unique<CortexContext>();
    context->name = std::move(name);
    context->body = std::move(body);
    context->owner = this;
    context->stack_slot = take_stack_slot();
    CortexContext* raw = context.get();
    contexts_.push_back(std::move(context));

    raw->saved_sp = first_frame(raw);
    return raw;
}

unsigned ExecutionContexts::take_stack_slot() {
    for (unsigned slot = 0; slot < kStackSlots; ++slot) {
        if (slot_used_[slot])
            continue;
        void* want = slot_base(slot);
        void* got = mmap(want, kStackSize, PROT_READ | PROT_WRITE,
                         MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE | MAP_NORESERVE, -1, 0);
        if (got != want)
            throw std::runtime_error("cannot map a context stack below 4 GiB");
        sanitizer_forget_stack(got, kStackSize);
        slot_used_[slot] = true;
        return slot;
    }
    throw std::runtime_error("too many execution contexts");
}

// The frame vstm32_switch_stack pops on the first switch to a context: its registers, then
// vstm32_context_start as the return address, leaving the stack 16-byte aligned for the call it makes.
void* ExecutionContexts::first_frame(CortexContext* context) {
    auto* top = static_cast<uint64_t*>(slot_base(context->stack_slot + 1));
    uint64_t* frame = top - 10;
    uint16_t fpu_control = 0;
    asm volatile("fnstcw %0" : "=m"(fpu_control));
    frame[0] = _mm_getcsr() | uint64_t{fpu_control} << 32;
    frame[1] = frame[2] = frame[3] = 0;              // r15, r14, r13
    frame[4] = reinterpret_cast<uintptr_t>(context); // r12
    frame[5] = frame[6] = 0;                         // rbx, rbp
    frame[7] = reinterpret_cast<uintptr_t>(&vstm32_context_start);
    frame[8] = frame[9] = 0;
    return frame;
}

void ExecutionContexts::enter(CortexContext* self) {
    self->owner->arrived(nullptr);
    self->owner->run_body(self);
}

void ExecutionContexts::run_body(CortexContext* self) {
    int top = 0;
    self->stack_top = self->stack_lowest = reinterpret_cast<uintptr_t>(&top);
    self->started = true;
    try {
        self->body();
        // A context body never returns on the device: the run cannot go on.
        end_from_current();
    } catch (const ContextKilled&) {
    }
    // Out of the handler first: the host thread's record of exceptions in flight is shared by every context.
    leave_for_good(self);
}

void ExecutionContexts::transfer(CortexContext* to) {
    void* fake_stack = nullptr;
    CortexContext* from = current_;
    if (to)
        sanitizer_start_switch(&fake_stack, slot_base(to->stack_slot), kStackSize);
    else
        sanitizer_start_switch(&fake_stack, host_stack_bottom_, host_stack_size_);
    leaving_ = from;
    current_ = to;
    vstm32_switch_stack(saved_sp_of(from), *saved_sp_of(to));
    arrived(fake_stack);
}

void ExecutionContexts::arrived(void* fake_stack) {
    const void* bottom = nullptr;
    size_t size = 0;
    sanitizer_finish_switch(fake_stack, &bottom, &size);
    if (!leaving_) {
        host_stack_bottom_ = bottom;
        host_stack_size_ = size;
    }
}

void ExecutionContexts::leave_for_good(CortexContext* self) {
    self->finished = true;
    CortexContext* to = taking_down_;
    leaving_ = self;
    current_ = to;
    if (to)
        sanitizer_start_switch(nullptr, slot_base(to->stack_slot), kStackSize);
    else
        sanitizer_start_switch(nullptr, host_stack_bottom_, host_stack_size_);
    void* abandoned = nullptr;
    vstm32_switch_stack(&abandoned, *saved_sp_of(to));
    std::terminate(); // nothing resumes a context that has unwound
}

void ExecutionContexts::note_stack_use(bool thread_mode) {
    CortexContext* self = current_;
    if (!self || !thread_mode)
        return;
    int here = 0;
    uintptr_t sp = reinterpret_cast<uintptr_t>(&here);
    if (sp < self->stack_lowest)
        self->stack_lowest = sp;
}

void ExecutionContexts::switch_to(CortexContext* next) {
    CortexContext* self = current_;
    if (!self)
        throw std::logic_error("a switch from outside every context");
    if (next == self)
        return;
    transfer(next);
    if (self->killed)
        throw ContextKilled{};
}

void ExecutionContexts::run_until_ended(CortexContext* first) {
    if (current_)
        throw std::logic_error("a run started from inside a context");
    transfer(first);
}

void ExecutionContexts::end_from_current() {
    if (!current_)
        throw std::logic_error("a run ended from outside every context");
    transfer(nullptr);
    throw ContextKilled{}; // nothing hands it the processor again but its taking down
}

void ExecutionContexts::take_down(CortexContext* context) {
    if (context == current_)
        throw std::logic_error("a context cannot take itself down");
    if (context->started && !context->finished) {
        context->killed = true;
        CortexContext* waiting = taking_down_;
        taking_down_ = current_;
        transfer(context); // back here once it has unwound
        taking_down_ = waiting;
    }
    munmap(slot_base(context->stack_slot), kStackSize);
    slot_used_[context->stack_slot] = false;
}

void ExecutionContexts::destroy(CortexContext* context) {
    auto it = std::find_if(contexts_.begin(), contexts_.end(), [&](auto& c) { return c.get() == context; });
    if (it == contexts_.end())
        return;
    std::unique_ptr<CortexContext> owned = std::move(*it);
    contexts_.erase(it);
    take_down(owned.get());
}

void ExecutionContexts::kill_all() {
    if (current_)
        throw std::logic_error("contexts taken down from inside one");
    std::vector<std::unique_ptr<CortexContext>> all;
    all.swap(contexts_);
    for (auto& context : all)
        take_down(context.get());
}

} // namespace vstm32
