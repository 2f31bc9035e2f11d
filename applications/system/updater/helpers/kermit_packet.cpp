// Building and sending packets, and the file data encoding.
#include <stdlib.h>
#include <string.h>

#include "applications/system/updater/helpers/kermit_internal.h"
#include "lib/runtime/check/check.h"
#include "lib/runtime/log/log.h"

// Builds framed packets, sends them and turns file bytes into data packets. Both create functions
// fill a header and share kermit_frame_packet, which appends the block check and end of line;
// kermit_tx_packet then takes ownership and keeps the sent packet for a retransmission. The header
// structs are copied to the wire byte for byte, so these sizes must hold without padding.
static_assert(sizeof(KermitPacketHeader) == 4, "normal header is 4 bytes");
static_assert(sizeof(KermitPacketExtHeader) == 7, "extended header is 7 bytes");
static_assert(sizeof(KermitPacketFooter) == 2, "footer is 2 bytes");
static_assert(sizeof(KermitInitPacket) == 13, "Send-Init data is 13 bytes");

// Folds bits 6 and 7 of the sum into the low six. An empty 'Z' packet with sequence 3 sums to 35 +
// 35 + 90 = 160; 160 + 2 = 162, and 162 & 63 = 34, sent as 'B'.
uint8_t kermit_checksum_of_sum(uint32_t sum) {
    return kermit_tochar((sum + ((sum >> 6) & 3u)) & 63u);
}

uint8_t kermit_checksum(const uint8_t* data, size_t length) {
    uint32_t sum = 0;
    for (size_t i = 0; i < length; i++) {
        sum += data[i];
    }
    return kermit_checksum_of_sum(sum);
}

KermitPacket* kermit_packet_alloc(size_t size) {
    KermitPacket* packet = (KermitPacket*)malloc(sizeof(KermitPacket));
    packet->data = size > 0 ? (uint8_t*)calloc(1, size) : NULL;
    packet->sz = (int32_t)size;
    return packet;
}

void kermit_packet_free(KermitPacket* packet) {
    mavo_check(packet);
    free(packet->data);
    free(packet);
}

// Leaves the counter one past the number handed out, 63 wrapping to 0; kermit_process_packet
// relies on that to match an answer to the latest packet.
static uint8_t kermit_next_seq(Kermit* kermit) {
    uint8_t seq = kermit->seq_counter;
    kermit->seq_counter = (uint8_t)((seq + 1u) % KERMIT_SEQ_MODULO);
    return seq;
}

// The header, the data, then the block check over everything after the mark, and the end of line.
static KermitPacket* kermit_frame_packet(const void* header, size_t header_size, const uint8_t* data,
                                         size_t length) {
    mavo_check(length == 0 || data);
    KermitPacket* packet = kermit_packet_alloc(header_size + length + sizeof(KermitPacketFooter));
    memcpy(packet->data, header, header_size);
    if (length > 0) {
        memcpy(packet->data + header_size, data, length);
    }
    size_t checked = header_size + length;
    KermitPacketFooter footer = {kermit_checksum(packet->data + 1, checked - 1), KERMIT_END};
    memcpy(packet->data + checked, &footer, sizeof(footer));
    return packet;
}

KermitPacket* kermit_create_packet(Kermit* kermit, KermitPacketType type, const uint8_t* data,
                                   size_t length) {
    mavo_check(kermit);
    mavo_check(length <= kermit->max_packet_length);
    // The 3 counts sequence, type and block check: the ten-character file name gives 13, sent as
    // '-'.
    KermitPacketHeader header = {KERMIT_MARK, kermit_tochar((uint32_t)length + 3u),
                                 kermit_tochar(kermit_next_seq(kermit)), (uint8_t)type};
    return kermit_frame_packet(&header, sizeof(header), data, length);
}

