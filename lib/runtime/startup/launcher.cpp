// The version banner and the service launcher, on the Init thread.
#include "lib/runtime/check/check.h"
#include "lib/runtime/log/log.h"
#include "lib/runtime/startup/startup.h"
#include "lib/runtime/thread/thread.h"
#include "targets/board/nvm/nvm.h"

#define TAG "Vantrel"
#define STARTUP_TAG "SvcStartup"

namespace {

// The row's flags are not looked at here. The app id is set between allocation and start, so the
// service has it from its first instruction.
void run_service(const VantrelInternalApplication* row) {
    mavo_log_print_format(MavoLogLevelDebug, STARTUP_TAG, "Starting service %s", row->name);
    // Service threads are never joined or freed, so the object is not kept.
    MavoThread* thread = mavo_thread_alloc_service(row->name, (uint32_t)row->stack_size, row->app, NULL);
    mavo_thread_set_appid(thread, row->appid);
    mavo_thread_start(thread);
}

void run_all_services(void) {
    mavo_log_print_format(MavoLogLevelInfo, STARTUP_TAG, "Starting %d services", (int)VANTREL_SERVICES_COUNT);
    for (size_t i = 0; i < VANTREL_SERVICES_COUNT; i++) {
        run_service(&VANTREL_SERVICES[i]);
    }
}

// The context is a row of the constant hook table, so it outlives the launcher's loop. Returning
// ends the thread, which leads to the state callback below.
int32_t startup_hook_thread_callback(void* context) {
    const VantrelInternalOnStartHook* row = (const VantrelInternalOnStartHook*)context;
    row->callback();
    return 0;
}

// Runs on the reaper once the hook thread has ended.
void startup_hook_thread_state_callback(MavoThread* thread, MavoThreadState state, void* context) {
    mavo_assert(thread);
    if (state == MavoThreadStateStopped) {
        mavo_thread_free(thread);
    }
}

// Gives the hook a thread and stack of its own and does not wait for it, so hooks may overlap each
// other and the services. The state callback is installed before the start so that even a hook
// that ends at once is freed.
void run_startup_hook(const VantrelInternalOnStartHook* row) {
    MavoThread* thread = mavo_thread_alloc_ex("Hook thread", (uint32_t)row->stack_size,
                                              startup_hook_thread_callback, (void*)row);
    mavo_thread_set_state_callback(thread, startup_hook_thread_state_callback);
    mavo_thread_start(thread);
}

void run_all_startup_hooks(void) {
    mavo_log_print_format(MavoLogLevelInfo, STARTUP_TAG, "Running %d startup hooks",
                          (int)VANTREL_ON_SYSTEM_START_COUNT);
    for (size_t i = 0; i < VANTREL_ON_SYSTEM_START_COUNT; i++) {
        run_startup_hook(&VANTREL_ON_SYSTEM_START[i]);
    }
}

} // namespace

// target is only a label for the log. A NULL version logs a single line and skips the version
// getters.
void vantrel_print_version(const char* target, const Version* version) {
    if (version == NULL) {
        mavo_log_print_format(MavoLogLevelInfo, TAG, "No build info for %s", target);
        return;
    }
    mavo_log_print_format(
        MavoLogLevelInfo, TAG,
        "\r\n\t%s version:\t%s\r\n\tBuild date:\t\t%s\r\n\tGit Commit:\t\t%s (%s)%s\r\n\tGit "
        "Branch:\t\t%s",
        target, version_get_version(version), version_get_builddate(version), version_get_githash(version),
        version_get_gitbranchnum(version), version_get_dirty_flag(version) ? " (dirty)" : "",
        version_get_gitbranch(version));
}

// Services are started before hooks, but nothing here waits for a service to become ready; a hook
// that needs one has to wait for it itself, for example by opening its record.
void vantrel_init_services(void) {
    run_all_services();
    run_all_startup_hooks();
}

// Returns to init_task once the threads are started, so "Startup complete" does not mean that the
// services have finished their own setup.
void vantrel_init(void) {
    vantrel_print_version("Firmware", version_get());
    mavo_log_print_format(MavoLogLevelInfo, TAG, "Boot mode %d", (int)mavo_hal_nvm_get_boot_mode());
    vantrel_init_services();
    mavo_log_print_format(MavoLogLevelInfo, TAG, "Startup complete");
}
