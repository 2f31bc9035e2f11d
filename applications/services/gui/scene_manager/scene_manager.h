#pragma once
// A screen flow as a stack of scenes. The client gives a constant table of scenes (enter, exit and event
// handlers and the size of a private data block each) and a context passed to every handler; the manager
// pushes and replaces scenes and forwards custom events to the current one. It knows nothing of widgets or
// locks: the handlers do their own screen work. Calls on one manager come from one thread at a time.

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define SCENE_MANAGER_NO_SCENE 0xFFFFFFFFu

typedef enum {
    SceneManagerEventTypeCustom = 0,
    SceneManagerEventTypeBack = 1,
    SceneManagerEventTypeTick = 2,
} SceneManagerEventType;

typedef struct {
    uint8_t type; // SceneManagerEventType
    uint32_t event;
} SceneManagerEvent;

typedef void (*SceneEnterCallback)(void* context);
typedef void (*SceneExitCallback)(void* context);
typedef bool (*SceneEventCallback)(const SceneManagerEvent* event, void* context);

typedef struct {
    SceneEnterCallback enter_callback;
    SceneExitCallback exit_callback;
    SceneEventCallback event_callback;
    size_t data_size; // 0: the scene keeps no data
} Scene;

// Indexed by scene id.
typedef const Scene* SceneArray;
typedef void* SceneData;

typedef struct SceneManager SceneManager;

// Allocates every scene's zero-filled data block; enters nothing.
SceneManager* scene_manager_alloc(const SceneArray* scenes, uint32_t scene_count, void* context);
// Exits the current scene, if any, then frees the data blocks. The table stays the client's.
void scene_manager_free(SceneManager* manager);

void scene_manager_next_scene(SceneManager* manager, uint32_t scene_id);
// Exits the current scene, pushes the ids in order and enters only the last one.
void scene_manager_next_scenes(SceneManager* manager, uint32_t* scene_ids, size_t scene_ids_count);
// False, calling nothing, when no scene is current. Replacing a scene by itself exits and enters it again.
bool scene_manager_replace_current_scene(SceneManager* manager, uint32_t scene_id);
// The current scene's answer; false when there is none.
bool scene_manager_handle_custom_event(SceneManager* manager, uint32_t custom_event);

// SCENE_MANAGER_NO_SCENE when the stack is empty.
uint32_t scene_manager_get_current_scene_id(SceneManager* manager);
// Null when the stack is empty.
const Scene* scene_manager_get_current_scene(SceneManager* manager);
// Only for the current scene; null for a scene without data. A block keeps its contents between visits.
SceneData scene_manager_get_scene_data(SceneManager* manager, uint32_t scene_id);

#ifdef __cplusplus
}
#endif
