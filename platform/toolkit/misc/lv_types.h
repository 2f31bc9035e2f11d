#pragma once

// Results shared by the toolkit's modules.
typedef enum {
    LV_RESULT_INVALID = 0, // the object or operation is not usable (deleted, refused, failed)
    LV_RESULT_OK = 1,
} lv_result_t;
