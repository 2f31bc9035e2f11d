// The serial control service: one thread that hands out port handles and keeps the log on its port while
// nobody else holds that port. Callers send a message and wait for the service to set bit 0 of its lock.
#include "targets/board/serial/serial_control.h"

#include <stdlib.h>

#include "lib/runtime/check/check.h"
#include "lib/runtime/log/log.h"
#include "lib/runtime/sync/sync.h"
#include "lib/runtime/thread/thread.h"
#include "targets/board/serial/serial_internal.h"

namespace {

// With eight messages queued, the next caller blocks in the put until the service takes one out.
constexpr uint32_t kSerialControlQueueLength = 8;
constexpr uint32_t kSerialControlStackSize = 768;
constexpr uint32_t kSerialControlAnswered = 1u << 0;
constexpr uint32_t kSerialLogMinBaudRate = 9600;
constexpr uint32_t kSerialLogMaxBaudRate = 4000000;

// The values index serial_control_handlers, so the order here and in that table must agree; the
// count sizes the table and bounds the type check in the service thread.
typedef enum {
    MavoHalSerialControlMessageTypeStop = 0,
    MavoHalSerialControlMessageTypeAcquire = 1,
    MavoHalSerialControlMessageTypeRelease = 2,
    MavoHalSerialControlMessageTypeIsInUse = 3,
    MavoHalSerialControlMessageTypeLogging = 4,
    MavoHalSerialControlMessageTypeCount,
} MavoHalSerialControlMessageType;

// Four words: 16 bytes on the device. Input and output are records on the waiting caller's stack.
typedef struct {
    MavoHalSerialControlMessageType type;
    MavoEventFlag* api_lock; // the MavoApiLock of the caller, or NULL
    // For Acquire and IsInUse a pointer to the port id, for Release the handle itself, for Logging
    // a MavoHalSerialControlLoggingInput, for Stop NULL.
    const void* input;
    void* output;
} MavoHalSerialControlMessage;
static_assert(sizeof(MavoHalSerialControlMessage) == 4 * sizeof(void*), "one word per field");

typedef struct {
    MavoHalSerialId id;
    uint32_t baud_rate;
} MavoHalSerialControlLoggingInput;

typedef struct {
    MavoMessageQueue* queue;
    MavoThread* thread;
    MavoHalSerialHandle handles[MavoHalSerialIdMax];
    // The port the log should be on, or MavoHalSerialIdMax for none. It stays set while a user
    // holds that port, so the release knows that the log has to return.
    MavoHalSerialId log_config_serial_id;
    uint32_t log_config_serial_baud_rate;
    MavoHalSerialHandle* log_serial_handle; // the port the log goes to now, or NULL
    MavoLogHandler log_handler;
    bool stopped;
} MavoHalSerialControl;

MavoHalSerialControl* serial_control;

// context is the handle stored with the log handler. The send has no time limit, so the code that
// runs the handler waits until the transmitter has taken the bytes.
void serial_control_log_tx(const uint8_t* data, size_t size, void* context) {
    if (size > 0) {
        mavo_hal_serial_tx((MavoHalSerialHandle*)context, data, size, MavoWaitForever);
    }
}

// Moves the log from the port it is on (if any) to handle (if any).
void serial_control_log_attach(MavoHalSerialHandle* handle) {
    MavoHalSerialControl* control = serial_control;
    if (control->log_serial_handle) {
        // The handler goes first, so that no new log output reaches the port while it is drained
        // and shut down.
        mavo_log_remove_handler(control->log_handler);
        // The end of the log still in the transmit FIFO would be lost with the port.
        serial_port_drain(control->log_serial_handle);
        mavo_hal_serial_deinit(control->log_serial_handle);
        control->log_serial_handle = NULL;
    }
    if (handle) {
        // The port must be up before its handler is added, because the handler transmits on it
        // without any check of its own.
        mavo_hal_serial_init(handle, control->log_config_serial_baud_rate);
        control->log_handler = MavoLogHandler{serial_control_log_tx, handle};
        mavo_log_add_handler(control->log_handler);
        control->log_serial_handle = handle;
    }
}

bool serial_control_handle_stop(MavoHalSerialControlMessage* message) {
    return false;
}

// A port in use is answered with NULL at once, without waiting for its release. Messages are
// handled one at a time on the service thread, so two callers racing for a port cannot both get
// it.
bool serial_control_handle_acquire(MavoHalSerialControlMessage* message) {
    MavoHalSerialControl* control = serial_control;
    MavoHalSerialHandle* handle = &control->handles[*(const MavoHalSerialId*)message->input];
    MavoHalSerialHandle** output = (MavoHalSerialHandle**)message->output;
    if (handle->in_use) {
        *output = NULL;
        return true;
    }
    // The new user must find the port uninitialised, so the log leaves it before the handle is
    // given out.
    if (handle->id == control->log_config_serial_id) {
        serial_control_log_attach(NULL);
    }
    handle->in_use = true;
    *output = handle;
    return true;
}

bool serial_control_handle_release(MavoHalSerialControlMessage* message) {
    MavoHalSerialControl* control = serial_control;
    MavoHalSerialHandle* handle = (MavoHalSerialHandle*)message->input;
    mavo_hal_serial_deinit(handle);
    handle->in_use = false;
    // The test uses the configured port, as log_serial_handle is NULL while a user holds the log's
    // port. With the log set to USART6 at 230400, releasing USART6 initialises it again at 230400;
    // if the setting moved to USART1 meanwhile, releasing USART6 leaves the log alone.
    if (handle->id == control->log_config_serial_id) {
        serial_control_log_attach(handle);
    }
    return true;
}

// The log does not set in_use, so a port that carries only the log is reported as free and can be
// acquired.
bool serial_control_handle_is_in_use(MavoHalSerialControlMessage* message) {
    MavoHalSerialId id = *(const MavoHalSerialId*)message->input;
    *(bool*)message->output = serial_control->handles[id].in_use;
    return true;
}

bool serial_control_handle_logging(MavoHalSerialControlMessage* message) {
    MavoHalSerialControl* control = serial_control;
    const MavoHalSerialControlLoggingInput* input = (const MavoHalSerialControlLoggingInput*)message->input;
    // Stored even when the port is taken; the log then starts there, at this rate, once the port
    // is released.
    control->log_config_serial_id = input->id;
    control->log_config_serial_baud_rate = input->baud_rate;
    // The range test must come first, since MavoHalSerialIdMax would index one past the end of
    // handles. A port that already carries the log passes too: it is drained, deinitialised and
    // initialised again at the new rate.
    if (input->id < MavoHalSerialIdMax && !control->handles[input->id].in_use) {
        serial_control_log_attach(&control->handles[input->id]);
    } else {
        serial_control_log_attach(NULL);
    }
    return true;
}

// Whether to keep serving, by message type.
typedef bool (*SerialControlHandler)(MavoHalSerialControlMessage* message);
const SerialControlHandler serial_control_handlers[MavoHalSerialControlMessageTypeCount] = {
    serial_control_handle_stop,      serial_control_handle_acquire, serial_control_handle_release,
    serial_control_handle_is_in_use, serial_control_handle_logging,
};

int32_t serial_control_thread(void* context) {
    MavoHalSerialControl* control = (MavoHalSerialControl*)context;
    bool serving = true;
    // After Stop the messages already queued are still answered.
    while (serving || mavo_message_queue_get_count(control->queue) > 0) {
        MavoHalSerialControlMessage message;
        mavo_check(mavo_message_queue_get(control->queue, &message, MavoWaitForever) == MavoStatusOk);
        mavo_check((uint32_t)message.type < MavoHalSerialControlMessageTypeCount);
        if (!serial_control_handlers[message.type](&message)) {
            serving = false;
        }
        // This comes after the handler because the caller returns once the bit is set, and the
        // records behind input and output go with its stack frame.
        if (message.api_lock) {
            mavo_event_flag_set(message.api_lock, kSerialControlAnswered);
        }
    }
    return 0;
}

// The unlimited wait is what lets input and output point to the caller's locals. Calling this from
// the service thread would block for good, as that thread alone gives the answer.
void serial_control_call(MavoHalSerialControlMessageType type, const void* input, void* output) {
    MavoHalSerialControl* control = serial_control;
    mavo_check(control);
    mavo_check(!control->stopped);
    // Each call has an event flag of its own, so the answers to concurrent callers cannot be mixed
    // up.
    MavoHalSerialControlMessage message = {type, mavo_event_flag_alloc(), input, output};
    mavo_check(mavo_message_queue_put(control->queue, &message, MavoWaitForever) == MavoStatusOk);
    mavo_event_flag_wait(message.api_lock, kSerialControlAnswered, MavoFlagWaitAny, MavoWaitForever);
    mavo_event_flag_free(message.api_lock);
}

} // namespace

