// Subscriptions: items in the loop's map and in their objects' links, and the waiting list through which
// notifications from any context reach the loop thread.

#include <stdlib.h>

#include "lib/runtime/check/check.h"
#include "lib/runtime/event_loop/event_loop_internal.h"

// Answers the address of the slot, so callers can read, fill or clear it. The direction must come
// without Edge or Once flags; a value other than In or Out is fatal.
static MavoEventLoopItem** mavo_event_loop_link_slot(MavoEventLoopLink* link, uint32_t direction) {
    if (direction == MavoEventLoopEventIn)
        return &link->item_in;
    if (direction == MavoEventLoopEventOut)
        return &link->item_out;
    mavo_crash(NULL);
}

static MavoEventLoopItem** mavo_event_loop_item_slot(MavoEventLoopItem* item) {
    return mavo_event_loop_link_slot(item->contract->get_link(item->object),
                                     item->event & MavoEventLoopEventMask);
}

// Inside a critical section: puts the item at the back of the waiting list unless it is already there, and
// answers the thread to wake.
static MavoThreadId mavo_event_loop_item_enqueue(MavoEventLoopItem* item) {
    mavo_assert(item->owner);
    // An item is queued at most once: three notifications before the loop takes it lead to one
    // delivery, so an edge callback can't count events by its calls.
    if (!mavo_event_loop_node_is_linked(&item->waiting_node))
        mavo_event_loop_list_push_back(&item->owner->waiting_list, &item->waiting_node);
    return item->owner->thread_id;
}

static void mavo_event_loop_item_notify(MavoEventLoopItem* item) {
    __MavoCriticalInfo critical = __mavo_critical_enter();
    MavoThreadId thread_id = mavo_event_loop_item_enqueue(item);
    __mavo_critical_exit(critical);
    mavo_event_loop_notify_thread(thread_id, MavoEventLoopFlagEvent);
}

void mavo_event_loop_link_notify(MavoEventLoopLink* link, MavoEventLoopEvent event) {
    mavo_check(link);
    // The comparison is exact, so an event carrying Edge or Once flags is fatal here.
    mavo_check(event == MavoEventLoopEventIn || event == MavoEventLoopEventOut);
    // The slot is read under the same critical section as the unsubscribe that clears it.
    __MavoCriticalInfo critical = __mavo_critical_enter();
    MavoEventLoopItem* item = *mavo_event_loop_link_slot(link, event);
    MavoThreadId thread_id = item ? mavo_event_loop_item_enqueue(item) : NULL;
    __mavo_critical_exit(critical);
    // Past the critical section the item may already be freed by the loop thread. The pointer is
    // only tested for NULL, and the thread id was copied while the item was still held.
    if (item)
        mavo_event_loop_notify_thread(thread_id, MavoEventLoopFlagEvent);
}

static void mavo_event_loop_subscribe(MavoEventLoop* loop, MavoEventLoopObject* object,
                                      const MavoEventLoopContract* contract, MavoEventLoopEvent event,
                                      MavoEventLoopEventCallback callback, void* context) {
    mavo_event_loop_check_owner(loop);
    mavo_check(object);
    mavo_check(contract);
    mavo_check(callback);
    MavoEventLoopItem* item = (MavoEventLoopItem*)malloc(sizeof(MavoEventLoopItem));
    item->owner = loop;
    item->event = event;
    item->object = object;
    item->contract = contract;
    item->callback = callback;
    item->callback_context = context;
    // Called ahead of the critical section so that making room in the map is not done with
    // interrupts held off.
    mavo_event_loop_map_reserve(&loop->tree);

    __MavoCriticalInfo critical = __mavo_critical_enter();
    // The map refuses a second subscription of the object in this loop, while the slot check below
    // also refuses another loop's item for the same direction. Link and map change in one section,
    // so a notification can't see a half-made subscription.
    mavo_check(mavo_event_loop_map_find(&loop->tree, object) == NULL);
    MavoEventLoopItem** slot = mavo_event_loop_item_slot(item);
    mavo_check(*slot == NULL);
    *slot = item;
    mavo_event_loop_map_insert(&loop->tree, object, item);
    __mavo_critical_exit(critical);

    MavoEventLoopEvent direction = (MavoEventLoopEvent)(event & MavoEventLoopEventMask);
    // An object already at its level may send no new notification, so a level item queues itself
    // here. An edge item waits for the next notification instead.
    if (!(event & MavoEventLoopEventFlagEdge) && contract->get_level(object, direction))
        mavo_event_loop_item_notify(item);
}

void mavo_event_loop_subscribe_message_queue(MavoEventLoop* loop, MavoMessageQueue* queue,
                                             MavoEventLoopEvent event, MavoEventLoopEventCallback callback,
                                             void* context) {
    // The three typed calls differ only in their contract, which supplies the link and the level
    // for that kind of object.
    mavo_event_loop_subscribe(loop, queue, &mavo_message_queue_event_loop_contract, event, callback, context);
}

void mavo_event_loop_subscribe_stream_buffer(MavoEventLoop* loop, MavoStreamBuffer* buffer,
                                             MavoEventLoopEvent event, MavoEventLoopEventCallback callback,
                                             void* context) {
    mavo_event_loop_subscribe(loop, buffer, &mavo_stream_buffer_event_loop_contract, event, callback,
                              context);
}

