#pragma once
// The sink's state, shared by its interrupt side and its event-loop side.

#include "applications/services/power/power_service/power_usb_pd.h"
#include "lib/runtime/sync/sync.h"

#define USB_PD_TAG "UsbPD"
#define PD_DATA_MAX 32u

typedef enum {
    PdEventIdCCState = 0,
    PdEventIdRxDone = 1,
    PdEventIdRxError = 2,
    PdEventIdHrst = 3,
    PdEventIdCCPoll = 4,
    PdEventIdStart = 5,
    PdEventIdRequest = 6,
    PdEventIdPpsKeepAlive = 7,
} PdEventId;

typedef struct {
    uint8_t event; // PdEventId
    union {
        struct {
            uint8_t cc1;
            uint8_t cc2;
        } cc_state;
        struct {
            uint32_t ord_set_type;
            uint8_t data[PD_DATA_MAX];
        } rx_done;
        struct {
            uint32_t voltage_mv;
            uint32_t current_ma;
        } request_power;
    };
} PdMessage;

#ifdef __cplusplus
static_assert(sizeof(PdMessage) == 40, "a PD event is 40 bytes");
#endif

// USB PD message header fields.
#define PD_HEADER_TYPE(h) ((h)&0x1Fu)
#define PD_HEADER_DATA_ROLE(h) (((h) >> 5) & 1u)
#define PD_HEADER_REVISION(h) (((h) >> 6) & 3u)
#define PD_HEADER_POWER_ROLE(h) (((h) >> 8) & 1u)
#define PD_HEADER_MSG_ID(h) (((h) >> 9) & 7u)
#define PD_HEADER_OBJECTS(h) (((h) >> 12) & 7u)
#define PD_HEADER_EXTENDED(h) (((h) >> 15) & 1u)

enum {
    PdControlGoodCrc = 1,
    PdControlAccept = 3,
    PdControlReject = 4,
    PdControlPsRdy = 6,
    PdControlGetSinkCap = 8,
    PdControlNotSupported = 16,
};

enum {
    PdDataSourceCapabilities = 1,
    PdDataRequest = 2,
    PdDataSinkCapabilities = 4,
};

#define PD_REVISION_30 2u

struct PowerUsbPd {
    MavoMessageQueue* message_queue;
    MavoTimer* cc_poll_timer;
    MavoTimer* pps_keep_alive_timer;
    MavoSemaphore* tx_idle_sem;
    MavoMutex* cap_mutex;
    PowerUsbPdCapability caps;
    uint8_t req_cap_id;
    uint32_t req_voltage;
    uint32_t req_current;
    uint8_t cc_line;
    uint8_t cc_line_level;
    uint16_t cc_irq_last; // CC1 state in the low byte, CC2 in the high byte; 0xFFFF none yet
    PdMessage rx_msg;
    uint32_t rx_irq_ord_set;
    uint8_t tx_buf[PD_DATA_MAX];
    uint32_t tx_len;
    uint8_t tx_good_crc[2];
    uint8_t tx_msg_id;
    uint8_t src_rev_id;
    uint8_t hrst_count;
    bool started;
    bool pps_keep_alive;
    Power* power;
};

// Interrupt side.
void pd_ucpd_init(PowerUsbPd* pd);
void pd_cc_line_change(PowerUsbPd* pd);
// Passive mode: the PHY off, the line kept, the Type-C current reported.
void pd_fallback(PowerUsbPd* pd);
uint16_t pd_header(const PowerUsbPd* pd, uint8_t type, uint8_t objects);
// Waits until the transmitter is idle.
void pd_transmit(PowerUsbPd* pd, const uint8_t* data, uint32_t size);
