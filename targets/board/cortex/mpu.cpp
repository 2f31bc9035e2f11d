#include "targets/board/cortex/mpu.h"

// The guard region comes with the MPU set-up at early start; until then there is nothing to move.
void mavo_hal_mpu_set_stack_protection(uint32_t* stack) {}
