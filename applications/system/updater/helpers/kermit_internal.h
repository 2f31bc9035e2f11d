#pragma once
// The engine's record and what its units share.

#include <stdbool.h>
#include <stdint.h>

#include "applications/system/updater/helpers/kermit.h"
#include "applications/system/updater/helpers/kermit_packet.h"

#define KERMIT_TAG "Kermit"
#define KERMIT_DEFAULT_MAX_PACKET_LENGTH 94u
#define KERMIT_DEFAULT_MAX_EXT_PACKET_LENGTH 9024u
// The extended length counts the block check too, and its two characters count at most 94 * 95 + 94.
#define KERMIT_MAX_EXT_DATA_LENGTH 9023u
#define KERMIT_SEQ_MODULO 64u
#define KERMIT_FILE_NAME "FIRMWA.RPS"

typedef enum {
    KermitPacketStateError = 0,
    KermitPacketStateWaitMark = 1,
    KermitPacketStateWaitLen = 2,
    KermitPacketStateWaitSeq = 3,
    KermitPacketStateWaitType = 4,
    KermitPacketStateWaitContents = 5,
    KermitPacketStateWaitChecksum = 6,
    KermitPacketStateWaitEnd = 7,
} KermitPacketState;

typedef enum {
    KermitFileTransferStateIdle = 0,
    KermitFileTransferStateSyncParams = 1,
    KermitFileTransferStateSendFileName = 2,
    KermitFileTransferStateSendFileData = 3,
    KermitFileTransferStateSendFileEof = 4,
    KermitFileTransferStateSendBreak = 5,
    KermitFileTransferStateDone = 6,
} KermitFileTransferState;

// The packet being received.
typedef struct {
    KermitPacket* contents; // its data field, or NULL
    uint8_t type;           // the type letter as received: a KermitPacketType, or any other byte
    KermitPacketState state;
    uint8_t seq;
    uint8_t len; // data bytes still expected
    uint32_t sum;
    uint8_t checksum;
} KermitRx;

struct Kermit {
    uint32_t max_packet_length;
    uint32_t max_ext_packet_length;
    uint8_t seq_counter;
    const KermitIo* io;
    void* io_context;
    KermitRx rx;
    KermitPacket* last_packet; // sent and not yet acknowledged
    KermitFileTransferState file_transfer_state;
};

bool kermit_feed_byte(Kermit* kermit, uint8_t byte);
// The next data packet of the file, or the EOF packet at its end; NULL when the file cannot be read.
KermitPacket* kermit_encode_file_data_packet(Kermit* kermit);
