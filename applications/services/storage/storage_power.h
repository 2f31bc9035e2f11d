#pragma once
// What the storage service uses of the power service: its record "power", its event hub
// (power_get_pubsub) and the shutdown event, on which it closes its volumes.

#include "applications/services/power/power_service/power.h"
