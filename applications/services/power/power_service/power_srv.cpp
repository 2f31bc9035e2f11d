// The service thread: creation, start-up of the charger, the event loop with its message queue, the PD
// sink's queue, the charger interrupt and the one-second tick.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "applications/services/power/power_service/power_i.h"
#include "lib/runtime/check/check.h"
#include "lib/runtime/log/log.h"
#include "lib/runtime/record/record.h"
#include "targets/board/gpio/gpio.h"

#define TAG POWER_TAG

namespace {

constexpr uint32_t kTickMs = 1000;
constexpr uint32_t kInitialInputCurrentMa = 500;
constexpr uint32_t kInitialChargeCurrentMa = 1500;
constexpr uint32_t kChargeVoltageLimitMv = 4200;
// At this value power_limit_battery_charge() returns without touching the charger.
constexpr int32_t kNoChargeLimit = 100;

const MavoHalI2cBusHandle* const charger = &mavo_hal_i2c_handle_1;

// A bit position in the charger's 32-bit interrupt flags and the text logged when it is set.
struct FlagName {
    uint8_t bit;
    const char* name;
};

const FlagName FLAG_NAMES[] = {
    {0, "\tVbus present"},
    {1, "\tAC1 present"},
    {2, "\tAC2 present"},
    {3, "\tPower good"},
    {4, "\tPoor source"},
    {5, "\tWatchdog"},
    {6, "\tVindpm Votg"},
    {7, "\tIindpm Iotg"},
    {8, "\tBC1.2 done"},
    {9, "\tVbat present"},
    {10, "\tThermal regulation"},
    {12, "\tVbus status"},
    {14, "\tICO status"},
    {15, "\tCharge status"},
    {16, "\tTop off timer"},
    {17, "\tPre charge timer"},
    {18, "\tTrickle charge timer"},
    {19, "\tFast charge timer"},
    {20, "\tVsys min regulation"},
    {21, "\tADC done"},
    {22, "\tDP DM done"},
    {24, "\tThermal shutdown"},
    {25, "\tThermal warm"},
    {26, "\tThermal cool"},
    {27, "\tThermal cold"},
    {28, "\tVbat OTG low"},
};

// Bits without a table entry show up in the hexadecimal line alone.
void log_irq_flags(uint32_t flags) {
    mavo_log_print_format(MavoLogLevelDebug, TAG, "Charger Interrupt flags: %08lX", (unsigned long)flags);
    for (const FlagName& flag : FLAG_NAMES) {
        if (flags & (1u << flag.bit)) {
            mavo_log_print_format(MavoLogLevelDebug, TAG, "%s", flag.name);
        }
    }
}

// Messages carry addresses as 32-bit numbers; this turns one back into a pointer, and address()
// makes the number.
void* pointer(uint32_t address) {
    return (void*)(uintptr_t)address;
}

uint32_t address(const void* pointer) {
    uintptr_t value = (uintptr_t)pointer;
    // An address that needs more than 32 bits fails here instead of being cut short and written
    // through later.
    mavo_check(value <= UINT32_MAX);
    return (uint32_t)value;
}

// Runs in interrupt context, so it just releases the semaphore; the I2C traffic is left to
// power_on_interrupt() on the service thread.
void power_gpio_isr(void* context) {
    mavo_semaphore_release(((Power*)context)->gpio_semaphore);
}

// Called by the event loop once the semaphore has been released. Several interrupts before that
// count as one, since the semaphore holds a single token; what happened is read from the charger's
// flags, not from the number of edges.
void power_on_interrupt(MavoEventLoopObject* object, void* context) {
    Power* power = (Power*)context;
    // A zero timeout is enough because the loop calls this when a token is waiting. Taking it is
    // what ends the condition the loop watches.
    mavo_check(mavo_semaphore_acquire(power->gpio_semaphore, 0) == MavoStatusOk);
    mavo_hal_i2c_acquire(charger);
    uint32_t flags = 0;
    bq25798_get_charger_irq_flags(charger, &flags);
    log_irq_flags(flags);
    Bq25798ChargerStatus status = {};
    bq25798_get_charger_status(charger, &status);
    if (flags & BQ25798_FLAG_VBUS_PRESENT) {
        if (status.vbus_present) {
            // A source has just appeared: the stored limit is written again, which is 500 mA from
            // start-up or the current of the last PD report.
            bq25798_set_input_current_limit(charger, power->input_current_limit);
        }
        bool connected = status.vbus_present;
        // A VBUS interrupt that leaves the presence as it was publishes nothing.
        if (connected != power->state.usb_connected) {
            power_publish_event(power, PowerEventUsbConnectionStateUpdate);
        }
        power->state.usb_connected = connected;
    }
    bq25798_adc_enable(charger, true);
    mavo_hal_i2c_release(charger);
}

void power_tick_callback(void* context) {
    power_update_info((Power*)context);
}

// The service thread's half of the public function of the same name, told apart by the pointer
// parameter. The value is also kept in the service so that power_update_info() can report it.
void power_set_charge_current(Power* power, const int32_t* current_ma) {
    power->charger_current_limit = (uint32_t)*current_ma;
    mavo_hal_i2c_acquire(charger);
    bq25798_set_charge_current_limit(charger, power->charger_current_limit);
    mavo_hal_i2c_release(charger);
}

// Owns the path, which power_load_bat_cal() duplicated, and frees it whether or not the load
// succeeds.
void power_load_cal(Power* power, char* path) {
    power->tried_to_load_storage_cal = true;
    PowerBatCalibration* cal = power_load_bat_calibration(path);
    // On failure the table in use stays, so bat_cal points to a usable table at any time.
    if (cal) {
        power_bat_calibration_free(power->bat_cal);
        power->bat_cal = cal;
    }
    free(path);
}

// Carries out one request on the service thread, which lets it use the service's state without
// locking. Results are written straight into the sender's variables through the addresses in the
// message; they stay valid because those senders wait for the lock.
void power_handle_message(Power* power, const PowerMessage* message) {
    switch ((PowerMessageType)message->type) {
    case PowerMessageTypeOff:
        power_handle_shutdown(power, false);
        break;
    case PowerMessageTypeReboot:
        power_handle_reboot(power, (PowerRebootMode)message->reboot_mode);
        break;
    case PowerMessageTypeGetInfo:
        mavo_check(message->power_info);
        memcpy(pointer(message->power_info), &power->info, sizeof(PowerInfo));
        break;
    case PowerMessageTypeIsUsbConnected:
        *(bool*)pointer(message->param_bool) = power->state.usb_connected;
        break;
    case PowerMessageTypeIsBatteryReady:
        *(bool*)pointer(message->param_bool) = power->state.battery_ready;
        break;
    case PowerMessageTypeChargeEnable:
        power_set_charger_enable(power, *(bool*)pointer(message->param_bool));
        break;
    case PowerMessageTypeSetChargeLimit:
        break;
    case PowerMessageTypeSetChargeCurrent:
        power_set_charge_current(power, (const int32_t*)pointer(message->param_int));
        break;
    case PowerMessageTypePdGetInfo:
        mavo_check(message->pd_info);
        memcpy(pointer(message->pd_info), &power->pd_info, sizeof(PowerPdInfo));
        break;
    case PowerMessageTypePdRequest:
        // Without a battery or before PD has started the request is dropped; the sender is
        // released all the same and is not told.
        if (power->state.battery_ready && power->state.pd_initialized) {
            power_usb_pd_request_power(power->usb_pd,
                                       (uint32_t) * (const int32_t*)pointer(message->param_int), 0);
        }
        break;
    case PowerMessageTypeLoadBatCal:
        power_load_cal(power, (char*)pointer(message->param_str_owned));
        break;
    case PowerMessageTypeUsbPdUpdate:
        // Contract reports come through the queue as well, so they are handled in turn with the
        // other requests.
        power_handle_pd_update(power, message->pd_mode.voltage, message->pd_mode.current);
        break;
    default:
        mavo_check(false);
    }
}

void power_message_callback(MavoEventLoopObject* object, void* context) {
    Power* power = (Power*)context;
    PowerMessage message;
    // The loop calls this when a message is waiting, so an empty queue here is an error.
    mavo_check(mavo_message_queue_get(power->message_queue, &message, 0) == MavoStatusOk);
    power_handle_message(power, &message);
    // Must come after the handler: once the flag is set, the sender may return and its result
    // variables are gone. A zero lock means that nobody waits.
    if (message.lock) {
        mavo_event_flag_set((MavoApiLock*)pointer(message.lock), MAVO_API_LOCK_EVENT);
    }
}

// Builds the service before its loop runs. The subscriptions, the tick and the queued calibration
// load have no effect until power_run() enters the loop, so the order matters just where one step
// uses the result of another.
Power* power_alloc(void) {
    Power* power = (Power*)malloc(sizeof(Power));
    power->event_loop = mavo_event_loop_alloc();
    // One token at most, none at the start.
    power->gpio_semaphore = mavo_semaphore_alloc(1, 0);
    power->message_queue = mavo_message_queue_alloc(POWER_MESSAGE_QUEUE_LENGTH, sizeof(PowerMessage));
    power->input_current_limit = kInitialInputCurrentMa;
    power->charger_current_limit = kInitialChargeCurrentMa;
    power->charger_enabled = true;
    power->battery_state = PowerBatteryStateNormal;
    // Serves as the table until a factory calibration has been loaded, and for good if there is
    // none.
    power->bat_cal = power_get_crude_calibration();
    // A negative value means that no estimate exists yet; update_charge() then takes the first one
    // as it is.
    power->charge_last = -1;
    power->settings.charge_limit = kNoChargeLimit;
    mavo_event_loop_subscribe_message_queue(power->event_loop, power->message_queue, MavoEventLoopEventIn,
                                            power_message_callback, power);
    MavoMessageQueue* pd_queue = NULL;
    power->usb_pd = power_usb_pd_alloc(&pd_queue);
    // The PD sink's queue is served by the same loop, so its handler and the service's own never
    // run at the same time. Its context is the sink, not the service.
    mavo_event_loop_subscribe_message_queue(power->event_loop, pd_queue, MavoEventLoopEventIn,
                                            power_usb_pd_msg_handler, power->usb_pd);
    mavo_event_loop_tick_set(power->event_loop, kTickMs, power_tick_callback, power);
    // Just queues the request. This thread is the one that empties the queue, so waiting for the
    // answer here would block forever.
    power_load_bat_cal(power, POWER_BAT_CAL_PATH);
    power->event_pubsub = mavo_pubsub_alloc();
    return power;
}

// Holds the bus for the whole start-up sequence, so no other user of it can get in between the
// reset and the last limit.
void power_start_charger(Power* power) {
    mavo_log_print_format(MavoLogLevelInfo, TAG, "Initializing charger");
    mavo_hal_i2c_acquire(charger);
    power->state.charger_alive = bq25798_init(charger);
    if (power->state.charger_alive) {
        mavo_log_print_format(MavoLogLevelInfo, TAG, "Charger is ready");
        // The reset goes first so that it cannot undo the configuration and limits written after
        // it.
        bq25798_reset(charger);
        bq25798_set_cfg(charger);
    } else {
        mavo_log_print_format(MavoLogLevelError, TAG, "Charger is absent");
    }
    Bq25798ChargerStatus status = {};
    bq25798_get_charger_status(charger, &status);
    power->state.usb_connected = status.vbus_present;
    if (status.vbat_present_stat) {
        power->state.battery_ready = true;
        power_publish_event(power, PowerEventBatteryPresent);
        mavo_log_print_format(MavoLogLevelInfo, TAG, "Battery is present");
    } else {
        power->state.battery_ready = false;
        power_publish_event(power, PowerEventBatteryNotPresent);
        mavo_log_print_format(MavoLogLevelInfo, TAG, "Battery is not present");
    }
    // PD starts later, from power_update_info(), once the charger has left pre-charge.
    power->state.pd_initialized = false;
    // Zero lies below the filter threshold in power_update_info(), so the first reading is taken
    // over unfiltered.
    power->info.voltage_battery = 0;
    bq25798_set_charge_current_limit(charger, power->charger_current_limit);
    bq25798_set_charge_voltage_limit(charger, kChargeVoltageLimitMv);
    mavo_hal_i2c_release(charger);
}

// The noreturn attribute is what allows power_srv_app() to end without returning a value.
void power_run(Power* power) __attribute__((noreturn));
void power_run(Power* power) {
    mavo_log_print_format(MavoLogLevelInfo, TAG, "Configuring interrupt source");
    mavo_event_loop_subscribe_semaphore(power->event_loop, power->gpio_semaphore, MavoEventLoopEventIn,
                                        power_on_interrupt, power);
    // The semaphore is subscribed before the pin and its callback are set up, so an early
    // interrupt leaves a token for the loop to find.
    mavo_hal_gpio_init(&gpio_bq25798_irq, GpioModeInterruptFall, GpioPullNo, GpioSpeedLow);
    mavo_hal_gpio_add_int_callback(&gpio_bq25798_irq, power_gpio_isr, power);
    power_start_charger(power);
    // Published after the charger's start-up, so whoever opens the record finds the first USB and
    // battery states filled in. Requests sent from then on wait in the queue until the loop runs.
    mavo_record_create(RECORD_POWER, power);
    mavo_log_print_format(MavoLogLevelInfo, TAG, "Running event loop");
    for (;;) {
        mavo_event_loop_run(power->event_loop);
    }
}

} // namespace

