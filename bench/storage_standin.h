#pragma once
// The storage service up on a kernel task without a whole boot, for the benchmarks that time it: the runtime
// as start-up leaves it, the SD host and the calendar set, and the record "power" without its service.

#include <functional>

#include "applications/services/storage/storage.h"
#include "tests/support/virtual_board.h"

// prepare runs before the service starts (e.g. to format the card); false makes the start fail with nullptr.
Storage* bench_start_storage(vtest::VirtualBoard& board, const std::function<bool()>& prepare = {});
