#pragma once
// The power service on a fresh virtual board, as start-up leaves it: the board layer, the storage service on
// a card image of the test's own (prepared on the host before the run) and the power service thread, with
// the record "power" open. The test body runs on a kernel task beside them; the log is captured at debug
// level.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "applications/services/power/power_service/power_i.h"
#include "tests/support/test_card.h"
#include "tests/support/virtual_board.h"
#include "tools/card_image/card_image.h"

namespace power_test {

class PowerBoardTest : public testing::Test {
  public:
    // Power events as the hub delivered them, with the shown charge and the time they came.
    struct Event {
        int type;
        uint8_t charge;
        uint64_t ms;
    };

  protected:
    void SetUp() override;

    // Host side, before the run. Paths begin with a storage root.
    void put(const std::string& path, std::span<const uint8_t> data);

    vstm32::RunResult run(const std::function<void()>& body, double seconds = 600);

    // Asks the service (from the body); the answer goes through device memory, as requests must.
    PowerInfo service_info();

    // Subscribes to the service's hub; call from the body.
    void record_events();
    std::vector<int> event_types(bool with_charge_updates = false) const;

    vtest::TestCard card{vcard::CardImage::minimum_size_mib() + 16};
    vtest::VirtualBoard board;
    std::string log;
    Power* power = nullptr;
    std::vector<Event> events;

  private:
    static void on_event(const void* message, void* context);
};

// The first of `lines` missing from `log` in that order; empty when all are there.
std::string missing_in_order(const std::string& log, const std::vector<std::string>& lines);

} // namespace power_test