void mavo_hal_serial_control_init(void) {
    // A deinit leaves the pointer set, so starting the service again after it is fatal too.
    mavo_check(serial_control == NULL);
    MavoHalSerialControl* control = (MavoHalSerialControl*)malloc(sizeof(MavoHalSerialControl));
    for (uint32_t id = 0; id < MavoHalSerialIdMax; id++) {
        control->handles[id].id = (MavoHalSerialId)id;
    }
    control->log_config_serial_id = MavoHalSerialIdMax;
    control->queue = mavo_message_queue_alloc(kSerialControlQueueLength, sizeof(MavoHalSerialControlMessage));
    control->thread =
        mavo_thread_alloc_ex("SerialControlDriver", kSerialControlStackSize, serial_control_thread, control);
    mavo_thread_set_priority(control->thread, MavoThreadPriorityHighest);
    // Set before the thread starts, because the handlers reach their state through this global,
    // and before the logging call below, which returns without effect while it is NULL.
    serial_control = control;
    mavo_thread_start(control->thread);
    mavo_hal_serial_control_set_logging_config(MavoHalSerialIdUsart6, 230400);
}

void mavo_hal_serial_control_deinit(void) {
    serial_control_call(MavoHalSerialControlMessageTypeStop, NULL, NULL);
    // Set only after the answer, because serial_control_call refuses to send once it is true; a
    // second deinit is fatal for the same reason.
    serial_control->stopped = true;
}

