/*
 * Links nodes embedded in larger structs into circular lists, so linking and unlinking need no
 * case for either end, and MAVO_EVENT_LOOP_CONTAINER leads from a node back to the struct around
 * it.
 */
#pragma once
// Intrusive doubly linked lists for the event loop: a list is a sentinel node; a node that is in no list has
// both links NULL.

#include <stddef.h>

typedef struct MavoEventLoopNode {
    struct MavoEventLoopNode* prev;
    struct MavoEventLoopNode* next;
} MavoEventLoopNode;

#define MAVO_EVENT_LOOP_CONTAINER(node, type, member) ((type*)((char*)(node)-offsetof(type, member)))

static inline void mavo_event_loop_list_init(MavoEventLoopNode* list) {
    list->prev = list;
    list->next = list;
}

static inline bool mavo_event_loop_list_is_empty(const MavoEventLoopNode* list) {
    return list->next == list;
}

static inline bool mavo_event_loop_node_is_linked(const MavoEventLoopNode* node) {
    return node->next != NULL;
}

static inline MavoEventLoopNode* mavo_event_loop_list_front(MavoEventLoopNode* list) {
    return list->next == list ? NULL : list->next;
}

static inline void mavo_event_loop_list_insert_after(MavoEventLoopNode* position, MavoEventLoopNode* node) {
    // The new node takes both links first, because position->next must still name the old
    // successor until the last step.
    node->prev = position;
    node->next = position->next;
    position->next->prev = node;
    position->next = node;
}

static inline void mavo_event_loop_list_push_back(MavoEventLoopNode* list, MavoEventLoopNode* node) {
    mavo_event_loop_list_insert_after(list->prev, node);
}

// Needs a linked node, since both neighbours are dereferenced. Clearing the links makes
// mavo_event_loop_node_is_linked answer false afterwards.
static inline void mavo_event_loop_list_remove(MavoEventLoopNode* node) {
    node->prev->next = node->next;
    node->next->prev = node->prev;
    node->prev = NULL;
    node->next = NULL;
}
