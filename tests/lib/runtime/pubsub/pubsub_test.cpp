// Publish/subscribe hubs on the virtual board: delivery order, contexts, unsubscribing, misuse.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lib/runtime/pubsub/pubsub.h"
#include "tests/lib/runtime/sync/runtime_test_support.h"

namespace {

using runtime_test::expect_fatal;
using runtime_test::HelperTask;
using runtime_test::run_test;

// One list shared by several subscribers, so the order between them is visible as well as what
// each one got.
struct Received {
    std::vector<std::string> calls;
};

// Passed as the subscription's context pointer, so it has to outlive the subscription.
struct Subscriber {
    const char* name;
    Received* received;
};

// Reads the message as a C string, so only hubs that publish text may use this callback. An entry
// looks like "newer:first".
void record_call(const void* message, void* context) {
    auto* subscriber = static_cast<Subscriber*>(context);
    subscriber->received->calls.push_back(std::string(subscriber->name) + ":" +
                                          static_cast<const char*>(message));
}

TEST(PubSub, DeliversNewestSubscriptionFirstWithEachContext) {
    run_test([](vtest::VirtualBoard&) {
        Received received;
        Subscriber older{"older", &received};
        Subscriber newer{"newer", &received};
        MavoPubSub* hub = mavo_pubsub_alloc();
        mavo_pubsub_publish(hub, const_cast<char*>("nobody")); // no subscriptions: nothing happens
        mavo_pubsub_subscribe(hub, record_call, &older);
        // Only the newer handle is kept, because it alone is unsubscribed later.
        MavoPubSubSubscription* handle = mavo_pubsub_subscribe(hub, record_call, &newer);
        mavo_pubsub_publish(hub, const_cast<char*>("first"));
        EXPECT_EQ(received.calls, (std::vector<std::string>{"newer:first", "older:first"}));

        // Removing the head of the delivery order must leave the older subscription in place and
        // working.
        mavo_pubsub_unsubscribe(hub, handle);
        received.calls.clear();
        mavo_pubsub_publish(hub, const_cast<char*>("second"));
        EXPECT_EQ(received.calls, (std::vector<std::string>{"older:second"}));
    });
}

TEST(PubSub, CallbacksRunOnThePublishingThread) {
    run_test([](vtest::VirtualBoard&) {
        MavoPubSub* hub = mavo_pubsub_alloc();
        KernelTaskHandle caller = nullptr;
        // The callback stores the handle of the task it runs on through its context pointer.
        mavo_pubsub_subscribe(
            hub,
            [](const void*, void* context) {
                *static_cast<KernelTaskHandle*>(context) = kernel_task_get_current();
            },
            &caller);
        // The helper publishes from its own task. If delivery were handed to another task, or made
        // on the subscriber's, the stored handle would differ from the helper's.
        HelperTask publisher(12, [&] { mavo_pubsub_publish(hub, nullptr); });
        EXPECT_EQ(caller, publisher.handle());
    });
}

TEST(PubSubFatal, Misuse) {
    const std::function<void()> misuses[] = {
        [] { mavo_pubsub_subscribe(nullptr, record_call, nullptr); },
        [] { mavo_pubsub_subscribe(mavo_pubsub_alloc(), nullptr, nullptr); },
        [] { mavo_pubsub_unsubscribe(mavo_pubsub_alloc(), nullptr); },
        [] {
            // A handle of another hub is not in this one's list.
            MavoPubSubSubscription* other = mavo_pubsub_subscribe(mavo_pubsub_alloc(), record_call, nullptr);
            // The second hub is new and empty, so the valid handle from the first hub cannot be
            // found in it.
            mavo_pubsub_unsubscribe(mavo_pubsub_alloc(), other);
        },
    };
    for (const auto& misuse : misuses) {
        // Each misuse gets a run of its own, since a fatal error ends the run it happens in.
        expect_fatal([&](vtest::VirtualBoard&) { misuse(); });
    }
}

} // namespace
