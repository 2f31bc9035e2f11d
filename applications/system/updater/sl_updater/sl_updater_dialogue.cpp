// The bootloader's text menu, one step per received chunk: each state waits for its prompt somewhere in what
// has been received and answers with single characters. The prompts and answers are the bootloader's wire
// protocol.
#include "applications/system/updater/sl_updater/sl_updater_internal.h"
#include "lib/runtime/check/check.h"
#include "lib/runtime/common/status.h"
#include "lib/runtime/log/log.h"
#include "lib/runtime/thread/kernel_services.h"

#define SL_UPDATER_LOG(level, ...) mavo_log_print_format(level, SL_UPDATER_TAG, __VA_ARGS__)

// 'U' is 0x55, whose bits alternate, which gives a receiver regular edges to measure the bit time
// from.
#define SL_UPDATER_LEADER 'U'
#define SL_UPDATER_IMAGE_TYPE_DELAY_MS 10u

// A miss leaves the text untouched, so a prompt can complete with the next chunk and a caller can
// try a second text. A hit also drops whatever follows the prompt, so a step must not rely on text
// behind the one it matched.
bool sl_updater_check_rx_for(SlUpdater* sl, const char* text) {
    if (mavo_string_search_str(sl->rx_string, text, 0) == MAVO_STRING_FAILURE) {
        return false;
    }
    mavo_string_reset(sl->rx_string);
    return true;
}

void sl_updater_send_char(SlUpdater* sl, char c) {
    uint8_t byte = (uint8_t)c;
    mavo_hal_serial_tx(sl->serial_handle, &byte, 1, MavoWaitForever);
}

// Leaves bootloader_state alone, because sl_update_inner_run turns it into the result. A step that
// ends the run must therefore set its final state no later than this call.
void sl_updater_stop(SlUpdater* sl) {
    SL_UPDATER_LOG(MavoLogLevelInfo, "Stopping event loop, state: %d", (int)sl->bootloader_state);
    mavo_event_loop_stop(sl->event_loop);
}

static void sl_updater_on_init(SlUpdater* sl) {
    if (sl_updater_check_rx_for(sl, "Enter 'U'")) {
        sl_updater_send_char(sl, SL_UPDATER_LEADER);
        sl->bootloader_state = Si917BootloaderStateBoot;
        SL_UPDATER_LOG(MavoLogLevelInfo, "Leader sent: %c", SL_UPDATER_LEADER);
    }
}

// Probe mode: the version line of the greeting, without its line end.
static void sl_updater_read_version(SlUpdater* sl) {
    size_t start = mavo_string_search_str(sl->rx_string, "BootLoader Version", 0);
    // Both the words and a carriage return after them must have arrived. Until then nothing
    // changes, and the next chunk searches the longer text again.
    if (start == MAVO_STRING_FAILURE ||
        mavo_string_search_char(sl->rx_string, '\r', start) == MAVO_STRING_FAILURE) {
        return;
    }
    size_t end = mavo_string_search_rchar(sl->rx_string, '\r', start);
    // The copy starts at the words "BootLoader Version" themselves, and must be made before the
    // reset clears the text it points into.
    mavo_string_set_strn(sl->bootloader_version, mavo_string_get_cstr(sl->rx_string) + start, end - start);
    mavo_string_reset(sl->rx_string);
    // The loop is not stopped here. The next chunk does that through sl_updater_on_finished, or
    // the watchdog after a silent period; the state stays at success either way, so the run
    // reports Ok.
    sl->bootloader_state = Si917BootloaderStateInstallSuccess;
    SL_UPDATER_LOG(MavoLogLevelInfo, "Probe success");
}

static void sl_updater_on_boot(SlUpdater* sl) {
    // A probe never answers the menu, so nothing past the greeting is started.
    if (sl->bootloader_mode == Si917BootloaderModeProbe) {
        sl_updater_read_version(sl);
        return;
    }
    if (sl_updater_check_rx_for(sl, "Change UART Baud Rate\r\n")) {
        const char request = 'b';
        sl_updater_send_char(sl, request);
        sl->bootloader_state = Si917BootloaderStateChangeBaudRate;
        SL_UPDATER_LOG(MavoLogLevelInfo, "UART Baud Rate change request sent: %c", request);
    }
}