KermitPacket* kermit_create_ext_packet(Kermit* kermit, KermitPacketType type, const uint8_t* data,
                                       size_t length) {
    mavo_check(kermit);
    mavo_check(length <= kermit->max_ext_packet_length && length <= KERMIT_MAX_EXT_DATA_LENGTH);
    // The extended length counts the block check too.
    uint32_t counted = (uint32_t)length + 1u;
    KermitPacketExtHeader header = {KERMIT_MARK,
                                    kermit_tochar(0),
                                    kermit_tochar(kermit_next_seq(kermit)),
                                    (uint8_t)type,
                                    kermit_tochar(counted / 95u),
                                    kermit_tochar(counted % 95u),
                                    0};
    // Covers the five bytes from blank to length2, and must be set before framing because the
    // block check includes it. For 200 data bytes the counted 201 splits into 2 and 11.
    header.header_checksum = kermit_checksum(&header.blank, 5);
    return kermit_frame_packet(&header, sizeof(header), data, length);
}

// Takes ownership either way. The packet must not be last_packet itself, which would be freed and
// then kept.
bool kermit_tx_packet(Kermit* kermit, KermitPacket* packet) {
    mavo_check(kermit);
    mavo_check(packet);
    int32_t sent = kermit->io->comms_send(kermit->io_context, packet->data, (size_t)packet->sz);
    if (sent != packet->sz) {
        kermit_packet_free(packet);
        return false;
    }
    if (kermit->last_packet) {
        kermit_packet_free(kermit->last_packet);
    }
    kermit->last_packet = packet;
    return true;
}

// Control characters (C0, C1 and DEL) go as '#' and the character with bit 6 flipped; the prefix itself is
// doubled; everything else, the upper half included, goes as it is (no eighth-bit prefixing).
static size_t kermit_encode_byte(uint8_t byte, uint8_t* out) {
    // The mask catches 0x00-0x1F and 0x80-0x9F: 0x0D becomes "#M", and 0x7F becomes "#?".
    if ((byte & 0x60u) == 0 || byte == 0x7F) {
        out[0] = KERMIT_QCTL;
        out[1] = kermit_ctl(byte);
        return 2;
    }
    if (byte == KERMIT_QCTL) {
        out[0] = KERMIT_QCTL;
        out[1] = KERMIT_QCTL;
        return 2;
    }
    out[0] = byte;
    return 1;
}

KermitPacket* kermit_encode_file_data_packet(Kermit* kermit) {
    mavo_check(kermit->max_ext_packet_length > 1);
    // At most two characters per byte, so half the extended length always fits, and half of what the
    // length characters can count.
    uint32_t limit = kermit->max_ext_packet_length;
    // The default 9024 is capped to 9023 and halved to 4511 raw bytes, at most 9022 once encoded.
    size_t chunk = (limit < KERMIT_MAX_EXT_DATA_LENGTH ? limit : KERMIT_MAX_EXT_DATA_LENGTH) / 2u;
    uint8_t* raw = (uint8_t*)malloc(chunk);
    int32_t read = kermit->io->src_file_read(kermit->io_context, raw, chunk);
    // A count above chunk is treated as a read error, since the loop below would run past raw. No
    // sequence number has been used yet.
    if (read < 0 || (size_t)read > chunk) {
        mavo_log_print_format(MavoLogLevelError, KERMIT_TAG, "File read error");
        free(raw);
        return NULL;
    }
    KermitPacket* packet;
    // Only a read of 0 ends the file; a short read just makes a smaller packet. An empty file goes
    // from header straight to EOF, and the next ACK then brings the Break.
    if (read == 0) {
        mavo_log_print_format(MavoLogLevelInfo, KERMIT_TAG, "EOF packet");
        packet = kermit_create_packet(kermit, KermitPacketTypeEof, NULL, 0);
        kermit->file_transfer_state = KermitFileTransferStateSendFileEof;
    } else {
        uint8_t* encoded = (uint8_t*)malloc(2u * (size_t)read);
        size_t length = 0;
        for (int32_t i = 0; i < read; i++) {
            length += kermit_encode_byte(raw[i], encoded + length);
        }
        packet = kermit_create_ext_packet(kermit, KermitPacketTypeData, encoded, length);
        free(encoded);
    }
    free(raw);
    return packet;
}
