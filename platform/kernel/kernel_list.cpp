/*
 * Doubly linked lists whose links live inside the items, so inserting and removing allocate
 * nothing. An item's list pointer names the one list it is in: both inserts assert that it is
 * null, and removal clears it.
 */
#include "platform/kernel/kernel_internal.h"

void kernel_list_insert_end(KernelList* list, KernelListItem* item) {
    kernel_assert(item->list == NULL);
    item->list = list;
    item->next = NULL;
    item->prev = list->tail;
    if (list->tail)
        list->tail->next = item;
    else
        list->head = item;
    list->tail = item;
    list->count++;
}

void kernel_list_insert_sorted(KernelList* list, KernelListItem* item) {
    kernel_assert(item->list == NULL);
    // Searches from the tail and stops at the first value not above the new one, which keeps equal
    // values in arrival order: 5 put into 3, 5, 8 lands after the existing 5. With no such value
    // it becomes the head.
    KernelListItem* after = list->tail;
    while (after && after->value > item->value)
        after = after->prev;
    item->list = list;
    item->prev = after;
    item->next = after ? after->next : list->head;
    if (item->next)
        item->next->prev = item;
    else
        list->tail = item;
    if (after)
        after->next = item;
    else
        list->head = item;
    list->count++;
}

void kernel_list_remove(KernelListItem* item) {
    KernelList* list = item->list;
    if (!list)
        return;
    if (item->prev)
        item->prev->next = item->next;
    else
        list->head = item->next;
    if (item->next)
        item->next->prev = item->prev;
    else
        list->tail = item->prev;
    item->next = item->prev = NULL;
    item->list = NULL;
    list->count--;
}
