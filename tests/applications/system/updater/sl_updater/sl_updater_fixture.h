#pragma once
// The co-processor update on the virtual board: the card with the image files, the storage service, the
// serial control service, and the board's co-processor model on USART2 and its reset lines. Code under test
// runs on a runtime thread of the worker's stack size, as the update worker runs it.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/devices/coprocessor/coprocessor.h"
#include "tests/applications/system/updater/support/updater_board.h"

namespace sl_updater_test {

struct Progress {
    int phase;
    int percent;
};

class SlUpdaterTest : public updater_test::UpdaterBoardTest {
  protected:
    static constexpr vstm32::Picoseconds kInstallTime = 1500 * vstm32::kPicosPerMilli;
    SlUpdaterTest();

    // Runs body on the "UpdateWorker" thread with the serial control service up; the run must finish.
    void run_on_worker(const std::function<void()>& body, double seconds = 600);

    vdev::Coprocessor& coprocessor() { return board.coprocessor(); }
    // The millisecond tick of the first log line from `from` on that contains text; nullopt if none.
    std::optional<uint64_t> log_time(const std::string& text, size_t from = 0) const;
    size_t count(const std::string& text) const;
};

} // namespace sl_updater_test
