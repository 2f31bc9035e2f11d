#pragma once
// A package on the card and the worker run over it as the executor service starts it, with every progress
// report recorded.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "applications/system/updater/update_executor/worker/update_executor_task.h"
#include "tests/applications/system/updater/support/updater_board.h"

namespace updater_test {

using Stages = std::vector<UpdateExecutorTaskStage>;

struct Report {
    std::string status;
    UpdateExecutorTaskStage stage;
    int stage_progress;
    int overall;
};

// What a package holds; an empty part is left out of the manifest.
struct Package {
    std::string folder = "/ext/update/f1";
    std::vector<uint8_t> stage = pattern(3000, 1);
    std::vector<uint8_t> dfu;
    std::vector<uint8_t> resources;
    // The co-processor's images are named in the manifest whenever they are set, even empty.
    std::optional<std::vector<uint8_t>> radio_stack;
    std::optional<std::vector<uint8_t>> firmware_917;
    std::optional<uint32_t> stage_crc; // the stage file's own CRC when unset
    std::string dfu_name = "firmware.dfu";
    std::string resources_name = "resources.tar";
};

class UpdateWorkerTest : public UpdaterBoardTest {
  protected:
    // Writes the package's files, its manifest and the pointer file to the card.
    void stage_package(const Package& package);
    // Runs the worker to its end: a failure ends the run when the worker returns, a success with the reset.
    vstm32::RunResult run_worker();

    // The stages reported, in order, each once however often it was reported.
    std::vector<UpdateExecutorTaskStage> stages() const;
    // The stage progress values reported within a stage (stage and progress reports alike).
    std::vector<int> progress_of(UpdateExecutorTaskStage stage) const;

    std::vector<Report> reports;
    int32_t worker_result = 1; // 1: the worker did not return
};

} // namespace updater_test
