#pragma once
// The SD host and the RTC as the storage tests stand in for them: the card behind the host calls, with fault
// switches, and a clock the test sets. They take the place of the board's own beside the image variant
// vantrel_image_card_standin, which has neither of them nor the power service.

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <vector>

#include "tests/applications/services/storage/sparse_card.h"
#include "tests/support/power_standin.h"

namespace storage_test {

// The card in the slot and how the SD host behaves with it.
struct SdHostStandIn {
    SparseCard* card = nullptr; // none: initialisation fails
    bool alive = false;
    bool fail_transfers = false; // every block transfer answers an error and the card is no longer alive
    uint32_t transfers = 0;      // block transfers asked for
};
SdHostStandIn& sd_host();

// Seconds the RTC answers.
extern uint32_t g_rtc_seconds;

} // namespace storage_test