int32_t power_srv_app(void* context) {
    power_run(power_alloc());
}

void power_publish_event(Power* power, PowerEventType type) {
    PowerEvent event = {(uint8_t)type};
    mavo_pubsub_publish(power->event_pubsub, &event);
}

// The one way into the service for the public functions below. With wait set, it returns after the
// request has been handled, which is required whenever the message holds addresses of the caller's
// variables. The service thread itself must not call it with wait set, as it would wait for its
// own loop. A full queue blocks the caller in either case.
void power_send_message(Power* power, PowerMessage* message, bool wait) {
    mavo_check(power);
    MavoApiLock* lock = wait ? mavo_event_flag_alloc() : NULL;
    // Zero tells the service that there is nobody to wake.
    message->lock = lock ? address(lock) : 0;
    mavo_check(mavo_message_queue_put(power->message_queue, message, MavoWaitForever) == MavoStatusOk);
    if (lock) {
        mavo_event_flag_wait(lock, MAVO_API_LOCK_EVENT, MavoFlagWaitAny, MavoWaitForever);
        // The sender frees the lock it allocated; the service sets the flag as its last use of it.
        mavo_event_flag_free(lock);
    }
}

// The pubsub stays the service's property: callers subscribe to it and do not free it.
MavoPubSub* power_get_pubsub(Power* power) {
    mavo_check(power);
    return power->event_pubsub;
}

