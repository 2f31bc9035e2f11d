// The driver's life, one attempt, and the paths of its bytes: serial interrupt to stream buffer to received
// text, image file to Kermit to serial port.
#include <stdlib.h>
#include <string.h>

#include "applications/system/updater/sl_updater/sl_updater_internal.h"
#include "lib/runtime/check/check.h"
#include "lib/runtime/common/status.h"
#include "lib/runtime/log/log.h"
#include "lib/runtime/record/record.h"
#include "targets/board/power_917/power_917.h"
#include "targets/board/serial/serial_control.h"

// The byte count alone cannot tell the end of the file from a failure, so the file's error
// decides: 0 means the end, a short count is a valid last block, -1 is an error.
static int32_t sl_updater_read_image(SlUpdater* sl, uint8_t* buffer, size_t length) {
    size_t read = storage_file_read(sl->firmware_file, buffer, length);
    return storage_file_get_error(sl->firmware_file) == FSE_OK ? (int32_t)read : -1;
}

// While a packet goes out: the block the engine will ask for when it is acknowledged.
static void sl_updater_read_ahead(SlUpdater* sl) {
    // The length is 0 until the engine has read once, and again after the end or an error. A block
    // still held must stay: if a packet is sent again before the next read, reading here would
    // overwrite that block and leave a hole in the image.
    if (sl->read_ahead_length == 0 || sl->read_ahead_held) {
        return;
    }
    // The buffer only grows and is kept between runs until sl_updater_free. Its old content has
    // been handed over by now, so it is replaced rather than resized.
    if (sl->read_ahead_capacity < sl->read_ahead_length) {
        free(sl->read_ahead);
        sl->read_ahead = (uint8_t*)malloc(sl->read_ahead_length);
        sl->read_ahead_capacity = sl->read_ahead_length;
    }
    // The result is stored, not acted on: an end or error met here reaches the engine with its
    // next read, in the right order.
    sl->read_ahead_result = sl_updater_read_image(sl, sl->read_ahead, sl->read_ahead_length);
    sl->read_ahead_held = true;
}

// The engine reads the same length every time; the block read ahead for it answers the next read.
static int32_t kermit_src_file_read(void* context, uint8_t* buffer, size_t length) {
    SlUpdater* sl = (SlUpdater*)context;
    int32_t read;
    if (sl->read_ahead_held) {
        // The held block was read for read_ahead_length bytes; a smaller destination would be
        // overrun by the copy below.
        mavo_check(length >= sl->read_ahead_length);
        sl->read_ahead_held = false;
        read = sl->read_ahead_result;
        if (read > 0) {
            memcpy(buffer, sl->read_ahead, (size_t)read);
        }
    } else {
        // Taken by the first read of an attempt, when nothing has been read ahead yet.
        read = sl_updater_read_image(sl, buffer, length);
    }
    // At the end of the file, or after an error, there is nothing more to read ahead.
    sl->read_ahead_length = read > 0 ? length : 0;
    if (read < 0) {
        return -1;
    }
    if (sl->progress_callback && read > 0) {
        // Nothing is held at this point, so the file position is exactly the end of the block
        // being handed over.
        uint64_t position = storage_file_tell(sl->firmware_file);
        uint64_t size = storage_file_size(sl->firmware_file);
        // The added 1 keeps the percentage below 100 while uploading: with a size of 1000,
        // position 500 gives 50000 / 1001 = 49 and position 1000 gives 99.
        sl->progress_callback(SlUpdaterProgressPhaseUploading, (uint8_t)(position * 100u / (size + 1u)),
                              sl->progress_callback_context);
    }
    return (int32_t)read;
}

static int32_t kermit_comms_send(void* context, const uint8_t* data, size_t length) {
    SlUpdater* sl = (SlUpdater*)context;
    mavo_log_print_format(MavoLogLevelTrace, SL_UPDATER_TAG, "Sending %d bytes", (int)length);
    // The file read is placed between start and wait so that it overlaps the transmission. The
    // wait must come before the return, since data belongs to the caller and is in use until the
    // port has finished.
    mavo_hal_serial_tx_start(sl->serial_handle, data, length);
    sl_updater_read_ahead(sl);
    mavo_hal_serial_tx_wait(sl->serial_handle);
    return (int32_t)length;
}

