/*
 * Holds the speed rows picked by index: 3 gives '5' and 115200.
 */
#include "applications/system/updater/sl_updater/sl_updater.h"

const SlUpdaterBaudeRate sl_updater_baudrate[SL_UPDATER_BAUDRATE_COUNT] = {
    {"4", 921600}, {"3", 460800}, {"2", 230400}, {"5", 115200}, {"1", 38400}, {"0", 9600},
};
