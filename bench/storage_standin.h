#pragma once
// The storage service up on a kernel task without a whole boot, for the benchmarks that time it: the runtime
// as start-up leaves it, the SD host and the calendar set, and a "power" record standing in for the power
// service (which is not part of these runs; so a program that boots the image must not link this).

#include <functional>

#include "applications/services/storage/storage.h"
#include "lib/runtime/pubsub/pubsub.h"
#include "tests/support/virtual_board.h"

struct Power {
    MavoPubSub* event_pubsub;
};

// prepare runs before the service starts (e.g. to format the card); false makes the start fail with nullptr.
Storage* bench_start_storage(vtest::VirtualBoard& board, Power& power,
                             const std::function<bool()>& prepare = {});
