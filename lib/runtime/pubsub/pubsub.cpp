/*
 * Keeps subscribers in a singly linked list guarded by one mutex per hub. Subscribing pushes a
 * node at the head, publishing walks the list under the lock, and unsubscribing unlinks the node
 * and then frees it. The node doubles as the caller's handle, so it is matched by address and is
 * gone once unsubscribed.
 */
#include "lib/runtime/pubsub/pubsub.h"

#include <stdlib.h>

#include "lib/runtime/check/check.h"
#include "lib/runtime/sync/sync.h"

struct MavoPubSubSubscription {
    MavoPubSubSubscription* next;
    MavoPubSubCallback callback;
    void* callback_context;
};

struct MavoPubSub {
    MavoPubSubSubscription* items; // newest first
    MavoMutex* mutex;
};

static void pubsub_lock(MavoPubSub* pubsub) {
    mavo_check(mavo_mutex_acquire(pubsub->mutex, MavoWaitForever) == MavoStatusOk);
}

static void pubsub_unlock(MavoPubSub* pubsub) {
    mavo_check(mavo_mutex_release(pubsub->mutex) == MavoStatusOk);
}

MavoPubSub* mavo_pubsub_alloc(void) {
    MavoPubSub* pubsub = (MavoPubSub*)malloc(sizeof(MavoPubSub));
    // Only the mutex is assigned here; an empty list relies on malloc returning zeroed memory.
    pubsub->mutex = mavo_mutex_alloc(MavoMutexTypeNormal);
    return pubsub;
}

MavoPubSubSubscription* mavo_pubsub_subscribe(MavoPubSub* pubsub, MavoPubSubCallback callback,
                                              void* context) {
    mavo_check(pubsub != NULL);
    mavo_check(callback != NULL);
    MavoPubSubSubscription* subscription = (MavoPubSubSubscription*)malloc(sizeof(MavoPubSubSubscription));
    subscription->callback = callback;
    subscription->callback_context = context;
    pubsub_lock(pubsub);
    subscription->next = pubsub->items;
    pubsub->items = subscription;
    pubsub_unlock(pubsub);
    return subscription;
}

// Waits for the mutex, so once this returns no publish is still inside the callback and its
// context may be released.
void mavo_pubsub_unsubscribe(MavoPubSub* pubsub, MavoPubSubSubscription* subscription) {
    mavo_assert(pubsub != NULL);
    mavo_assert(subscription != NULL);
    pubsub_lock(pubsub);
    // link points at the pointer leading to the node, so removing the head needs no special case.
    MavoPubSubSubscription** link = &pubsub->items;
    while (*link != NULL && *link != subscription) {
        link = &(*link)->next;
    }
    mavo_check(*link != NULL);
    *link = subscription->next;
    pubsub_unlock(pubsub);
    free(subscription);
}

void mavo_pubsub_publish(MavoPubSub* pubsub, void* message) {
    mavo_check(pubsub != NULL);
    pubsub_lock(pubsub);
    for (MavoPubSubSubscription* item = pubsub->items; item != NULL; item = item->next) {
        item->callback(message, item->callback_context);
    }
    pubsub_unlock(pubsub);
}
