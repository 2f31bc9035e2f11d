/*
 * Puts a virtual board's option bytes past the first boot, then, inside the run, brings up the
 * runtime, records, board layer and service in that order before the service's record is opened
 * and returned to the test.
 */
#include "tests/support/back_display_start.h"

#include "lib/runtime/record/record.h"
#include "platform/stm32u5/flash/flash_controller.h"
#include "targets/board/init/init.h"
#include "tests/lib/runtime/thread/thread_test_support.h"
#include "tests/support/service_start.h"

namespace vtest {

void skip_first_boot(VirtualBoard& board) {
    board.flash().set_option_bytes(vstm32::FlashController::kFactoryOptionBytes &
                                   ~vstm32::FlashController::kOptrPa15Pupen);
}

BackDisplaySrv* start_back_display(std::string& log) {
    thread_test::start_runtime(log);
    mavo_record_init();
    mavo_hal_init_early();
    mavo_hal_init();
    start_service("BackDisplaySrv");
    return static_cast<BackDisplaySrv*>(mavo_record_open(RECORD_BACK_DISPLAY));
}

} // namespace vtest
