// The sink's protocol on the power service's event loop: attachment, capabilities, requests, keep-alive,
// the answers a sink owes and the fall back to passive mode.
#include <stdlib.h>
#include <string.h>

#include "applications/services/power/power_service/power_usb_pd_i.h"
#include "lib/runtime/check/check.h"
#include "lib/runtime/log/log.h"
#include "lib/runtime/record/record.h"
#include "targets/board/ucpd/ucpd.h"

// Drives a USB PD sink from one message queue. Timers, the interrupt side and the public functions
// post events, and power_usb_pd_msg_handler takes one per call and runs its handler. Capabilities
// fill the caps table and are answered at once with a 5 V request; Accept then records the
// contract, and PS_RDY passes the requested values to the power service. Hard Resets and CC
// changes put the request back to its defaults. The table is shared with callers on other threads
// through cap_mutex, and power_usb_pd_alloc must come before the single start.
#define TAG USB_PD_TAG

namespace {

constexpr uint32_t kQueueLength = 16;
constexpr uint32_t kCcPollMs = 500;
constexpr uint32_t kPpsKeepAliveMs = 10000;
constexpr uint32_t kDefaultVoltageMv = 5000;
// Stored currents are clamped to this, so a request for 3500 mA matches no capability even if the
// source offers 5 A.
constexpr uint32_t kCurrentCapMa = 3000;
constexpr uint8_t kHardResetsBeforeFallback = 3;
// Fixed 5 V and 9 V at 3 A, USB communications capable.
constexpr uint32_t kSinkCapabilities[] = {0x0401912C, 0x0402D12C};
constexpr uint32_t kRdoUsbCommunications = 1u << 25;
constexpr uint32_t kRdoNoUsbSuspend = 1u << 24;

// Little-endian, built byte by byte because objects start at offset 2 and are not word aligned.
uint32_t read_u32(const uint8_t* data) {
    return (uint32_t)data[0] | ((uint32_t)data[1] << 8) | ((uint32_t)data[2] << 16) |
           ((uint32_t)data[3] << 24);
}

void put_u16(uint8_t* at, uint16_t value) {
    at[0] = (uint8_t)value;
    at[1] = (uint8_t)(value >> 8);
}

void put_u32(uint8_t* at, uint32_t value) {
    for (int i = 0; i < 4; i++) {
        at[i] = (uint8_t)(value >> (8 * i));
    }
}

// Puts without waiting, so a full queue cannot stall the timer callback.
void post_from_timer(PowerUsbPd* pd, PdEventId event) {
    PdMessage message = {};
    message.event = event;
    mavo_message_queue_put(pd->message_queue, &message, 0);
}

void cc_poll_timer_callback(void* context) {
    post_from_timer((PowerUsbPd*)context, PdEventIdCCPoll);
}

void pps_keep_alive_timer_callback(void* context) {
    post_from_timer((PowerUsbPd*)context, PdEventIdPpsKeepAlive);
}

// With a count of 0 the loop never touches objects, so NULL is allowed. The buffer holds the
// header and seven objects, the most the three-bit count field can express.
void send_message(PowerUsbPd* pd, uint8_t type, const uint32_t* objects, uint8_t count) {
    uint8_t buffer[2 + 4 * 7];
    put_u16(buffer, pd_header(pd, type, count));
    for (uint8_t i = 0; i < count; i++) {
        put_u32(buffer + 2 + 4 * i, objects[i]);
    }
    // pd_transmit copies the bytes into the sink's own buffer, so this stack buffer may end here.
    pd_transmit(pd, buffer, 2u + 4u * count);
}

// Not_Supported exists only from PD revision 3.0 on; an older source gets Reject.
void send_not_supported(PowerUsbPd* pd) {
    send_message(pd, pd->src_rev_id == PD_REVISION_30 ? PdControlNotSupported : PdControlReject, NULL, 0);
}

// Exactly one active line is an attachment; none or both is not.
void decode_cc(uint8_t cc1, uint8_t cc2, uint8_t* line, uint8_t* level) {
    if (cc1 != 0 && cc2 == 0) {
        *line = 1;
        *level = cc1;
    } else if (cc2 != 0 && cc1 == 0) {
        *line = 2;
        *level = cc2;
    } else {
        *line = 0;
        *level = 0;
    }
}

void stop_keep_alive(PowerUsbPd* pd) {
    mavo_timer_stop(pd->pps_keep_alive_timer);
    pd->pps_keep_alive = false;
}

void pd_msg_parse_capabilities(PowerUsbPd* pd, const uint8_t* data, uint8_t count) {
    mavo_mutex_acquire(pd->cap_mutex, MavoWaitForever);
    uint8_t kept = 0;
    // position is the PD object position, counted from 1 over skipped objects too, while kept
    // counts stored entries. If object 2 is skipped, object 3 lands in cap[1] with pdo_id 3.
    for (uint8_t position = 1; position <= count && kept < POWER_PD_CAPABILITIES_MAX; position++) {
        uint32_t pdo = read_u32(data + 2 + 4 * (position - 1));
        PowerPdCapability* cap = &pd->caps.cap[kept];
        uint32_t kind = pdo >> 30;
        if (kind == 0) {
            // Fixed supplies use units of 50 mV and 10 mA: raw 180 and 300 mean 9000 mV and 3000
            // mA.
            uint32_t mv = ((pdo >> 10) & 0x3FFu) * 50;
            uint32_t ma = (pdo & 0x3FFu) * 10;
            cap->voltage_min = mv;
            cap->voltage_max = mv;
            cap->current_max = ma > kCurrentCapMa ? kCurrentCapMa : ma;
            cap->is_fixed = true;
        } else if (kind == 3 && ((pdo >> 28) & 3u) == 0) {
            // PPS uses units of 50 mA and 100 mV: raw 60, 110 and 33 mean 3000 mA, 11000 mV and
            // 3300 mV.
            uint32_t ma = (pdo & 0x7Fu) * 50;
            cap->voltage_max = ((pdo >> 17) & 0xFFu) * 100;
            cap->voltage_min = ((pdo >> 8) & 0xFFu) * 100;
            cap->current_max = ma > kCurrentCapMa ? kCurrentCapMa : ma;
            cap->is_fixed = false;
        } else {
            // The slot at kept stays free for the next usable object.
            continue;
        }
        cap->pdo_id = position;
        kept++;
    }
    pd->caps.cap_number = kept;
    mavo_mutex_release(pd->cap_mutex);
}

// The last matching fixed capability, else the last matching PPS one; false when none matches.
bool pd_send_request(PowerUsbPd* pd, uint32_t voltage_mv, uint32_t current_ma) {
    // Held during the whole search, because chosen and pps point into the table.
    mavo_mutex_acquire(pd->cap_mutex, MavoWaitForever);
    const PowerPdCapability* chosen = NULL;
    for (uint8_t i = 0; i < pd->caps.cap_number; i++) {
        const PowerPdCapability* cap = &pd->caps.cap[i];
        // A fixed supply needs the exact voltage. A current of 0 passes for each entry.
        if (cap->is_fixed && cap->voltage_max == voltage_mv && cap->current_max >= current_ma) {
            chosen = cap;
        }
    }
    const PowerPdCapability* pps = NULL;
    for (uint8_t i = 0; i < pd->caps.cap_number; i++) {
        const PowerPdCapability* cap = &pd->caps.cap[i];
        if (!cap->is_fixed && cap->voltage_min <= voltage_mv && voltage_mv <= cap->voltage_max &&
            cap->current_max >= current_ma) {
            pps = cap;
        }
    }
    if (chosen == NULL) {
        chosen = pps;
    }
    if (chosen == NULL) {
        mavo_mutex_release(pd->cap_mutex);
        // Nothing is sent, and the stored request and the keep-alive timer stay as they were.
        return false;
    }
    // Copied so that the mutex is free before sending, which can wait for the transmitter.
    PowerPdCapability cap = *chosen;
    mavo_mutex_release(pd->cap_mutex);

    uint32_t ma = current_ma == 0 ? cap.current_max : current_ma;
    // Accept and PS_RDY carry no values, so their handlers rely on these fields, and the
    // keep-alive repeats them.
    pd->req_voltage = voltage_mv;
    pd->req_current = ma;
    pd->req_cap_id = cap.pdo_id;
    uint32_t rdo = ((uint32_t)cap.pdo_id << 28) | kRdoUsbCommunications | kRdoNoUsbSuspend;
    if (cap.is_fixed) {
        mavo_log_print_format(MavoLogLevelDebug, TAG, "Request fixed cap %u", cap.pdo_id);
        stop_keep_alive(pd);
        // Operating and maximum current, both in 10 mA units: position 2 at 3000 mA gives
        // 0x2304B12C.
        rdo |= ((ma / 10) << 10) | (ma / 10);
        send_message(pd, PdDataRequest, &rdo, 1);
    } else {
        mavo_log_print_format(MavoLogLevelDebug, TAG, "Request PPS cap %u", cap.pdo_id);
        // Units are 20 mV and 50 mA, rounded down: 9010 mV becomes 450, which is 9000 mV.
        rdo |= ((voltage_mv / 20) << 9) | (ma / 50);
        send_message(pd, PdDataRequest, &rdo, 1);
        // The timer fires once, so each PPS request arms the next repeat.
        mavo_check(mavo_timer_start(pd->pps_keep_alive_timer, kPpsKeepAliveMs) == MavoStatusOk);
    }
    return true;
}

void pd_msg_parse_sop0(PowerUsbPd* pd, const uint8_t* data) {
    uint16_t header = (uint16_t)(data[0] | (data[1] << 8));
    // The same role test decides on the GoodCRC in the interrupt, so messages it rejects get no
    // answer here either.
    if (!PD_HEADER_POWER_ROLE(header) || !PD_HEADER_DATA_ROLE(header)) {
        return;
    }
    uint8_t type = (uint8_t)PD_HEADER_TYPE(header);
    uint8_t count = (uint8_t)PD_HEADER_OBJECTS(header);
    // Tested before the type, because extended messages number their types separately.
    if (PD_HEADER_EXTENDED(header)) {
        send_not_supported(pd);
        mavo_log_print_format(MavoLogLevelWarn, TAG, "Unsupported ext msg %u", type);
        return;
    }
    // Types overlap: 1 is Source_Capabilities with objects and GoodCRC without, so the count must
    // be looked at first.
    if (count > 0) {
        if (type == PdDataSourceCapabilities) {
            pd_msg_parse_capabilities(pd, data, count);
            // Here, not through the queue: this loop would wait on its own queue when it is full.
            if (pd->caps.cap_number > 0) {
                pd_send_request(pd, kDefaultVoltageMv, 0);
            }
        } else {
            send_not_supported(pd);
            mavo_log_print_format(MavoLogLevelWarn, TAG, "Unsupported data msg %u", type);
        }
        return;
    }
    switch (type) {
    case PdControlGoodCrc:
        // The ID advances only once the source has confirmed our message, and wraps from 7 to 0 in
        // its three-bit field.
        pd->tx_msg_id = (uint8_t)((pd->tx_msg_id + 1) % 8);
        break;
    case PdControlAccept:
        pd->caps.cap_id_current = pd->req_cap_id;
        break;
    case PdControlPsRdy:
        // This PS_RDY answers a keep-alive repeat with unchanged values, so the power service is
        // not told again.
        if (pd->pps_keep_alive) {
            pd->pps_keep_alive = false;
        } else {
            power_on_usb_pd_update(pd->power, pd->req_voltage, pd->req_current);
        }
        break;
    case PdControlGetSinkCap:
        send_message(pd, PdDataSinkCapabilities, kSinkCapabilities, 2);
        break;
    default:
        send_not_supported(pd);
        mavo_log_print_format(MavoLogLevelWarn, TAG, "Unsupported control msg %u", type);
        break;
    }
}

void reset_request(PowerUsbPd* pd) {
    pd->req_voltage = kDefaultVoltageMv;
    pd->req_current = 0;
}

void on_cc_state(PowerUsbPd* pd, uint8_t cc1, uint8_t cc2) {
    uint8_t line = 0, level = 0;
    decode_cc(cc1, cc2, &line, &level);
    // Only a change of line goes further, so a repeated report does not throw away a running
    // contract.
    if (line == pd->cc_line) {
        return;
    }
    pd->cc_line = line;
    pd->cc_line_level = level;
    mavo_log_print_format(MavoLogLevelDebug, TAG, "CC change line:%u level:%u", line, level);
    pd->pps_keep_alive = false;
    pd->hrst_count = 0;
    reset_request(pd);
    // Reads cc_line and cc_line_level, so both must be set by now.
    pd_cc_line_change(pd);
    if (line != 0) {
        // The receiver comes on last, after the line is selected and reception is armed.
        mavo_hal_ucpd_set_receiver(true);
    }
}

void on_hard_reset(PowerUsbPd* pd) {
    reset_request(pd);
    stop_keep_alive(pd);
    pd->caps.cap_id_current = 0;
    mavo_log_print_format(MavoLogLevelWarn, TAG, "HRST");
    // The first two Hard Resets only count; the third falls back. A CC change also clears the
    // count.
    if (++pd->hrst_count >= kHardResetsBeforeFallback) {
        pd->hrst_count = 0;
        pd_fallback(pd);
        mavo_log_print_format(MavoLogLevelWarn, TAG, "Fallback to passive mode");
    }
}

void on_start(PowerUsbPd* pd) {
    mavo_check(!pd->started);
    // Needed before pd_cc_line_change, which reports the passive current through pd->power.
    pd->power = (Power*)mavo_record_open(RECORD_POWER);
    pd_ucpd_init(pd);
    uint8_t cc1 = 0, cc2 = 0;
    mavo_hal_ucpd_get_cc_states(&cc1, &cc2);
    // Stores the line directly, so the first CC event with the same line is ignored by
    // on_cc_state.
    decode_cc(cc1, cc2, &pd->cc_line, &pd->cc_line_level);
    pd_cc_line_change(pd);
    if (pd->cc_line != 0) {
        // The source starts over and sends its capabilities.
        mavo_hal_ucpd_send_hard_reset();
        mavo_hal_ucpd_set_receiver(true);
    }
    // The detectors stay off between polls; each poll event switches them on for one reading.
    mavo_hal_ucpd_set_detectors(false);
    mavo_check(mavo_timer_start(pd->cc_poll_timer, kCcPollMs) == MavoStatusOk);
    reset_request(pd);
    pd->started = true;
}

// Waits for room, so it is meant for threads other than the event loop that empties the queue.
void post(PowerUsbPd* pd, const PdMessage* message) {
    mavo_check(mavo_message_queue_put(pd->message_queue, message, MavoWaitForever) == MavoStatusOk);
}

} // namespace

