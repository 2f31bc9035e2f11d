// The sink's interrupt side over UCPD1: CC events, message reception with its GoodCRC, Hard Resets, and the
// transmitter's idle signal; and the PHY changes that follow the CC line.
#include <string.h>

#include "applications/services/power/power_service/power_usb_pd_i.h"
#include "lib/runtime/check/check.h"
#include "targets/board/ucpd/ucpd.h"

namespace {

// Moves PD messages between the UCPD peripheral and the sink's queue. pd_isr takes one snapshot of
// the status and serves its flags in order: CC events, ordered set, message end, Hard Reset, then
// the end of a transmission. tx_idle_sem ties both sides together: pd_transmit or send_good_crc
// takes it and pd_isr gives it back. pd_cc_line_change and pd_fallback run on the event loop,
// switch reception and report the passive current. pd_ucpd_init comes first, as it hands over the
// receive buffer and pd_isr.
constexpr uint32_t kAttachedInterrupts = MAVO_HAL_UCPD_FLAG_RX_MSG_END | MAVO_HAL_UCPD_FLAG_RX_ORD_DET |
                                         MAVO_HAL_UCPD_FLAG_TX_MSG_SENT | MAVO_HAL_UCPD_FLAG_TX_MSG_DISC |
                                         MAVO_HAL_UCPD_FLAG_TX_MSG_ABT | MAVO_HAL_UCPD_FLAG_HRST_SENT |
                                         MAVO_HAL_UCPD_FLAG_HRST_DISC;
// A message that never goes out must not leave the transmitter taken for ever.
constexpr uint32_t kTransmitEnded =
    MAVO_HAL_UCPD_FLAG_TX_MSG_SENT | MAVO_HAL_UCPD_FLAG_TX_MSG_DISC | MAVO_HAL_UCPD_FLAG_TX_MSG_ABT;

// Levels 2 and 3 advertise 1.5 A and 3 A; the rest, detached included, count as default USB
// current.
uint32_t passive_current_ma(uint8_t level) {
    switch (level) {
    case 2:
        return 1500;
    case 3:
        return 3000;
    default:
        return 500;
    }
}

uint16_t read_header(const uint8_t* data) {
    return (uint16_t)(data[0] | (data[1] << 8));
}

// An interrupt cannot wait, so the event is lost when the queue is full.
void post(PowerUsbPd* pd, const PdMessage* message) {
    mavo_message_queue_put(pd->message_queue, message, 0);
}

// Only SOP messages from a source acting as DFP are acknowledged.
bool pd_is_ack_required(PowerUsbPd* pd, uint32_t ord_set, const uint8_t* data) {
    if (ord_set != MAVO_HAL_UCPD_ORDSET_SOP) {
        return false;
    }
    uint16_t header = read_header(data);
    if (!PD_HEADER_POWER_ROLE(header) || !PD_HEADER_DATA_ROLE(header)) {
        return false;
    }
    // Learned before any reply is built: the GoodCRC and later headers carry this revision.
    pd->src_rev_id = (uint8_t)PD_HEADER_REVISION(header);
    uint8_t type = (uint8_t)PD_HEADER_TYPE(header);
    if (PD_HEADER_OBJECTS(header) == 0) {
        // Control type 1 is GoodCRC itself; acknowledging it would make both ends answer each
        // other without end.
        return type >= 2 && type <= 24;
    }
    return (type >= 1 && type <= 12) || type == 15;
}

// Without waiting: the transmitter is normally idle right after a reception. It is still taken, so that a
// message the event loop sends next waits for the GoodCRC instead of overwriting it on the way out.
void send_good_crc(PowerUsbPd* pd, const uint8_t* received) {
    if (mavo_semaphore_acquire(pd->tx_idle_sem, 0) != MavoStatusOk) {
        return;
    }
    // The source matches the GoodCRC by its ID. For ID 3 at revision field 2 the header is 0x0681,
    // with both role bits 0 for a sink and UFP.
    uint16_t id = (uint16_t)PD_HEADER_MSG_ID(read_header(received));
    uint16_t header = (uint16_t)(PdControlGoodCrc | (pd->src_rev_id << 6) | (id << 9));
    // Kept in the sink, since the transmission outlasts this function, and apart from tx_buf.
    pd->tx_good_crc[0] = (uint8_t)header;
    pd->tx_good_crc[1] = (uint8_t)(header >> 8);
    mavo_hal_ucpd_transmit_sop(pd->tx_good_crc, sizeof(pd->tx_good_crc));
}

void on_cc_event(PowerUsbPd* pd) {
    uint8_t cc1 = 0, cc2 = 0;
    mavo_hal_ucpd_get_cc_states(&cc1, &cc2);
    mavo_hal_ucpd_set_detectors(false);
    uint16_t pair = (uint16_t)(cc1 | (cc2 << 8));
    // Each poll raises a reading, but only a new pair is posted. The starting value 0xFFFF matches
    // no real pair, so the first reading gets through.
    if (pair != pd->cc_irq_last) {
        pd->cc_irq_last = pair;
        PdMessage message = {};
        message.event = PdEventIdCCState;
        message.cc_state.cc1 = cc1;
        message.cc_state.cc2 = cc2;
        post(pd, &message);
    }
}

// The buffer keeps the bytes of earlier messages: a message shorter or longer than its header's object
// count says would be read partly from them.
bool pd_size_matches_header(const uint8_t* data, uint32_t size) {
    // The header can only be read once two bytes have arrived.
    if (size < 2 || size > PD_DATA_MAX) {
        return false;
    }
    // A header announcing 2 objects needs exactly 10 bytes.
    return size == 2u + 4u * PD_HEADER_OBJECTS(read_header(data));
}

void on_message_end(PowerUsbPd* pd, uint32_t status) {
    // Stopped while the buffer is examined and copied, so the next message cannot overwrite it;
    // restarted at the end.
    mavo_hal_ucpd_rx_dma_stop();
    if (status & MAVO_HAL_UCPD_FLAG_RX_OVR) {
        mavo_hal_ucpd_clear_status(MAVO_HAL_UCPD_FLAG_RX_OVR);
    }
    PdMessage message = {};
    // Tested in the snapshot, because pd_isr has already cleared the flag in the hardware.
    if ((status & MAVO_HAL_UCPD_FLAG_RX_ERR) ||
        !pd_size_matches_header(pd->rx_msg.rx_done.data, mavo_hal_ucpd_rx_size())) {
        message.event = PdEventIdRxError;
        post(pd, &message);
    } else {
        message.event = PdEventIdRxDone;
        message.rx_done.ord_set_type = pd->rx_irq_ord_set;
        memcpy(message.rx_done.data, pd->rx_msg.rx_done.data, PD_DATA_MAX);
        // Acknowledged only after it is queued: with a full queue the source sees no GoodCRC and
        // can send again, instead of believing a lost message arrived.
        if (mavo_message_queue_put(pd->message_queue, &message, 0) == MavoStatusOk &&
            pd_is_ack_required(pd, pd->rx_irq_ord_set, message.rx_done.data)) {
            send_good_crc(pd, message.rx_done.data);
        }
    }
    mavo_hal_ucpd_rx_dma_start();
}

void pd_isr(void* context) {
    PowerUsbPd* pd = (PowerUsbPd*)context;
    uint32_t status = mavo_hal_ucpd_get_status();
    if (status & (MAVO_HAL_UCPD_FLAG_TYPEC_EVT1 | MAVO_HAL_UCPD_FLAG_TYPEC_EVT2)) {
        mavo_hal_ucpd_clear_status(MAVO_HAL_UCPD_FLAG_TYPEC_EVT1 | MAVO_HAL_UCPD_FLAG_TYPEC_EVT2);
        on_cc_event(pd);
    }
    // Served before the message end, which uses rx_irq_ord_set when one interrupt brings both
    // flags.
    if (status & MAVO_HAL_UCPD_FLAG_RX_ORD_DET) {
        mavo_hal_ucpd_clear_status(MAVO_HAL_UCPD_FLAG_RX_ORD_DET);
        pd->rx_irq_ord_set = mavo_hal_ucpd_rx_ordered_set();
    }
    if (status & MAVO_HAL_UCPD_FLAG_RX_MSG_END) {
        mavo_hal_ucpd_clear_status(MAVO_HAL_UCPD_FLAG_RX_MSG_END | MAVO_HAL_UCPD_FLAG_RX_ERR);
        on_message_end(pd, status);
    }
    if (status & MAVO_HAL_UCPD_FLAG_RX_HRST_DET) {
        mavo_hal_ucpd_clear_status(MAVO_HAL_UCPD_FLAG_RX_HRST_DET);
        PdMessage message = {};
        message.event = PdEventIdHrst;
        post(pd, &message);
    }
    if (status & kTransmitEnded) {
        mavo_hal_ucpd_clear_status(status & kTransmitEnded);
        // Frees the transmitter after protocol messages and GoodCRCs alike.
        mavo_semaphore_release(pd->tx_idle_sem);
    }
    if (status & (MAVO_HAL_UCPD_FLAG_HRST_SENT | MAVO_HAL_UCPD_FLAG_HRST_DISC | MAVO_HAL_UCPD_FLAG_TX_UND)) {
        mavo_hal_ucpd_clear_status(MAVO_HAL_UCPD_FLAG_HRST_SENT | MAVO_HAL_UCPD_FLAG_HRST_DISC |
                                   MAVO_HAL_UCPD_FLAG_TX_UND);
    }
}

} // namespace

