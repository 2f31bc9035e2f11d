#include "platform/stm32u5/core/execution_contexts.h"

#include <algorithm>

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
        contexts_.push_back(std::move(context));
    }
    raw->thread = std::thread([this, raw] { thread_main(raw); });
    return raw;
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

void ExecutionContexts::note_stack_use() {
    CortexContext* self = current_;
    if (!self)
        return;
    int here = 0;
    uintptr_t sp = reinterpret_cast<uintptr_t>(&here);
    if (sp < self->stack_lowest)
        self->stack_lowest = sp;
}

void ExecutionContexts::switch_to(CortexContext* next) {
    note_stack_use();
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
    if (owned->thread.joinable())
        owned->thread.join();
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
        if (context->thread.joinable())
            context->thread.join();
}

} // namespace vstm32
