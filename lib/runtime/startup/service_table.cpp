// The base services and start-up hooks of this image, in start order.
#include "lib/runtime/startup/startup.h"

const VantrelInternalApplication VANTREL_SERVICES[] = {};
const size_t VANTREL_SERVICES_COUNT = sizeof(VANTREL_SERVICES) / sizeof(VANTREL_SERVICES[0]);

const VantrelInternalOnStartHook VANTREL_ON_SYSTEM_START[] = {};
const size_t VANTREL_ON_SYSTEM_START_COUNT =
    sizeof(VANTREL_ON_SYSTEM_START) / sizeof(VANTREL_ON_SYSTEM_START[0]);
