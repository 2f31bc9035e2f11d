/*
 * Keeps lists of callbacks and calls them for an event, while tolerating callbacks that change the
 * list or delete the target. A send runs between lv_event_start (or a push) and lv_event_pop,
 * which keep the events in flight on one global chain. Deleting a target marks its events on that
 * chain, and each send checks the mark before it touches the list again. Removals during a send
 * only clear the callback; the outermost send frees the descriptors.
 */
#include "platform/toolkit/misc/lv_event.h"

#include "platform/toolkit/misc/lv_assert.h"
#include "platform/toolkit/misc/lv_mem.h"

// The innermost event in flight; the older ones follow through prev. The events belong to the
// callers and must stay alive until popped.
static lv_event_t* event_head;

lv_event_code_t lv_event_get_code(lv_event_t* e) {
    return e->code;
}

void* lv_event_get_target(lv_event_t* e) {
    return e->original_target;
}

void* lv_event_get_current_target(lv_event_t* e) {
    return e->current_target;
}

void* lv_event_get_param(lv_event_t* e) {
    return e->param;
}

void* lv_event_get_user_data(lv_event_t* e) {
    return e->user_data;
}

lv_event_dsc_t* lv_event_add(lv_event_list_t* list, lv_event_cb_t cb, lv_event_code_t filter,
                             void* user_data) {
    LV_ASSERT_NULL(cb);
    lv_event_dsc_t* dsc = (lv_event_dsc_t*)lv_malloc_zeroed(sizeof(lv_event_dsc_t));
    dsc->cb = cb;
    dsc->filter = filter;
    dsc->user_data = user_data;
    // This may move the array while a send walks it, which is why lv_event_send reads list->dsc
    // afresh for each step.
    list->dsc = (lv_event_dsc_t**)lv_realloc(list->dsc, (list->cnt + 1) * sizeof(lv_event_dsc_t*));
    list->dsc[list->cnt++] = dsc;
    return dsc;
}

// Drops the descriptors whose callback was cleared.
static void event_compact(lv_event_list_t* list) {
    uint32_t kept = 0;
    for (uint32_t i = 0; i < list->cnt; i++) {
        if (list->dsc[i]->cb) {
            // Moves survivors down in place, so the callbacks keep the order in which they were
            // added.
            list->dsc[kept++] = list->dsc[i];
        } else {
            lv_free(list->dsc[i]);
        }
    }
    list->cnt = kept;
    if (kept == 0) {
        lv_free(list->dsc);
        list->dsc = nullptr;
    }
}

bool lv_event_remove_dsc(lv_event_list_t* list, lv_event_dsc_t* dsc) {
    for (uint32_t i = 0; i < list->cnt; i++) {
        // A descriptor already cleared during a send does not count as found a second time.
        if (list->dsc[i] == dsc && dsc->cb) {
            dsc->cb = nullptr;
            // Compacting during a send would shift the entries under its index and free a
            // descriptor still in use.
            if (list->sending == 0) {
                event_compact(list);
            }
            return true;
        }
    }
    return false;
}

bool lv_event_remove_cb_with_user_data(lv_event_list_t* list, lv_event_cb_t cb, void* user_data) {
    for (uint32_t i = 0; i < list->cnt; i++) {
        lv_event_dsc_t* dsc = list->dsc[i];
        if (dsc->cb == cb && (user_data == nullptr || dsc->user_data == user_data)) {
            return lv_event_remove_dsc(list, dsc);
        }
    }
    return false;
}

void lv_event_remove_all(lv_event_list_t* list) {
    for (uint32_t i = 0; i < list->cnt; i++) {
        lv_free(list->dsc[i]);
    }
    lv_free(list->dsc);
    list->dsc = nullptr;
    list->cnt = 0;
}

bool lv_event_send(lv_event_list_t* list, lv_event_t* e) {
    list->sending++;
    // Callbacks added meanwhile are not called for this event.
    uint32_t cnt = list->cnt;
    // The deleted test comes before the list is read, since a callback may have deleted the target
    // and the list with it.
    for (uint32_t i = 0; i < cnt && !e->deleted; i++) {
        lv_event_dsc_t* dsc = list->dsc[i];
        if (dsc->cb && (dsc->filter == LV_EVENT_ALL || dsc->filter == e->code)) {
            e->user_data = dsc->user_data;
            dsc->cb(e);
        }
    }
    if (e->deleted) {
        return false; // the list went with its target
    }
    // A nested send on the same list leaves the count above zero, so only the outermost one
    // compacts.
    if (--list->sending == 0) {
        event_compact(list);
    }
    return true;
}

void lv_event_start(lv_event_t* e, void* target, lv_event_code_t code, void* param) {
    *e = {};
    e->current_target = target;
    e->original_target = target;
    e->code = code;
    e->param = param;
    lv_event_push(e);
}

void lv_event_push(lv_event_t* e) {
    e->prev = event_head;
    event_head = e;
}

void lv_event_pop(lv_event_t* e) {
    // Events must be popped in reverse order of pushing, as this drops everything newer than e as
    // well.
    event_head = e->prev;
}

void lv_event_mark_deleted(void* target) {
    // Walks the whole chain, because outer sends may be working on the same target as the
    // innermost one.
    for (lv_event_t* e = event_head; e; e = e->prev) {
        if (e->current_target == target || e->original_target == target) {
            e->deleted = true;
        }
    }
}
