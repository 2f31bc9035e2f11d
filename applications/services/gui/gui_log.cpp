// The toolkit's log lines in the system log, under the tag "Gui".
#include "applications/services/gui/gui_i.h"

#include "lib/runtime/log/log.h"
#include "lib/runtime/string/string.h"

#define TAG "Gui"

namespace {

MavoLogLevel gui_log_level(lv_log_level_t level) {
    switch (level) {
    case LV_LOG_LEVEL_INFO:
        return MavoLogLevelInfo;
    case LV_LOG_LEVEL_WARN:
        return MavoLogLevelWarn;
    case LV_LOG_LEVEL_ERROR:
        return MavoLogLevelError;
    default:
        return MavoLogLevelDebug;
    }
}

} // namespace

// The toolkit ends each line with its own line end, which the system log adds again.
void gui_log_callback(lv_log_level_t level, const char* buf) {
    MavoString* line = mavo_string_alloc_set_str(buf);
    size_t size = mavo_string_size(line);
    if (size > 0) {
        mavo_string_left(line, size - 1);
    }
    mavo_log_print_format(gui_log_level(level), TAG, "%s", mavo_string_get_cstr(line));
    mavo_string_free(line);
}
