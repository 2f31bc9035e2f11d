/*
 * Runs a test body on a kernel task of the virtual board after bringing up the runtime, the board
 * layer and the storage and power services. Files have to be put on the card before run(), which
 * inserts it ahead of the kernel start. The power handle is null until run() opens the record, so
 * service_info() and record_events() belong inside the body. Recorded events stay in the fixture,
 * so they can still be checked after the run ends.
 */
#include "tests/applications/services/power/power_service/power_board.h"

#include "applications/services/storage/storage.h"
#include "lib/runtime/record/record.h"
#include "lib/runtime/thread/kernel_services.h"
#include "lib/runtime/thread/thread.h"
#include "platform/devices/sd_card/card_image.h"
#include "platform/devices/sd_card/sd_card.h"
#include "platform/stm32u5/flash/flash_controller.h"
#include "targets/board/init/init.h"
#include "tests/lib/runtime/thread/thread_test_support.h"
#include "tests/support/service_start.h"

namespace power_test {

void PowerBoardTest::SetUp() {
    // The chip as its first boot leaves it (the option-byte fix and its reset are done).
    board.flash().set_option_bytes(vstm32::FlashController::kFactoryOptionBytes &
                                   ~vstm32::FlashController::kOptrPa15Pupen);
}

void PowerBoardTest::put(const std::string& path, std::span<const uint8_t> data) {
    card.put(path, data);
}

vstm32::RunResult PowerBoardTest::run(const std::function<void()>& body, double seconds) {
    card.insert_into(board);
    return board.run_kernel_test(
        [&] {
            thread_test::start_runtime(log);
            mavo_record_init();
            mavo_hal_init_early();
            mavo_hal_init();
            mavo_log_set_level(MavoLogLevelDebug);
            vtest::start_service("StorageSrv");
            vtest::start_service("PowerSrv");
            power = static_cast<Power*>(mavo_record_open(RECORD_POWER));
            body();
        },
        seconds);
}

PowerInfo PowerBoardTest::service_info() {
    PowerInfo info{};
    power_get_info(power, &info);
    return info;
}

// On the service thread, as it publishes.
void PowerBoardTest::on_event(const void* message, void* context) {
    auto* test = static_cast<PowerBoardTest*>(context);
    // The charge is read straight from the service's state: a request through service_info() would
    // need an answer from the very thread this runs on.
    test->events.push_back(
        {static_cast<const PowerEvent*>(message)->type, test->power->info.charge, mavo_get_tick()});
}

void PowerBoardTest::record_events() {
    mavo_pubsub_subscribe(power_get_pubsub(power), on_event, this);
}

// Charge updates are left out by default, so a test can compare the exact sequence of the other
// events however often the charge moves.
std::vector<int> PowerBoardTest::event_types(bool with_charge_updates) const {
    std::vector<int> types;
    for (const Event& e : events)
        if (with_charge_updates || e.type != PowerEventChargeAmountUpdate)
            types.push_back(e.type);
    return types;
}

std::string missing_in_order(const std::string& log, const std::vector<std::string>& lines) {
    size_t at = 0;
    for (const std::string& line : lines) {
        at = log.find(line, at);
        if (at == std::string::npos)
            return line;
        // Stepping past the match makes a repeated line need its own occurrence: {"a", "a"}
        // against "ab" finds the first at 0, searches on from 1 and returns "a".
        at += line.size();
    }
    return {};
}

} // namespace power_test
