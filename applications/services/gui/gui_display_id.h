#pragma once
// The two displays the GUI drives, as the index of their toolkit display, layer roots and styles.

#ifdef __cplusplus
extern "C" {
#endif

typedef enum {
    GuiDisplayIdFront = 0,
    GuiDisplayIdBack = 1,
    GuiDisplayIdMax = 2,
} GuiDisplayId;

#ifdef __cplusplus
}
#endif
