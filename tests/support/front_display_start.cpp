#include "tests/support/front_display_start.h"

#include "lib/runtime/record/record.h"
#include "targets/board/init/init.h"
#include "tests/lib/runtime/thread/thread_test_support.h"
#include "tests/support/power_standin.h"
#include "tests/support/service_start.h"

namespace vtest {

FrontDisplaySrv* start_front_display(std::string& log, bool battery_ready) {
    thread_test::start_runtime(log);
    mavo_record_init();
    mavo_hal_init_early();
    mavo_hal_init();
    power_standin_publish();
    // After the publish, which resets the answer to true, and before the service starts and can
    // ask.
    power_standin_set_battery_ready(battery_ready);
    start_service("FrontDisplaySrv");
    return static_cast<FrontDisplaySrv*>(mavo_record_open(RECORD_FRONT_DISPLAY));
}

} // namespace vtest
