#pragma once
// The driver's record and what its units share.

#include <stdbool.h>
#include <stdint.h>

#include "applications/services/storage/storage.h"
#include "applications/system/updater/helpers/kermit.h"
#include "applications/system/updater/sl_updater/sl_updater.h"
#include "lib/runtime/event_loop/event_loop.h"
#include "lib/runtime/string/string.h"
#include "lib/runtime/sync/sync.h"
#include "targets/board/serial/serial.h"

#define SL_UPDATER_TAG "SlUpdater"
#define SL_UPDATER_START_BAUD_RATE 115200u
#define SL_UPDATER_IDLE_PERIOD_MS 3000u
#define SL_UPDATER_TICK_MS 100u
#define SL_UPDATER_RX_BUFFER_SIZE 512u
#define SL_UPDATER_AUTO_BAUD_TIMEOUT_MS 13000u
#define SL_UPDATER_KERMIT_TIMEOUT_S 2u

typedef enum {
    Si917BootloaderStateInit = 0,
    Si917BootloaderStateBoot = 1,
    Si917BootloaderStateChangeBaudRate = 2,
    Si917BootloaderStateChangeBaudRateNewLeader = 3,
    Si917BootloaderStateChangeBaudRateSuccess = 4, // never entered
    Si917BootloaderStateSetImageType = 5,
    Si917BootloaderStateSetImageSlot = 6,
    Si917BootloaderStateKermitInit = 7,
    Si917BootloaderStateKermitSend = 8,
    Si917BootloaderStateWaitInstall = 9,
    Si917BootloaderStateInstallSuccess = 10,
    Si917BootloaderStateInstallFail = 11,
} Si917BootloaderState;

typedef enum {
    Si917BootloaderModeDefault = 0, // install an image
    Si917BootloaderModeProbe = 1,   // only read the bootloader's version
} Si917BootloaderMode;

struct SlUpdater {
    MavoEventLoop* event_loop;
    MavoStreamBuffer* rx_buffer; // filled from the serial interrupt
    MavoString* rx_string;       // received text not yet matched
    MavoString* bootloader_version;
    MavoHalSerialHandle* serial_handle; // held during a run only
    MavoEventLoopTimer* idle_timer;
    uint8_t install_timeout_seconds;
    bool is_stack_image;
    uint8_t baud_throttle;
    Si917BootloaderState bootloader_state;
    Si917BootloaderMode bootloader_mode;
    Storage* storage;
    File* firmware_file;
    Kermit* kermit;
    // The next block of the image, read while the packet before it is on the wire.
    uint8_t* read_ahead;
    size_t read_ahead_capacity;
    size_t read_ahead_length;  // what the engine reads at a time; 0 while there is nothing to read ahead
    int32_t read_ahead_result; // of the read: bytes held, or -1
    bool read_ahead_held;
    SlUpdaterProgressCallback progress_callback;
    void* progress_callback_context;
};

// One attempt with the port, the co-processor's reset and the event loop; the answer of the dialogue.
SlUpdaterStatus sl_update_inner_run(SlUpdater* sl, Si917BootloaderMode mode, uint8_t baud_throttle);

// The dialogue: one step per received chunk.
void sl_updater_handle_rx(SlUpdater* sl);
// True when text occurs in what was received; everything received is then dropped.
bool sl_updater_check_rx_for(SlUpdater* sl, const char* text);
void sl_updater_send_char(SlUpdater* sl, char c);
void sl_updater_stop(SlUpdater* sl);

// The idle watchdog and the install progress, on the event loop.
void sl_update_idle_timer_callback(void* context);
void sl_updater_tick(void* context);
