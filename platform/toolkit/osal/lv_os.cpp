/*
 * Keeps one mutex as the toolkit's global lock, which must be initialised before locking.
 */
#include "platform/toolkit/osal/lv_os.h"

static lv_mutex_t lv_general_mutex;

void lv_os_init(void) {
    lv_mutex_init(&lv_general_mutex);
}

void lv_os_deinit(void) {
    lv_mutex_delete(&lv_general_mutex);
}

void lv_lock(void) {
    lv_mutex_lock(&lv_general_mutex);
}

void lv_unlock(void) {
    lv_mutex_unlock(&lv_general_mutex);
}