static const KermitIo sl_updater_kermit_io = {kermit_src_file_read, kermit_comms_send};

// In the port's interrupt: only moves bytes on.
static void sl_updater_serial_irq_callback(MavoHalSerialHandle* handle, MavoHalSerialRxEvent event,
                                           void* context) {
    SlUpdater* sl = (SlUpdater*)context;
    mavo_check(handle == sl->serial_handle);
    if (!(event & MavoHalSerialRxEventData)) {
        return;
    }
    // Empties the port completely on each call. The send has a zero timeout because an interrupt
    // must not block, and a full buffer is fatal instead of dropping a byte, so the event loop has
    // to keep up with the 512 bytes it holds.
    while (mavo_hal_serial_rx_available(handle)) {
        uint8_t byte = mavo_hal_serial_rx(handle);
        mavo_check(mavo_stream_buffer_send(sl->rx_buffer, &byte, 1, 0) == 1);
    }
}

static void sl_updater_rx_buffer_callback(MavoEventLoopObject* object, void* context) {
    SlUpdater* sl = (SlUpdater*)context;
    // Any received byte counts as a sign of life, whether or not it belongs to an expected prompt.
    mavo_event_loop_timer_restart(sl->idle_timer);
    uint8_t chunk[64];
    size_t count;
    // The buffer is drained before the dialogue runs, so one step sees all that has arrived: 150
    // bytes come out as 64, 64 and 22. The text is appended to what earlier calls left, which lets
    // a prompt split between chunks still match.
    while ((count = mavo_stream_buffer_receive(sl->rx_buffer, chunk, sizeof(chunk), 0)) > 0) {
        for (size_t i = 0; i < count; i++) {
            mavo_string_push_back(sl->rx_string, (char)chunk[i]);
        }
    }
    sl_updater_handle_rx(sl);
}

SlUpdater* sl_updater_alloc(void) {
    mavo_log_print_format(MavoLogLevelInfo, SL_UPDATER_TAG, "Starting");
    SlUpdater* sl = (SlUpdater*)malloc(sizeof(SlUpdater));
    sl->install_timeout_seconds = 1;
    sl->event_loop = mavo_event_loop_alloc();
    sl->rx_buffer = mavo_stream_buffer_alloc(SL_UPDATER_RX_BUFFER_SIZE, 1);
    sl->rx_string = mavo_string_alloc();
    sl->bootloader_version = mavo_string_alloc();
    sl->kermit = kermit_alloc(&sl_updater_kermit_io, sl);
    sl->read_ahead = NULL;
    sl->read_ahead_capacity = 0;
    sl->read_ahead_length = 0;
    sl->read_ahead_held = false;
    sl->storage = (Storage*)mavo_record_open(RECORD_STORAGE);
    sl->firmware_file = storage_file_alloc(sl->storage);
    sl->idle_timer = mavo_event_loop_timer_alloc(sl->event_loop, sl_update_idle_timer_callback,
                                                 MavoEventLoopTimerTypePeriodic, sl);
    mavo_event_loop_subscribe_stream_buffer(sl->event_loop, sl->rx_buffer, MavoEventLoopEventIn,
                                            sl_updater_rx_buffer_callback, sl);
    mavo_event_loop_tick_set(sl->event_loop, SL_UPDATER_TICK_MS, sl_updater_tick, sl);
    return sl;
}

void sl_updater_free(SlUpdater* sl) {
    mavo_check(sl);
    // The tick, the subscription and the timer are detached first, as they refer to the loop and
    // to objects freed below. The loop itself goes after them, and the file goes before the
    // storage record it came from.
    mavo_event_loop_tick_set(sl->event_loop, 0, NULL, NULL);
    mavo_event_loop_unsubscribe(sl->event_loop, (MavoEventLoopObject*)sl->rx_buffer);
    mavo_event_loop_timer_free(sl->idle_timer);
    storage_file_free(sl->firmware_file);
    mavo_record_close(RECORD_STORAGE);
    kermit_free(sl->kermit);
    free(sl->read_ahead);
    mavo_string_free(sl->bootloader_version);
    mavo_string_free(sl->rx_string);
    mavo_stream_buffer_free(sl->rx_buffer);
    mavo_event_loop_free(sl->event_loop);
    free(sl);
    mavo_log_print_format(MavoLogLevelInfo, SL_UPDATER_TAG, "Stopped");
}

