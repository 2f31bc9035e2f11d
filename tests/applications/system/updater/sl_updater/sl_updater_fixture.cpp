/*
 * Runs a test body on a worker thread of the virtual board and reads times and counts out of the
 * log.
 */
#include "tests/applications/system/updater/sl_updater/sl_updater_fixture.h"

#include "lib/runtime/thread/thread.h"
#include "targets/board/serial/serial_control.h"
#include "tests/lib/runtime/thread/thread_test_support.h"

namespace sl_updater_test {

SlUpdaterTest::SlUpdaterTest() {
    // Shorter than the device's, to keep the tests quick; well inside every install time-out.
    board.coprocessor().options.install_time = kInstallTime;
}

void SlUpdaterTest::run_on_worker(const std::function<void()>& body, double seconds) {
    auto result = run(
        [&] {
            // The serial control service has to be up before the worker starts, since the body may
            // use it at once.
            mavo_hal_serial_control_init();
            thread_test::FunctionThread worker(
                "UpdateWorker",
                [&] {
                    body();
                    return 0;
                },
                5120);
            mavo_thread_start(worker.get());
            // The join keeps the captured body alive until the worker is done with it, and must
            // come before the free.
            mavo_thread_join(worker.get());
            mavo_thread_free(worker.get());
        },
        seconds);
    ASSERT_EQ(result.end, vstm32::RunEnd::Finished) << result.detail << "\n" << log;
}

std::optional<uint64_t> SlUpdaterTest::log_time(const std::string& text, size_t from) const {
    size_t at = log.find(text, from);
    if (at == std::string::npos)
        return std::nullopt;
    size_t line = log.rfind('\n', at);
    line = line == std::string::npos ? 0 : line + 1;
    // The tick stands at the start of the line, and stoull stops at the first character that is
    // not a digit.
    return std::stoull(log.substr(line, at - line));
}

size_t SlUpdaterTest::count(const std::string& text) const {
    size_t n = 0;
    for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1))
        ++n;
    return n;
}

} // namespace sl_updater_test