void pd_ucpd_init(PowerUsbPd* pd) {
    pd->cc_irq_last = 0xFFFF;
    mavo_hal_ucpd_init(pd->rx_msg.rx_done.data, PD_DATA_MAX, pd_isr, pd);
}

namespace {

void phy_off(void) {
    mavo_hal_ucpd_set_receiver(false);
    mavo_hal_ucpd_rx_dma_stop();
    // The Type-C event interrupts are not in this set, so CC changes can still be noticed.
    mavo_hal_ucpd_disable_interrupts(kAttachedInterrupts);
}

// No contract any more: only the Type-C current counts.
void report_passive(PowerUsbPd* pd, uint32_t passive_ma) {
    mavo_mutex_acquire(pd->cap_mutex, MavoWaitForever);
    pd->caps.cc_line = pd->cc_line;
    pd->caps.passive_mode_current = passive_ma;
    pd->caps.cap_number = 0;
    pd->caps.cap_id_current = 0;
    mavo_mutex_release(pd->cap_mutex);
    // Called after the mutex is released, so that reading the capabilities from there would not
    // block on it.
    power_on_usb_pd_update(pd->power, 5000, passive_ma);
}

} // namespace

void pd_cc_line_change(PowerUsbPd* pd) {
    uint32_t passive_ma = passive_current_ma(0);
    if (pd->cc_line != 0) {
        mavo_hal_ucpd_select_line(pd->cc_line);
        // A new attachment counts message IDs from 0 and assumes revision 3.0 until the source's
        // first header tells its own.
        pd->tx_msg_id = 0;
        pd->src_rev_id = PD_REVISION_30;
        mavo_hal_ucpd_rx_dma_start();
        mavo_hal_ucpd_enable_interrupts(kAttachedInterrupts);
        passive_ma = passive_current_ma(pd->cc_line_level);
    } else {
        phy_off();
    }
    report_passive(pd, passive_ma);
}

void pd_fallback(PowerUsbPd* pd) {
    phy_off();
    // The line is still attached, so its level gives the current, unlike the fixed 500 mA after a
    // detach.
    report_passive(pd, passive_current_ma(pd->cc_line_level));
}

// A Request with one object, revision field 2 and ID 1 gives 0x1282. The role bits stay 0 for sink
// and UFP.
uint16_t pd_header(const PowerUsbPd* pd, uint8_t type, uint8_t objects) {
    return (uint16_t)(type | (pd->src_rev_id << 6) | (pd->tx_msg_id << 9) | (objects << 12));
}

void pd_transmit(PowerUsbPd* pd, const uint8_t* data, uint32_t size) {
    mavo_check(size <= PD_DATA_MAX);
    // Taken before the copy: tx_buf may still be going out, and the interrupt releases it only at
    // the end.
    mavo_semaphore_acquire(pd->tx_idle_sem, MavoWaitForever);
    memcpy(pd->tx_buf, data, size);
    pd->tx_len = size;
    mavo_hal_ucpd_transmit_sop(pd->tx_buf, size);
}