MavoHalSerialHandle* mavo_hal_serial_control_acquire(MavoHalSerialId id) {
    mavo_check(id < MavoHalSerialIdMax);
    MavoHalSerialHandle* handle = NULL;
    serial_control_call(MavoHalSerialControlMessageTypeAcquire, &id, &handle);
    return handle;
}

void mavo_hal_serial_control_release(MavoHalSerialHandle* handle) {
    mavo_check(handle);
    mavo_check(handle->in_use);
    serial_control_call(MavoHalSerialControlMessageTypeRelease, handle, NULL);
}

bool mavo_hal_serial_control_is_in_use(MavoHalSerialId id) {
    mavo_check(id < MavoHalSerialIdMax);
    bool in_use = false;
    serial_control_call(MavoHalSerialControlMessageTypeIsInUse, &id, &in_use);
    return in_use;
}

void mavo_hal_serial_control_set_logging_config(MavoHalSerialId id, uint32_t baud_rate) {
    // The maximum itself is allowed and means no log port, but the rate must be within range even
    // then.
    mavo_check(id <= MavoHalSerialIdMax);
    // Every port supports every rate of this range.
    mavo_check(baud_rate >= kSerialLogMinBaudRate && baud_rate <= kSerialLogMaxBaudRate);
    if (!serial_control) {
        return;
    }
    MavoHalSerialControlLoggingInput input = {id, baud_rate};
    serial_control_call(MavoHalSerialControlMessageTypeLogging, &input, NULL);
}