// The callback is called on the thread that is inside sl_updater_run. NULL turns reports off; the
// places that call it test for that.
void sl_updater_set_progress_callback(SlUpdater* sl, SlUpdaterProgressCallback callback, void* context) {
    mavo_check(sl);
    sl->progress_callback = callback;
    sl->progress_callback_context = context;
}

SlUpdaterStatus sl_updater_run(SlUpdater* sl, const char* firmware_path, bool is_stack_image,
                               uint8_t install_timeout_seconds, uint8_t baud_throttle) {
    mavo_check(sl);
    mavo_check(firmware_path);
    // A held port means a run is in progress, so a run cannot be started from within another, for
    // example from the progress callback.
    mavo_check(sl->serial_handle == NULL);
    // The dialogue later indexes the speed table with this value without a test of its own.
    mavo_check(baud_throttle < SL_UPDATER_BAUDRATE_COUNT);
    sl->is_stack_image = is_stack_image;
    sl->install_timeout_seconds = install_timeout_seconds;
    // Opened before the co-processor is touched, so a missing image does not reset it.
    if (!storage_file_open(sl->firmware_file, firmware_path, FSAM_READ, FSOM_OPEN_EXISTING)) {
        mavo_log_print_format(MavoLogLevelError, SL_UPDATER_TAG, "Failed to open firmware file");
        return SlUpdaterStatusFileNotFound;
    }
    SlUpdaterStatus status = sl_update_inner_run(sl, Si917BootloaderModeDefault, baud_throttle);
    storage_file_close(sl->firmware_file);
    return status;
}

// Blocks in the event loop until the dialogue or the watchdog stops it. The result is then read
// from bootloader_state, so a timeout in the middle of the dialogue comes out as a failure without
// any error code being passed.
SlUpdaterStatus sl_update_inner_run(SlUpdater* sl, Si917BootloaderMode mode, uint8_t baud_throttle) {
    sl->baud_throttle = baud_throttle;
    kermit_reset_state(sl->kermit);
    // Nothing of an earlier attempt counts for this one.
    sl->read_ahead_length = 0;
    sl->read_ahead_held = false;
    mavo_string_reset(sl->rx_string);
    uint8_t stale[32];
    // Done before the port is acquired, so only leftovers are thrown away and no byte of the new
    // attempt.
    while (mavo_stream_buffer_receive(sl->rx_buffer, stale, sizeof(stale), 0) > 0) {
    }
    // Also restores the idle period, which the install wait of an earlier run may have replaced
    // with its own.
    mavo_event_loop_timer_start(sl->idle_timer, SL_UPDATER_IDLE_PERIOD_MS);
    sl->bootloader_mode = mode;
    sl->bootloader_state = Si917BootloaderStateInit;

    sl->serial_handle = mavo_hal_serial_control_acquire(MavoHalSerialIdUsart2);
    mavo_check(sl->serial_handle);
    mavo_hal_serial_init(sl->serial_handle, SL_UPDATER_START_BAUD_RATE);
    // The callback is in place before reception starts, and the state was set above, so the first
    // byte finds both ready.
    mavo_hal_serial_set_rx_callback(sl->serial_handle, sl_updater_serial_irq_callback, sl);
    mavo_hal_serial_async_rx_start(sl->serial_handle, false);

    mavo_hal_power_reset_917(true);
    sl_updater_send_char(sl, 0x00);
    mavo_event_loop_run(sl->event_loop);

    // Reached after success and failure alike, so the co-processor does not stay in its
    // bootloader.
    mavo_hal_power_reset_917(false);
    mavo_event_loop_timer_stop(sl->idle_timer);
    // Reception ends before the callback is removed and the port released, as the interrupt uses
    // the handle. Clearing the handle lets the next run pass its check.
    mavo_hal_serial_async_rx_stop(sl->serial_handle);
    mavo_hal_serial_set_rx_callback(sl->serial_handle, NULL, NULL);
    mavo_hal_serial_control_release(sl->serial_handle);
    sl->serial_handle = NULL;
    return sl->bootloader_state == Si917BootloaderStateInstallSuccess ? SlUpdaterStatusOk
                                                                      : SlUpdaterStatusFailure;
}
