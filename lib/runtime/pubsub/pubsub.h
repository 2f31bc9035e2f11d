#pragma once
// Publish/subscribe hubs: every subscribed callback is called synchronously, on the publishing thread, newest
// subscription first, with the hub's (non-recursive) mutex held. A callback must therefore be short and must
// not publish on, subscribe to or unsubscribe from the same hub. Hubs are never freed.

#ifdef __cplusplus
extern "C" {
#endif

typedef void (*MavoPubSubCallback)(const void* message, void* context);

typedef struct MavoPubSubSubscription MavoPubSubSubscription;

typedef struct MavoPubSub MavoPubSub;

MavoPubSub* mavo_pubsub_alloc(void);
// The subscription is the subscriber's handle.
MavoPubSubSubscription* mavo_pubsub_subscribe(MavoPubSub* pubsub, MavoPubSubCallback callback, void* context);
// A handle that is not subscribed to this hub is fatal.
void mavo_pubsub_unsubscribe(MavoPubSub* pubsub, MavoPubSubSubscription* subscription);
void mavo_pubsub_publish(MavoPubSub* pubsub, void* message);

#ifdef __cplusplus
}
#endif
