// The storage service thread: start-up (power events, backends, card, mounts and the backup partition check),
// then one request after another for as long as it serves.
#include <stdlib.h>

#include "applications/services/storage/storage.h"
#include "applications/services/storage/storage_message.h"
#include "applications/services/storage/storage_power.h"
#include "applications/services/storage/storage_processing.h"
#include "applications/services/storage/storages/storage_ext.h"
#include "lib/runtime/check/check.h"
#include "lib/runtime/log/log.h"
#include "lib/runtime/record/record.h"

// Builds the service's state, tries to mount the card, publishes the storage record and then
// serves its queue without end. The backup volume is mounted and checked first, and the external
// one is tried only if that succeeds. A mount failure is logged and does not stop the service, so
// requests are still taken and answered with an error for the storage concerned.
#define TAG "Storage"

namespace {

const size_t STORAGE_PATH_RESERVE = 256;
// A backup partition above 513 MiB comes from an older card layout.
const uint64_t STORAGE_BACKUP_SIZE_MAX = 537919487ull;

void storage_power_event_callback(const void* message, void* context) {
    const PowerEvent* event = (const PowerEvent*)message;
    // Other power events are ignored.
    if (event->type == PowerEventShutdown) {
        storage_common_shutdown((Storage*)context);
    }
}

void storage_subscribe_power_events(Storage* app) {
    Power* power = (Power*)mavo_record_open(RECORD_POWER);
    mavo_pubsub_subscribe(power_get_pubsub(power), storage_power_event_callback, app);
    // Just the record is closed; the subscription stays, with app as its context, so app must live
    // as long as the service.
    mavo_record_close(RECORD_POWER);
}

// The backup partition must answer its size and be no bigger than the layout makes it; then it turns
// read-only. On any failure it is unmounted again.
bool storage_check_backup(Storage* app) {
    StorageData* backup = &app->storage[ST_BKP];
    uint64_t total = 0;
    uint64_t free_space = 0;
    bool read_only = false;
    // The handler is called directly because this runs before the message loop starts: a queued
    // request would wait for an answer that this same thread has to give.
    SADataCFSInfo info = {"/bkp", &total, &free_space, &read_only, mavo_thread_get_current_id()};
    FS_Error error = storage_process_common_fs_info(app, &info);
    // storage_process_message normally empties the shared strings after a request; a direct call
    // has to do it itself.
    mavo_string_left(app->path_aliased, 0);
    mavo_string_left(app->path_storage, 0);
    if (error != FSE_OK) {
        // The status text is logged before the unmount, so it shows the state in which the check
        // failed.
        mavo_log_print_format(MavoLogLevelError, TAG, "Backup check failed: %s",
                              storage_data_status_text(backup));
        storage_ext_unmount(backup);
        return false;
    }
    // The limit is 513 * 1048576 - 1 bytes, so a partition of exactly 513 MiB is already refused.
    // The shift by 20 in the log gives whole MiB: 1073741824 bytes print as 1024.
    if (total > STORAGE_BACKUP_SIZE_MAX) {
        mavo_log_print_format(MavoLogLevelError, TAG,
                              "Backup partition is too big, probably old partition table, size: %lluMiB",
                              (unsigned long long)(total >> 20));
        storage_ext_unmount(backup);
        return false;
    }
    storage_set_read_only(backup, true);
    return true;
}

void storage_mount_card(Storage* app) {
    StorageData* backup = &app->storage[ST_BKP];
    StorageData* external = &app->storage[ST_EXT];
    FS_Error error = storage_ext_init_bsp();
    if (error != FSE_OK) {
        mavo_log_print_format(MavoLogLevelError, TAG, "Storage bsp init failed: %d", (int)error);
        return;
    }
    if (storage_ext_mount(backup) != FSE_OK) {
        mavo_log_print_format(MavoLogLevelError, TAG, "Backup mount failed: %s",
                              storage_data_status_text(backup));
        return;
    }
    if (!storage_check_backup(app)) {
        return;
    }
    if (storage_ext_mount(external) != FSE_OK) {
        mavo_log_print_format(MavoLogLevelError, TAG, "External mount failed: %s",
                              storage_data_status_text(external));
    }
}

Storage* storage_app_alloc(void) {
    Storage* app = (Storage*)malloc(sizeof(Storage));
    app->message_queue = mavo_message_queue_alloc(STORAGE_MESSAGE_QUEUE_LENGTH, sizeof(StorageMessage));
    app->shutdown_gate = mavo_event_flag_alloc();
    // The gate is opened before the loop first waits on it; otherwise the service would never take
    // a message.
    mavo_event_flag_set(app->shutdown_gate, STORAGE_SHUTDOWN_GATE_SERVING);
    app->pubsub = mavo_pubsub_alloc();
    app->path_aliased = mavo_string_alloc();
    app->path_storage = mavo_string_alloc();

    storage_subscribe_power_events(app);

    mavo_string_reserve(app->path_aliased, STORAGE_PATH_RESERVE);
    mavo_string_reserve(app->path_storage, STORAGE_PATH_RESERVE);

    for (uint32_t type = 0; type < ST_MAX; type++) {
        storage_data_init(&app->storage[type]);
        storage_data_timestamp(&app->storage[type]);
    }
    // The order gives "/bkp" the volume "0:" and "/ext" the volume "1:".
    storage_ext_init(&app->storage[ST_BKP], 0);
    storage_ext_init(&app->storage[ST_EXT], 1);
    // Both storages start writable; storage_check_backup makes the backup read-only once it has
    // passed.
    storage_set_read_only(&app->storage[ST_BKP], false);
    storage_set_read_only(&app->storage[ST_EXT], false);

    storage_mount_card(app);
    storage_posix_init(app);
    return app;
}

} // namespace

int32_t storage_srv(void* context) {
    Storage* app = storage_app_alloc();
    // The record appears after the mounts have been tried, so a client that gets it finds the
    // start-up finished.
    mavo_record_create(RECORD_STORAGE, app);
    for (;;) {
        // MavoFlagNoClear leaves the gate open for the next round. Once the flag is cleared, the
        // loop stops here and takes nothing more from the queue.
        mavo_event_flag_wait(app->shutdown_gate, STORAGE_SHUTDOWN_GATE_SERVING,
                             MavoFlagWaitAll | MavoFlagNoClear, MavoWaitForever);
        StorageMessage message;
        mavo_check(mavo_message_queue_get(app->message_queue, &message, MavoWaitForever) == MavoStatusOk);
        storage_process_message(app, &message);
    }
}

MavoPubSub* storage_get_pubsub(Storage* storage) {
    mavo_check(storage);
    return storage->pubsub;
}