bool power_is_battery_ready(Power* power) {
    bool ready = false;
    PowerMessage message = {};
    message.type = PowerMessageTypeIsBatteryReady;
    // Points to a variable on this stack, which is safe to fill in because the send below waits.
    message.param_bool = address(&ready);
    power_send_message(power, &message, true);
    return ready;
}

bool power_is_usb_connected(Power* power) {
    bool connected = false;
    PowerMessage message = {};
    message.type = PowerMessageTypeIsUsbConnected;
    message.param_bool = address(&connected);
    power_send_message(power, &message, true);
    return connected;
}

// The copy is made on the service thread, between refreshes, so all fields belong to the same
// state.
void power_get_info(Power* power, PowerInfo* info) {
    mavo_check(info);
    PowerMessage message = {};
    message.type = PowerMessageTypeGetInfo;
    message.power_info = address(info);
    power_send_message(power, &message, true);
}

// Filled in from the last contract report, not by asking the source again.
void power_get_pd_info(Power* power, PowerPdInfo* info) {
    mavo_check(info);
    PowerMessage message = {};
    message.type = PowerMessageTypePdGetInfo;
    message.pd_info = address(info);
    power_send_message(power, &message, true);
}

void power_enable_charging(Power* power, bool enable) {
    PowerMessage message = {};
    message.type = PowerMessageTypeChargeEnable;
    // The address of the parameter itself: it lives until this function returns, and the wait
    // keeps it from returning early.
    message.param_bool = address(&enable);
    power_send_message(power, &message, true);
}