// The bootloader switches to the chosen rate and sends 0x55 leaders there; this side switches too and then
// lets the hardware measure a leader, since the two clocks may not agree exactly.
static void sl_updater_on_change_baud_rate(SlUpdater* sl) {
    if (!sl_updater_check_rx_for(sl, "5 115200\r\n")) {
        return;
    }
    const SlUpdaterBaudeRate* row = &sl_updater_baudrate[sl->baud_throttle];
    // The choice has to leave at the old rate, before the port is switched. With baud_throttle 0,
    // '4' goes out at 115200 and the leader below at 921600.
    sl_updater_send_char(sl, row->choice[0]);
    SL_UPDATER_LOG(MavoLogLevelInfo, "UART Baud Rate speed request sent: %s", row->choice);
    mavo_hal_serial_set_baud_rate(sl->serial_handle, row->baudrate);
    SL_UPDATER_LOG(MavoLogLevelInfo, "Reference baud set %ld",
                   (long)mavo_hal_serial_get_baud_rate(sl->serial_handle));
    sl_updater_send_char(sl, SL_UPDATER_LEADER);
    // Blocks the event loop's thread for up to 13 seconds, so no timer or receive callback runs
    // meanwhile.
    if (mavo_hal_serial_set_auto_baud_rate(sl->serial_handle, MavoHalSerialAutoBaudRateMode0x55Frame,
                                           SL_UPDATER_AUTO_BAUD_TIMEOUT_MS)) {
        SL_UPDATER_LOG(MavoLogLevelInfo, "Baud rate auto set %ld",
                       (long)mavo_hal_serial_get_baud_rate(sl->serial_handle));
    } else {
        // A failed measurement does not end the run: the port may still be close enough at the
        // reference rate. If it is not, the next state misses its prompt and times out.
        SL_UPDATER_LOG(MavoLogLevelError, "Baud rate auto set failed");
    }
    sl->bootloader_state = Si917BootloaderStateChangeBaudRateNewLeader;
}

static void sl_updater_on_new_leader(SlUpdater* sl) {
    // Sent before the check, so each chunk that arrives in this state is answered with one more
    // leader, including the one that brings the confirmation.
    sl_updater_send_char(sl, SL_UPDATER_LEADER);
    SL_UPDATER_LOG(MavoLogLevelInfo, "New Leader sent: %c", SL_UPDATER_LEADER);
    if (sl_updater_check_rx_for(sl, "Baud Rate was updated successfully!")) {
        sl->bootloader_state = Si917BootloaderStateSetImageType;
        SL_UPDATER_LOG(MavoLogLevelInfo, "BL baud rate set to %ld",
                       (long)sl_updater_baudrate[sl->baud_throttle].baudrate);
    }
}

static void sl_updater_on_set_image_type(SlUpdater* sl) {
    if (sl_updater_check_rx_for(sl, "Enter Next Command")) {
        // Sleeps on the event loop's thread; bytes that arrive meanwhile wait in rx_buffer.
        mavo_delay_ms(SL_UPDATER_IMAGE_TYPE_DELAY_MS);
        char type = sl->is_stack_image ? 'B' : '4';
        sl_updater_send_char(sl, type);
        sl->bootloader_state = Si917BootloaderStateSetImageSlot;
        SL_UPDATER_LOG(MavoLogLevelInfo, "Image type set to: %c", type);
    }
}

static void sl_updater_on_set_image_slot(SlUpdater* sl) {
    // The prompt differs by image type, so a menu that took the other type is not answered and the
    // step times out instead of sending the image to the wrong place.
    if (sl_updater_check_rx_for(sl, sl->is_stack_image ? "Enter Wireless Image No(0-f)"
                                                       : "Enter M4 Image No(1-f)")) {
        // The first slot of each range the prompts name: wireless images count from 0, M4 images
        // from 1.
        char slot = sl->is_stack_image ? '0' : '1';
        sl_updater_send_char(sl, slot);
        sl->bootloader_state = Si917BootloaderStateKermitInit;
        SL_UPDATER_LOG(MavoLogLevelInfo, "Image slot set to: %c", slot);
    }
}

static void sl_updater_on_kermit_init(SlUpdater* sl) {
    // The match also empties the received text, so the engine is later fed only what follows the
    // prompt.
    if (sl_updater_check_rx_for(sl, sl->is_stack_image ? "Send NWP firmware(*.rps) "
                                                       : "Send MCU firmware(*.rps)")) {
        sl->bootloader_state = Si917BootloaderStateKermitSend;
        SL_UPDATER_LOG(MavoLogLevelWarn, "Kermit init");
        kermit_start(sl->kermit, SL_UPDATER_KERMIT_TIMEOUT_S);
    }
}

