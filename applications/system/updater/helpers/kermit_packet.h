#pragma once
// Kermit packets as this engine builds them: the normal format (length in one character) and the extended
// format (length in two characters behind a header check), both closed by a type-1 block check and CR.

#include <stddef.h>
#include <stdint.h>

#include "applications/system/updater/helpers/kermit.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef enum {
    KermitPacketTypeInit = 'S',
    KermitPacketTypeFile = 'F',
    KermitPacketTypeData = 'D',
    KermitPacketTypeEof = 'Z',
    KermitPacketTypeBreak = 'B',
    KermitPacketTypeAck = 'Y',
    KermitPacketTypeNak = 'N',
} KermitPacketType;

typedef struct {
    uint8_t* data; // owned; NULL for an empty packet
    int32_t sz;
} KermitPacket;

typedef struct {
    uint8_t mark;
    uint8_t length;
    uint8_t seq;
    uint8_t type;
} KermitPacketHeader;

typedef struct {
    uint8_t mark;
    uint8_t blank;
    uint8_t seq;
    uint8_t type;
    uint8_t length1;
    uint8_t length2;
    uint8_t header_checksum;
} KermitPacketExtHeader;

typedef struct {
    uint8_t checksum;
    uint8_t end;
} KermitPacketFooter;

// The data field of the Send-Init packet, in wire order.
typedef struct {
    uint8_t maxl;
    uint8_t timo;
    uint8_t npad;
    uint8_t padc;
    uint8_t eol;
    uint8_t qctl;
    uint8_t ebq;
    uint8_t bct;
    uint8_t rpt;
    uint8_t capas;
    uint8_t wslots;
    uint8_t maxlx1;
    uint8_t maxlx2;
} KermitInitPacket;

#define KERMIT_MARK 0x01
#define KERMIT_END 0x0D
#define KERMIT_QCTL '#'

static inline uint8_t kermit_tochar(uint32_t x) {
    return (uint8_t)(x + 32u);
}
static inline uint8_t kermit_unchar(uint8_t b) {
    return (uint8_t)(b - 32u);
}
static inline uint8_t kermit_ctl(uint8_t x) {
    return (uint8_t)(x ^ 64u);
}

// The type-1 check character of a byte sum, and of a run of bytes.
uint8_t kermit_checksum_of_sum(uint32_t sum);
uint8_t kermit_checksum(const uint8_t* data, size_t length);

// A packet of size bytes (zero-filled; no buffer for 0).
KermitPacket* kermit_packet_alloc(size_t size);
void kermit_packet_free(KermitPacket* packet);
// Each takes the next sequence number. length is at most the receiver's normal (extended) data length, and
// data is given whenever length is not 0.
KermitPacket* kermit_create_packet(Kermit* kermit, KermitPacketType type, const uint8_t* data, size_t length);
KermitPacket* kermit_create_ext_packet(Kermit* kermit, KermitPacketType type, const uint8_t* data,
                                       size_t length);
// Sends the packet; when it went out whole it becomes the packet kept for retransmission, else it is freed.
bool kermit_tx_packet(Kermit* kermit, KermitPacket* packet);

#ifdef __cplusplus
}
#endif