void power_set_charge_current(Power* power, int32_t current_ma) {
    PowerMessage message = {};
    message.type = PowerMessageTypeSetChargeCurrent;
    message.param_int = address(&current_ma);
    power_send_message(power, &message, true);
}

// Returns once the request has been passed on or dropped, not when the voltage has changed; the
// resulting contract arrives later as a PD update.
void power_request_pd_voltage(Power* power, int32_t voltage_mv) {
    PowerMessage message = {};
    message.type = PowerMessageTypePdRequest;
    message.param_int = address(&voltage_mv);
    power_send_message(power, &message, true);
}

// Does not wait, since the power may be gone before an answer could come.
void power_off(Power* power) {
    PowerMessage message = {};
    message.type = PowerMessageTypeOff;
    power_send_message(power, &message, false);
}

void power_reboot(Power* power, PowerRebootMode mode) {
    PowerMessage message = {};
    message.type = PowerMessageTypeReboot;
    // The mode travels inside the message, so nothing of the caller's has to outlive this call.
    message.reboot_mode = mode;
    power_send_message(power, &message, false);
}

void power_load_bat_cal(Power* power, const char* path) {
    mavo_check(power);
    mavo_check(path);
    PowerMessage message = {};
    message.type = PowerMessageTypeLoadBatCal;
    // The caller does not wait and may release its string at once, so the message gets its own
    // copy, which power_load_cal() frees.
    message.param_str_owned = address(strdup(path));
    power_send_message(power, &message, false);
}

// Both values are held in the message itself, so there is no need to wait for the service.
void power_on_usb_pd_update(Power* power, uint32_t voltage_mv, uint32_t current_ma) {
    PowerMessage message = {};
    message.type = PowerMessageTypeUsbPdUpdate;
    message.pd_mode.voltage = voltage_mv;
    message.pd_mode.current = current_ma;
    power_send_message(power, &message, false);
}