static void sl_updater_on_kermit_send(SlUpdater* sl) {
    if (kermit_is_active(sl->kermit)) {
        size_t size = mavo_string_size(sl->rx_string);
        // Each byte is offered to the engine once, since the text is cleared right after, even on
        // an error. A packet split between chunks must therefore be put together inside the
        // engine.
        bool fed = size == 0 || kermit_feed_serial_data(
                                    sl->kermit, (const uint8_t*)mavo_string_get_cstr(sl->rx_string), size);
        mavo_string_reset(sl->rx_string);
        if (!fed) {
            SL_UPDATER_LOG(MavoLogLevelError, "Kermit error");
            // The state is still KermitSend, which the run reports as a failure.
            sl_updater_stop(sl);
        }
        return;
    }
    // The last ACK went in with an earlier chunk; this one already belongs to the install.
    if (sl->progress_callback) {
        sl->progress_callback(SlUpdaterProgressPhaseAwaitingInstall, 0, sl->progress_callback_context);
    }
    // The received text is kept, so install output already in it is searched together with the
    // next chunk.
    sl->bootloader_state = Si917BootloaderStateWaitInstall;
    SL_UPDATER_LOG(MavoLogLevelInfo, "Kermit upload complete");
}

static void sl_updater_on_wait_install(SlUpdater* sl) {
    // The two verdicts can be tried in turn because a miss keeps the text. If neither is there,
    // the state stays and the watchdog limits the wait.
    if (sl_updater_check_rx_for(sl, "Upgradation Successful")) {
        sl->bootloader_state = Si917BootloaderStateInstallSuccess;
        SL_UPDATER_LOG(MavoLogLevelWarn, "Install success");
        sl_updater_stop(sl);
    } else if (sl_updater_check_rx_for(sl, "Upgradation Failed")) {
        sl->bootloader_state = Si917BootloaderStateInstallFail;
        SL_UPDATER_LOG(MavoLogLevelError, "Install failed");
        sl_updater_stop(sl);
    }
}

// Reached when more text arrives after a verdict or after a probe has read its version.
static void sl_updater_on_finished(SlUpdater* sl) {
    sl_updater_stop(sl);
}

typedef void (*SlUpdaterStateHandler)(SlUpdater* sl);

// Indexed by Si917BootloaderState.
static const SlUpdaterStateHandler SL_UPDATER_STATE_HANDLERS[] = {
    sl_updater_on_init,
    sl_updater_on_boot,
    sl_updater_on_change_baud_rate,
    sl_updater_on_new_leader,
    NULL, // ChangeBaudRateSuccess is never entered
    sl_updater_on_set_image_type,
    sl_updater_on_set_image_slot,
    sl_updater_on_kermit_init,
    sl_updater_on_kermit_send,
    sl_updater_on_wait_install,
    sl_updater_on_finished,
    sl_updater_on_finished,
};

void sl_updater_handle_rx(SlUpdater* sl) {
    // Keeps the state from before the step; a handler reports progress only by changing
    // bootloader_state, which is compared with this below.
    size_t state = (size_t)sl->bootloader_state;
    if (state >= sizeof(SL_UPDATER_STATE_HANDLERS) / sizeof(SL_UPDATER_STATE_HANDLERS[0])) {
        SL_UPDATER_LOG(MavoLogLevelError, "Invalid state: %d", (int)sl->bootloader_state);
        sl_updater_stop(sl);
        return;
    }
    // Before the upload each step waits for its prompt. Text that keeps coming without it (a bootloader
    // answering every leader with its menu) restarts the idle timer, so the step's own deadline ends it.
    bool awaits_prompt = sl->bootloader_state < Si917BootloaderStateKermitSend;
    // Tested before the handler runs, so a prompt arriving 3000 ticks or more after
    // state_entered_tick no longer counts. The unsigned difference stays right when the tick
    // counter wraps.
    if (awaits_prompt && mavo_get_tick() - sl->state_entered_tick >= SL_UPDATER_IDLE_PERIOD_MS) {
        mavo_string_reset(sl->rx_string);
        sl_updater_expire(sl);
        return;
    }
    if (SL_UPDATER_STATE_HANDLERS[state]) {
        SL_UPDATER_STATE_HANDLERS[state](sl);
    }
    if (sl->bootloader_state != (Si917BootloaderState)state) {
        // Stamped after the handler returns, so time spent inside it, such as the speed
        // measurement, is not charged to the next step. Returning here also keeps any text the
        // step left.
        sl->state_entered_tick = mavo_get_tick();
        return;
    }
    // The step searched all of it and found nothing: only a tail can still begin a prompt.
    size_t size = mavo_string_size(sl->rx_string);
    // The tail must hold at least 34 characters, one less than the longest prompt, "Baud Rate was
    // updated successfully!" with 35. A probe also needs the version line to fit up to its
    // carriage return. A longer prompt needs this limit checked again.
    if (size > SL_UPDATER_RX_TAIL_SIZE) {
        mavo_string_right(sl->rx_string, size - SL_UPDATER_RX_TAIL_SIZE);
    }
}
