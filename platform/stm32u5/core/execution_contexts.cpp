#include "platform/stm32u5/core/execution_contexts.h"

#include <sys/mman.h>

#include <algorithm>
#include <stdexcept>

namespace vstm32 {

ExecutionContexts::~ExecutionContexts() {
    kill_all();
}

CortexContext* ExecutionContexts::create(std::string name, std::function<void()> body) {
    auto context = std::make_unique<CortexContext>();
    context->name = std::move(name);
    context->body = std::move(body);
    CortexContext* raw = context.get();
    {
        std::lock_guard lock(mutex_);
        raw->stack_slot = take_stack_slot();
        contexts_.push_back(std::move(context));
    }
    void* stack = reinterpret_cast<void*>(kStackArenaBase + raw->stack_slot * kStackSize);
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstack(&attributes, stack, kStackSize);
    struct Start {
        ExecutionContexts* self;
        CortexContext* context;
    };
    auto* start = new Start{this, raw};
    int error = pthread_create(
        &raw->thread, &attributes,
        [](void* argument) -> void* {
            auto* s = static_cast<Start*>(argument);
            ExecutionContexts* self = s->self;
            CortexContext* context = s->context;
            delete s;
            self->thread_main(context);
            return nullptr;
        },
        start);
    pthread_attr_destroy(&attributes);
    if (error)
        throw std::runtime_error("cannot start a host thread for a context");
    raw->joinable = true;
    return raw;
}

unsigned ExecutionContexts::take_stack_slot() {
    for (unsigned slot = 0; slot < kStackSlots; ++slot) {
        if (slot_used_[slot])
            continue;
        void* want = reinterpret_cast<void*>(kStackArenaBase + slot * kStackSize);
        void* got = mmap(want, kStackSize, PROT_READ | PROT_WRITE,
                         MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE | MAP_NORESERVE, -1, 0);
        if (got != want)
            throw std::runtime_error("cannot map a context stack below 4 GiB");
        slot_used_[slot] = true;
        return slot;
    }
    throw std::runtime_error("too many execution contexts");
}

void ExecutionContexts::join(CortexContext* context) {
    if (context->joinable)
        pthread_join(context->thread, nullptr);
    context->joinable = false;
    munmap(reinterpret_cast<void*>(kStackArenaBase + context->stack_slot * kStackSize), kStackSize);
    std::lock_guard lock(mutex_);
    slot_used_[context->stack_slot] = false;
}

void ExecutionContexts::thread_main(CortexContext* self) {
    int top = 0;
    self->stack_top = self->stack_lowest = reinterpret_cast<uintptr_t>(&top);
    try {
        {
            std::unique_lock lock(mutex_);
            park(lock, self);
        }
        self->body();
        // A context body never returns on the device: the run cannot go on.
        end_from_current();
    } catch (const ContextKilled&) {
    }
}

void ExecutionContexts::park(std::unique_lock<std::mutex>& lock, CortexContext* self) {
    self->wake.wait(lock, [&] { return current_ == self || self->killed; });
    if (self->killed)
        throw ContextKilled{};
    self->started = true;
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
    std::unique_lock lock(mutex_);
    CortexContext* self = current_;
    if (next == self)
        return;
    current_ = next;
    next->wake.notify_one();
    park(lock, self);
}

void ExecutionContexts::run_until_ended(CortexContext* first) {
    std::unique_lock lock(mutex_);
    ended_ = false;
    current_ = first;
    first->wake.notify_one();
    ended_cv_.wait(lock, [&] { return ended_; });
}

void ExecutionContexts::end_from_current() {
    std::unique_lock lock(mutex_);
    CortexContext* self = current_;
    current_ = nullptr;
    ended_ = true;
    ended_cv_.notify_one();
    park(lock, self);
    throw ContextKilled{}; // park only returns by throwing, as nobody gets the processor again
}

void ExecutionContexts::destroy(CortexContext* context) {
    std::unique_ptr<CortexContext> owned;
    {
        std::lock_guard lock(mutex_);
        auto it =
            std::find_if(contexts_.begin(), contexts_.end(), [&](auto& c) { return c.get() == context; });
        if (it == contexts_.end())
            return;
        owned = std::move(*it);
        contexts_.erase(it);
        owned->killed = true;
        owned->wake.notify_one();
    }
    join(owned.get());
}

void ExecutionContexts::kill_all() {
    std::vector<std::unique_ptr<CortexContext>> all;
    {
        std::lock_guard lock(mutex_);
        all.swap(contexts_);
        current_ = nullptr;
        for (auto& context : all) {
            context->killed = true;
            context->wake.notify_one();
        }
    }
    for (auto& context : all)
        join(context.get());
}

} // namespace vstm32
