#pragma once

// The graphics toolkit, all of it.

#include "platform/toolkit/core/lv_init.h"
#include "platform/toolkit/core/lv_obj.h"
#include "platform/toolkit/display/lv_display.h"
#include "platform/toolkit/draw/lv_draw.h"
#include "platform/toolkit/font/lv_font.h"
#include "platform/toolkit/fs/lv_fs.h"
#include "platform/toolkit/image/lv_image_decoder.h"
#include "platform/toolkit/layouts/flex/lv_flex.h"
#include "platform/toolkit/misc/lv_anim.h"
#include "platform/toolkit/misc/lv_assert.h"
#include "platform/toolkit/misc/lv_color.h"
#include "platform/toolkit/misc/lv_log.h"
#include "platform/toolkit/misc/lv_mem.h"
#include "platform/toolkit/misc/lv_style.h"
#include "platform/toolkit/misc/lv_tick.h"
#include "platform/toolkit/misc/lv_timer.h"
#include "platform/toolkit/osal/lv_os.h"
#include "platform/toolkit/themes/lv_theme.h"
