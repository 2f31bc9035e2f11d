/*
 * Puts an update package on the simulated card and runs the real worker thread over it, collecting
 * what it reports. Staging writes the files, the manifest and then the pointer file that leads the
 * worker to the manifest. The run registers a callback that appends to the fixture's report list,
 * and the two query functions read that list afterwards. Staging has to come before the run, and
 * each run starts with an empty list.
 */
#include "tests/applications/system/updater/update_executor/worker/update_worker_fixture.h"

#include "applications/system/updater/update_executor/worker/update_executor_task_internal.h"
#include "lib/runtime/thread/kernel_services.h"
#include "lib/runtime/version/version.h"
#include "tools/vantrel_pack/package_json.h"

namespace updater_test {
namespace {

void record_report(const char* status, UpdateExecutorTaskStage stage, uint8_t progress, void* context) {
    auto* test = static_cast<std::pair<std::vector<Report>*, UpdateExecutorTask*>*>(context);
    // The callback's own number is the overall percentage; the progress within the stage has to be
    // read from the task.
    test->first->push_back(
        {status, stage, update_executor_task_get_state(test->second)->stage_progress, progress});
}

} // namespace

void UpdateWorkerTest::stage_package(const Package& package) {
    vpack::UpdateManifestFields fields;
    fields.target = version_get()->target; // OTP block 1 is empty: the image's own target
    fields.stage = "stage.bin";
    fields.stage_crc32 = package.stage_crc.value_or(crc32_of(package.stage));
    put(package.folder + "/stage.bin", package.stage);
    if (!package.dfu.empty()) {
        fields.dfu = package.dfu_name;
        put(package.folder + "/" + package.dfu_name, package.dfu);
    }
    if (!package.resources.empty()) {
        fields.resources = package.resources_name;
        put(package.folder + "/" + package.resources_name, package.resources);
    }
    // Tests whether the optional is set, not whether it has bytes, so an empty image still gets a
    // file and a manifest entry.
    if (package.radio_stack) {
        fields.sil_radio_fw = "radio.rps";
        put(package.folder + "/radio.rps", *package.radio_stack);
    }
    if (package.firmware_917) {
        fields.sil_fw = "wifi.rps";
        put(package.folder + "/wifi.rps", *package.firmware_917);
    }
    put(package.folder + "/update.json", vpack::update_manifest_json(fields));
    put("/ext/.sys_update.txt", package.folder + "/update.json");
}

vstm32::RunResult UpdateWorkerTest::run_worker() {
    reports.clear();
    worker_result = 1;
    return run([&] {
        UpdateExecutorTask* task = update_executor_task_alloc();
        // Lives on this stack while the worker uses it, which the join below makes sound. Its type
        // must match the cast in record_report.
        std::pair<std::vector<Report>*, UpdateExecutorTask*> context{&reports, task};
        update_executor_task_set_progress_callback(task, record_report, &context);
        update_executor_task_start(task);
        mavo_thread_join(task->thread);
        worker_result = mavo_thread_get_return_code(task->thread);
        if (worker_result == 0) {
            // The thread's end restarts the device, which ends the run.
            mavo_delay_ms(60000);
        }
        update_executor_task_free(task);
    });
}

// Merges only adjacent repeats: stages 1, 1, 3, 3 become 1, 3, while a stage entered again later
// would appear twice.
std::vector<UpdateExecutorTaskStage> UpdateWorkerTest::stages() const {
    Stages seen;
    for (const Report& report : reports)
        if (seen.empty() || seen.back() != report.stage)
            seen.push_back(report.stage);
    return seen;
}

std::vector<int> UpdateWorkerTest::progress_of(UpdateExecutorTaskStage stage) const {
    std::vector<int> values;
    for (const Report& report : reports)
        if (report.stage == stage)
            values.push_back(report.stage_progress);
    return values;
}

} // namespace updater_test
