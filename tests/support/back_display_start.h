#pragma once
// The back display service as start-up leaves it, for a test body on a kernel task: the runtime, the board
// layer and the service thread from its row of the service table, with its record open.

#include <string>

#include "applications/services/back_display/back_display.h"
#include "tests/support/virtual_board.h"

namespace vtest {

// Before the run: the chip as its first boot leaves it (the option-byte fix and its reset are done).
void skip_first_boot(VirtualBoard& board);
// First thing in the test body; the log goes to `log`.
BackDisplaySrv* start_back_display(std::string& log);

} // namespace vtest
