#pragma once
// A key event as an input source posts it to the GUI, which hands it down the widgets of each layer.

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef enum {
    InputKeyUp = 0,
    InputKeyDown = 1,
    InputKeyRight = 2,
    InputKeyLeft = 3,
    InputKeyOk = 4,
    InputKeyBack = 5,
    InputKeyStart = 6,
    InputKeyTamo = 7,
    InputKeyCustom = 8,
    InputKeyOff = 9,
    InputKeyApps = 10,
    InputKeySettings = 11,
    InputKeyMAX = 12,
} InputKey;

typedef enum {
    InputTypePress = 0,
    InputTypeRelease = 1,
    InputTypeShort = 2,
    InputTypeLong = 3,
    InputTypeRepeat = 4,
    InputTypeMAX = 5,
} InputType;

typedef struct {
    uint8_t key;  // InputKey
    uint8_t type; // InputType
    uint8_t sequence_source;
    uint32_t sequence_number;
} InputEvent;

#ifdef __cplusplus
static_assert(sizeof(InputEvent) == 8);
#endif

#ifdef __cplusplus
}
#endif
