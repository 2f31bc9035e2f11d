/*
 * Gives the storage service a power record to open and lets a test publish events on its hub; the
 * record comes first, because publishing it allocates that hub.
 */
#include "tests/applications/services/storage/power_standin.h"

#include "applications/services/storage/storage_power.h"
#include "lib/runtime/record/record.h"

struct Power {
    MavoPubSub* event_pubsub;
};

namespace storage_test {

namespace {
Power g_power;
}

void publish_power_record() {
    g_power.event_pubsub = mavo_pubsub_alloc();
    mavo_record_create(RECORD_POWER, &g_power);
}

void publish_power_event(uint8_t type) {
    PowerEvent event{type};
    mavo_pubsub_publish(g_power.event_pubsub, &event);
}

} // namespace storage_test

extern "C" MavoPubSub* power_get_pubsub(Power* power) {
    return power->event_pubsub;
}