void mavo_event_loop_subscribe_semaphore(MavoEventLoop* loop, MavoSemaphore* semaphore,
                                         MavoEventLoopEvent event, MavoEventLoopEventCallback callback,
                                         void* context) {
    mavo_event_loop_subscribe(loop, semaphore, &mavo_semaphore_event_loop_contract, event, callback, context);
}

// Fatal when the object has no subscription in this loop. That includes a Once item's own
// callback, since the item was detached before delivery.
void mavo_event_loop_unsubscribe(MavoEventLoop* loop, MavoEventLoopObject* object) {
    mavo_event_loop_check_owner(loop);
    mavo_check(object);
    __MavoCriticalInfo critical = __mavo_critical_enter();
    MavoEventLoopItem* item = mavo_event_loop_map_remove(&loop->tree, object);
    mavo_check(item);
    mavo_check(item->owner == loop);
    MavoEventLoopItem** slot = mavo_event_loop_item_slot(item);
    mavo_check(*slot == item);
    *slot = NULL;
    // A waiting item has to leave the list as well, or the loop would later pick up freed memory.
    if (mavo_event_loop_node_is_linked(&item->waiting_node))
        mavo_event_loop_list_remove(&item->waiting_node);
    // An item whose callback is running is released by the loop once the callback returns.
    bool release_now = item != loop->current_item;
    // The cleared owner tells mavo_event_loop_item_deliver that the subscription ended during its
    // callback.
    if (!release_now)
        item->owner = NULL;
    __mavo_critical_exit(critical);
    if (release_now)
        free(item);
}

// Ends a one-shot subscription before its delivery: out of the map and the link, so nothing finds it again.
static void mavo_event_loop_item_detach(MavoEventLoop* loop, MavoEventLoopItem* item) {
    // Detaching before the callback also lets the callback subscribe the same object again without
    // failing the duplicate checks.
    __MavoCriticalInfo critical = __mavo_critical_enter();
    // The removal happens inside the check itself, which works because mavo_check is active in
    // every build.
    mavo_check(mavo_event_loop_map_remove(&loop->tree, item->object) == item);
    MavoEventLoopItem** slot = mavo_event_loop_item_slot(item);
    mavo_check(*slot == item);
    *slot = NULL;
    __mavo_critical_exit(critical);
}

static MavoEventLoopProcessStatus mavo_event_loop_item_deliver(MavoEventLoop* loop, MavoEventLoopItem* item) {
    MavoEventLoopProcessStatus status = MavoEventLoopProcessStatusComplete;
    MavoEventLoopEvent direction = (MavoEventLoopEvent)(item->event & MavoEventLoopEventMask);
    // Marks the item as in use, so an unsubscribe from within its callback leaves the memory alone
    // until this function has finished with it.
    loop->current_item = item;
    if (item->event & MavoEventLoopEventFlagEdge) {
        item->callback(item->object, item->callback_context);
    } else if (item->contract->get_level(item->object, direction)) {
        // The level was read again just before, because another reader or writer may have used it
        // up since the notification; the callback is then skipped.
        item->callback(item->object, item->callback_context);
        // The object is read once more even if the callback unsubscribed it, so it must not be
        // freed inside the callback.
        if (item->contract->get_level(item->object, direction))
            status = MavoEventLoopProcessStatusIncomplete;
    }
    loop->current_item = NULL;
    // Comes last so that it overrides Incomplete: an item without an owner must not be queued
    // again.
    if (item->owner == NULL)
        status = MavoEventLoopProcessStatusFreeLater;
    return status;
}

void mavo_event_loop_process_waiting(MavoEventLoop* loop) {
    __MavoCriticalInfo critical = __mavo_critical_enter();
    MavoEventLoopNode* node = mavo_event_loop_list_front(&loop->waiting_list);
    // Unlinked before the callback, so a notification arriving while it runs queues the item anew
    // instead of being lost.
    if (node)
        mavo_event_loop_list_remove(node);
    __mavo_critical_exit(critical);
    if (!node)
        return;

    MavoEventLoopItem* item = MAVO_EVENT_LOOP_CONTAINER(node, MavoEventLoopItem, waiting_node);
    bool once = (item->event & MavoEventLoopEventFlagOnce) != 0;
    if (once)
        mavo_event_loop_item_detach(loop, item);
    MavoEventLoopProcessStatus status = mavo_event_loop_item_deliver(loop, item);
    // A Once item is freed even if its level remains, because it is already out of the map and
    // link. An Incomplete item goes to the back: with A still at level and B waiting, the order is
    // A, B, A.
    if (once || status == MavoEventLoopProcessStatusFreeLater)
        free(item);
    else if (status == MavoEventLoopProcessStatusIncomplete)
        mavo_event_loop_item_notify(item);

    critical = __mavo_critical_enter();
    // One event bit may stand for several items, but each call serves one. Raising the bit again
    // serves the rest in later passes, with stop, timers and pending callbacks getting their turn
    // in between.
    bool more = !mavo_event_loop_list_is_empty(&loop->waiting_list);
    __mavo_critical_exit(critical);
    if (more)
        mavo_event_loop_notify_thread(loop->thread_id, MavoEventLoopFlagEvent);
}
