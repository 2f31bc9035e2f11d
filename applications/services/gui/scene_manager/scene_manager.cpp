/*
 * Drives a screen flow by calling the handlers of the scene on top of a stack of ids. An id
 * indexes both the client's scene table and the array of data blocks, which last as long as the
 * manager, so leaving a scene doesn't lose its data. A change runs in a fixed order: exit the old
 * scene, alter the stack, enter the new one. Each enter or exit handler thus starts with its own
 * scene on top and can fetch its data.
 */
#include "applications/services/gui/scene_manager/scene_manager.h"

#include <stdlib.h>

#include "lib/runtime/check/check.h"

// One type byte, three bytes of padding and the four-byte value.
static_assert(sizeof(SceneManagerEvent) == 8);

struct SceneManager {
    const SceneArray* scenes;
    SceneData* scene_data;
    uint32_t scene_count;
    uint32_t* scene_id_stack;
    size_t stack_size;
    size_t stack_capacity;
    void* context;
};

SceneManager* scene_manager_alloc(const SceneArray* scenes, uint32_t scene_count, void* context) {
    mavo_check(scenes);
    mavo_check(scene_count > 0);
    SceneManager* manager = (SceneManager*)malloc(sizeof(SceneManager));
    // Only the pointer is kept, so the table must outlive the manager.
    manager->scenes = scenes;
    manager->scene_count = scene_count;
    manager->context = context;
    manager->scene_data = (SceneData*)malloc(sizeof(SceneData) * scene_count);
    for (uint32_t id = 0; id < scene_count; id++) {
        if (scenes[id]->data_size != 0) {
            manager->scene_data[id] = malloc(scenes[id]->data_size);
        }
    }
    return manager;
}

static const Scene* scene_manager_current(SceneManager* manager) {
    if (manager->stack_size == 0) {
        return NULL;
    }
    return manager->scenes[manager->scene_id_stack[manager->stack_size - 1]];
}

static void scene_manager_push(SceneManager* manager, uint32_t scene_id) {
    if (manager->stack_size == manager->stack_capacity) {
        // A capacity of 0 becomes 4 and then doubles: the fifth push takes it to 8, and realloc
        // keeps the ids already stored.
        manager->stack_capacity = manager->stack_capacity ? manager->stack_capacity * 2 : 4;
        manager->scene_id_stack =
            (uint32_t*)realloc(manager->scene_id_stack, sizeof(uint32_t) * manager->stack_capacity);
    }
    manager->scene_id_stack[manager->stack_size++] = scene_id;
}

void scene_manager_free(SceneManager* manager) {
    mavo_check(manager);
    const Scene* current = scene_manager_current(manager);
    if (current) {
        // Runs while the stack and the data blocks still exist, since the handler may ask for its
        // scene's data. Scenes further down get no exit call: they were exited when others were
        // pushed above them, or were never entered.
        current->exit_callback(manager->context);
    }
    free(manager->scene_id_stack);
    for (uint32_t id = 0; id < manager->scene_count; id++) {
        free(manager->scene_data[id]);
    }
    free(manager->scene_data);
    free(manager);
}

void scene_manager_next_scene(SceneManager* manager, uint32_t scene_id) {
    scene_manager_next_scenes(manager, &scene_id, 1);
}

void scene_manager_next_scenes(SceneManager* manager, uint32_t* scene_ids, size_t scene_ids_count) {
    mavo_check(manager);
    mavo_check(scene_ids);
    mavo_check(scene_ids_count > 0);
    const Scene* current = scene_manager_current(manager);
    if (current) {
        current->exit_callback(manager->context);
    }
    for (size_t i = 0; i < scene_ids_count; i++) {
        mavo_check(scene_ids[i] < manager->scene_count);
        scene_manager_push(manager, scene_ids[i]);
    }
    // With scene 0 on the stack, pushing 3 and 5 gives 0, 3, 5. Scene 0 has been exited, 5 is
    // entered, and 3 gets no call at all.
    scene_manager_current(manager)->enter_callback(manager->context);
}

bool scene_manager_replace_current_scene(SceneManager* manager, uint32_t scene_id) {
    mavo_check(manager);
    mavo_check(scene_id < manager->scene_count);
    const Scene* current = scene_manager_current(manager);
    if (!current) {
        return false;
    }
    current->exit_callback(manager->context);
    // Overwrites the top entry, so the depth stays the same: 0, 3 with 5 as the replacement
    // becomes 0, 5.
    manager->scene_id_stack[manager->stack_size - 1] = scene_id;
    scene_manager_current(manager)->enter_callback(manager->context);
    return true;
}

bool scene_manager_handle_custom_event(SceneManager* manager, uint32_t custom_event) {
    mavo_check(manager);
    SceneManagerEvent event = {SceneManagerEventTypeCustom, custom_event};
    const Scene* current = scene_manager_current(manager);
    if (!current) {
        return false;
    }
    return current->event_callback(&event, manager->context);
}

uint32_t scene_manager_get_current_scene_id(SceneManager* manager) {
    mavo_check(manager);
    if (manager->stack_size == 0) {
        return SCENE_MANAGER_NO_SCENE;
    }
    return manager->scene_id_stack[manager->stack_size - 1];
}

const Scene* scene_manager_get_current_scene(SceneManager* manager) {
    mavo_check(manager);
    return scene_manager_current(manager);
}

SceneData scene_manager_get_scene_data(SceneManager* manager, uint32_t scene_id) {
    mavo_check(manager);
    // On an empty stack the current id is SCENE_MANAGER_NO_SCENE, and a caller passing that same
    // value would match it. The size test keeps it from being used as an index.
    mavo_check(scene_id == scene_manager_get_current_scene_id(manager) && manager->stack_size > 0);
    return manager->scene_data[scene_id];
}