PowerUsbPd* power_usb_pd_alloc(MavoMessageQueue** pd_queue) {
    mavo_check(pd_queue);
    PowerUsbPd* pd = (PowerUsbPd*)malloc(sizeof(PowerUsbPd));
    pd->message_queue = mavo_message_queue_alloc(kQueueLength, sizeof(PdMessage));
    pd->cc_poll_timer = mavo_timer_alloc(cc_poll_timer_callback, MavoTimerTypePeriodic, pd);
    pd->pps_keep_alive_timer = mavo_timer_alloc(pps_keep_alive_timer_callback, MavoTimerTypeOnce, pd);
    // Starts with one token, meaning the transmitter is idle; pd_isr gives the token back when a
    // transmission ends.
    pd->tx_idle_sem = mavo_semaphore_alloc(1, 1);
    pd->cap_mutex = mavo_mutex_alloc(MavoMutexTypeNormal);
    *pd_queue = pd->message_queue;
    return pd;
}

void power_usb_pd_start(PowerUsbPd* pd) {
    mavo_check(pd);
    PdMessage message = {};
    message.event = PdEventIdStart;
    post(pd, &message);
}

// Returns once the request is queued. A voltage or current that no capability covers is dropped
// without a report.
void power_usb_pd_request_power(PowerUsbPd* pd, uint32_t voltage_mv, uint32_t current_ma) {
    mavo_check(pd);
    PdMessage message = {};
    message.event = PdEventIdRequest;
    message.request_power.voltage_mv = voltage_mv;
    message.request_power.current_ma = current_ma;
    post(pd, &message);
}

