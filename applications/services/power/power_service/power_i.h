#pragma once
// The power service's record and the parts of the service that share it. Everything here runs on the
// service thread.

#include "applications/services/power/power_service/power.h"
#include "applications/services/power/power_service/power_message.h"
#include "applications/services/power/power_service/power_soc.h"
#include "applications/services/power/power_service/power_usb_pd.h"
#include "lib/runtime/event_loop/event_loop.h"

#define POWER_TAG "Power"

typedef struct {
    int32_t charge_limit; // percent; 100 is no limit
} PowerSettings;

struct Power {
    MavoEventLoop* event_loop;
    MavoMessageQueue* message_queue;
    MavoSemaphore* gpio_semaphore;
    PowerUsbPd* usb_pd;
    MavoPubSub* event_pubsub;
    struct {
        bool charger_alive;
        bool battery_ready;
        bool usb_connected;
        bool pd_initialized;
    } state;
    PowerInfo info;
    PowerPdInfo pd_info;
    uint32_t input_current_limit;   // mA
    uint32_t charger_current_limit; // mA
    bool charger_enabled;
    PowerBatteryState battery_state;
    PowerBatCalibration* bat_cal;
    bool tried_to_load_storage_cal;
    bool settings_first_loaded;
    float charge_last; // filtered percent; below 0 until the first estimate
    PowerSettings settings;
};

void power_publish_event(Power* power, PowerEventType type);
void power_send_message(Power* power, PowerMessage* message, bool wait);

// Once a second.
void power_update_info(Power* power);
void power_process_battery_state(Power* power, uint8_t charge, bool is_charging);
void power_set_charger_enable(Power* power, bool enable);
void power_set_input_current_limit(Power* power, uint32_t current_ma);

void power_handle_shutdown(Power* power, bool full_shutdown);
void power_handle_reboot(Power* power, PowerRebootMode mode);
void power_handle_pd_update(Power* power, uint32_t voltage_mv, uint32_t current_ma);
