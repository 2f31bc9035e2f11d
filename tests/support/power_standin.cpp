#include "tests/support/power_standin.h"

#include "applications/services/power/power_service/power.h"
#include "lib/runtime/check/check.h"
#include "lib/runtime/record/record.h"

// The only Power in a program that links this: the real one is not in its image.
struct Power {
    MavoPubSub* event_pubsub;
};

namespace {
Power g_power;
bool g_battery_ready = true;
} // namespace

namespace vtest {

void power_standin_publish() {
    g_power.event_pubsub = mavo_pubsub_alloc();
    g_battery_ready = true;
    mavo_record_create(RECORD_POWER, &g_power);
}

void power_standin_set_battery_ready(bool ready) {
    g_battery_ready = ready;
}

void power_standin_send(uint8_t type) {
    PowerEvent event{type};
    mavo_pubsub_publish(g_power.event_pubsub, &event);
}

} // namespace vtest

extern "C" {

MavoPubSub* power_get_pubsub(Power* power) {
    return power->event_pubsub;
}

bool power_is_battery_ready(Power*) {
    return g_battery_ready;
}

// The service table names the service; a run with the stand-in publishes the record itself instead.
int32_t power_srv_app(void*) {
    mavo_crash("the power service is not in this image");
}

} // extern "C"
