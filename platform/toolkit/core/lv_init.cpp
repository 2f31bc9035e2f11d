/*
 * Brings the toolkit's subsystems up and down, with one flag that turns a repeated start or stop
 * into a no-op. The OS layer is first up and last down, and displays are deleted before the
 * services below them.
 */
#include "platform/toolkit/core/lv_init.h"

#include "platform/toolkit/core/lv_refr.h"
#include "platform/toolkit/display/lv_display_private.h"
#include "platform/toolkit/fs/lv_fs.h"
#include "platform/toolkit/image/lv_image_decoder.h"
#include "platform/toolkit/misc/lv_anim.h"
#include "platform/toolkit/misc/lv_timer.h"
#include "platform/toolkit/osal/lv_os.h"

static bool lv_initialized;

void lv_init(void) {
    if (lv_initialized) {
        return;
    }
    lv_os_init();
    lv_anim_core_init();
    lv_refr_init();
    lv_bin_decoder_init();
    lv_initialized = true;
}

void lv_deinit(void) {
    if (!lv_initialized) {
        return;
    }
    // Deleting displays comes before the decoder, animation and timer cores go.
    lv_display_delete_all();
    lv_image_decoder_deinit();
    lv_fs_deinit();
    lv_anim_core_deinit();
    lv_timer_core_deinit();
    lv_os_deinit();
    lv_initialized = false;
}

bool lv_is_initialized(void) {
    return lv_initialized;
}
