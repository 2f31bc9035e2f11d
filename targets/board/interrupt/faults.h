#pragma once
// The core's fault exceptions and the clock-security interrupts: a decoded report, then the crash path or a
// reset.

#ifdef __cplusplus
extern "C" {
#endif

void mavo_hal_faults_init(void);
// The RCC interrupt: a clock-security event on the high-speed crystal.
void mavo_hal_faults_hse_css_isr(void* context);

#ifdef __cplusplus
}
#endif
