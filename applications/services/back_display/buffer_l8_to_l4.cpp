#include "applications/services/back_display/back_display_i.h"

// Only the top four bits of each grey reach the panel.
void buffer_l8_to_l4(const uint8_t* in, uint8_t* out, size_t pixels) {
    for (size_t i = 0; i < pixels / 2; i++) {
        out[i] = (uint8_t)((in[2 * i + 1] & 0xF0) | (in[2 * i] >> 4));
    }
}
