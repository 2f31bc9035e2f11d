#pragma once
// The SiWx917 co-processor's serial bootloader driver: resets the co-processor into its bootloader on USART2,
// walks its text menu, raises the link speed, picks image type and slot, sends the image with Kermit and
// waits for the install verdict. An idle watchdog ends any step that stalls. Runs on the calling thread, in
// an event loop of its own, which also belongs to that thread.
//
// Misuse (a NULL path, a run while another holds the port, a speed row outside the table) is fatal.

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct SlUpdater SlUpdater;

typedef enum {
    SlUpdaterStatusOk = 0,
    SlUpdaterStatusFileNotFound = 1,
    SlUpdaterStatusFailure = 2,
} SlUpdaterStatus;

typedef enum {
    SlUpdaterProgressPhaseUploading = 0,
    SlUpdaterProgressPhaseAwaitingInstall = 1,
    SlUpdaterProgressPhaseNone = 2,
} SlUpdaterProgressPhase;

typedef void (*SlUpdaterProgressCallback)(SlUpdaterProgressPhase phase, uint8_t percent, void* context);

// A row of the bootloader's speed menu: the character that picks it and its rate.
typedef struct {
    const char* choice;
    uint32_t baudrate;
} SlUpdaterBaudeRate;

#define SL_UPDATER_BAUDRATE_COUNT 6
// Fastest first: 921600, 460800, 230400, 115200, 38400, 9600.
extern const SlUpdaterBaudeRate sl_updater_baudrate[SL_UPDATER_BAUDRATE_COUNT];

SlUpdater* sl_updater_alloc(void);
void sl_updater_free(SlUpdater* sl);
void sl_updater_set_progress_callback(SlUpdater* sl, SlUpdaterProgressCallback callback, void* context);

// One attempt: is_stack_image picks the radio stack (else the application firmware); the verdict is awaited
// install_timeout_seconds after the bootloader falls silent; baud_throttle is the row of the fast link.
SlUpdaterStatus sl_updater_run(SlUpdater* sl, const char* firmware_path, bool is_stack_image,
                               uint8_t install_timeout_seconds, uint8_t baud_throttle);

#ifdef __cplusplus
}
#endif
