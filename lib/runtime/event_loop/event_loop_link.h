#pragma once
// The part of the event loop that every subscribable object carries: a link to the items watching it, and the
// contract through which a loop asks such an object whether it is readable or writable.

#include <stdbool.h>

#ifdef __cplusplus
extern "C" {
#endif

// Any object an event loop can watch (message queue, stream buffer, semaphore).
typedef void MavoEventLoopObject;

typedef enum {
    MavoEventLoopEventIn = 0x00000001u,  // object readable
    MavoEventLoopEventOut = 0x00000002u, // object writable
    MavoEventLoopEventMask = 0x00000003u,
    MavoEventLoopEventFlagEdge = 0x00000004u, // one call per notification, no level check
    MavoEventLoopEventFlagOnce = 0x00000008u, // the subscription ends after its first delivery
    MavoEventLoopEventFlagMask = 0xFFFFFFFCu,
    MavoEventLoopEventReserved = 0xFFFFFFFFu,
} MavoEventLoopEvent;

typedef struct MavoEventLoopItem MavoEventLoopItem;

// One watching item per direction, system-wide; NULL when nobody watches.
typedef struct {
    MavoEventLoopItem* item_in;
    MavoEventLoopItem* item_out;
} MavoEventLoopLink;

typedef struct {
    MavoEventLoopLink* (*get_link)(MavoEventLoopObject* object);
    // event is In or Out; anything else is fatal.
    bool (*get_level)(MavoEventLoopObject* object, MavoEventLoopEvent event);
} MavoEventLoopContract;

// Called by an object after each successful operation, from any context: wakes the loop watching that
// direction, if any. event must be In or Out.
void mavo_event_loop_link_notify(MavoEventLoopLink* link, MavoEventLoopEvent event);

#ifdef __cplusplus
}
#endif
