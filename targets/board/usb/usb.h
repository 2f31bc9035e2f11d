#pragma once
// The USB OTG core, powered and reset but kept electrically disconnected from any host: this system offers
// no USB function.

#ifdef __cplusplus
extern "C" {
#endif

void mavo_hal_usb_init(void);

#ifdef __cplusplus
}
#endif
