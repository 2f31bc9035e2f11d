#pragma once
// Signal helpers.

#ifdef __cplusplus
extern "C" {
#endif

// One step of an exponential low-pass filter: alpha * prev_output + (1 - alpha) * input.
float dsp_low_pass(float input, float prev_output, float alpha);

#ifdef __cplusplus
}
#endif