void power_usb_pd_get_capabilities(PowerUsbPd* pd, PowerUsbPdCapability* caps) {
    mavo_check(pd);
    mavo_check(caps);
    mavo_mutex_acquire(pd->cap_mutex, MavoWaitForever);
    *caps = pd->caps;
    mavo_mutex_release(pd->cap_mutex);
}

void power_usb_pd_msg_handler(MavoEventLoopObject* queue, void* context) {
    PowerUsbPd* pd = (PowerUsbPd*)context;
    mavo_check((void*)queue == (void*)pd->message_queue);
    PdMessage message;
    // Does not wait: the call expects a message to be there, and an empty queue fails the check.
    mavo_check(mavo_message_queue_get(pd->message_queue, &message, 0) == MavoStatusOk);
    switch ((PdEventId)message.event) {
    case PdEventIdStart:
        on_start(pd);
        break;
    case PdEventIdCCState:
        on_cc_state(pd, message.cc_state.cc1, message.cc_state.cc2);
        break;
    case PdEventIdCCPoll:
        // The interrupt does the reading, switches the detectors off again and posts a message
        // only if the states changed.
        mavo_hal_ucpd_set_detectors(true);
        break;
    case PdEventIdRxDone:
        // Drops messages that were still queued when the cable was detached.
        if (pd->cc_line == 0) {
            break;
        }
        if (message.rx_done.ord_set_type == MAVO_HAL_UCPD_ORDSET_SOP) {
            pd_msg_parse_sop0(pd, message.rx_done.data);
        } else {
            mavo_log_print_format(MavoLogLevelWarn, TAG, "Unknown Ordered Set type %u",
                                  (unsigned)message.rx_done.ord_set_type);
        }
        break;
    case PdEventIdRxError:
        mavo_log_print_format(MavoLogLevelWarn, TAG, "Rx error");
        break;
    case PdEventIdHrst:
        on_hard_reset(pd);
        break;
    case PdEventIdRequest:
        pd_send_request(pd, message.request_power.voltage_mv, message.request_power.current_ma);
        break;
    case PdEventIdPpsKeepAlive:
        // Set before the request, so that the PS_RDY that follows is recognised as a repeat.
        pd->pps_keep_alive = true;
        pd_send_request(pd, pd->req_voltage, pd->req_current);
        break;
    default:
        mavo_check(false);
    }
}
