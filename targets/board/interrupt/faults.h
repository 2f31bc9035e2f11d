#pragma once
// The core's fault exceptions, the FPU interrupt and the clock-security events (the HSE one on the NMI, the
// LSE one on its own line, armed once the crystal runs): a decoded report, then the crash path or a reset.

#ifdef __cplusplus
extern "C" {
#endif

void mavo_hal_faults_init(void);

#ifdef __cplusplus
}
#endif
