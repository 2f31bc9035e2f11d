#pragma once
// The hardware random number generator.

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

void mavo_hal_random_init(void);
// One word; a seed error re-seeds the generator first, a clock error is cleared.
uint32_t mavo_hal_random_get(void);

#ifdef __cplusplus
}
#endif
