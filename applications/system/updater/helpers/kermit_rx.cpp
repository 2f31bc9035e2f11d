// The receiver's packets: framing byte by byte, then what each answer makes the sender do next.
#include "applications/system/updater/helpers/kermit_internal.h"
#include "lib/runtime/check/check.h"
#include "lib/runtime/log/log.h"

#define KERMIT_ERROR(...) mavo_log_print_format(MavoLogLevelError, KERMIT_TAG, __VA_ARGS__)

static void kermit_rx_drop(Kermit* kermit) {
    if (kermit->rx.contents) {
        kermit_packet_free(kermit->rx.contents);
        kermit->rx.contents = NULL;
    }
    kermit->rx.state = KermitPacketStateWaitMark;
}

// Receivers may answer with more fields than were asked about (checkpointing, system type and so on); they
// follow the thirteen this engine reads and are ignored.
static bool kermit_parse_session_params(Kermit* kermit, const KermitPacket* ack) {
    if (ack->sz < (int32_t)sizeof(KermitInitPacket)) {
        KERMIT_ERROR("Invalid ACK packet size: %ld", (long)ack->sz);
        return false;
    }
    const KermitInitPacket* params = (const KermitInitPacket*)ack->data;
    uint32_t max_length = kermit_unchar(params->maxl);
    uint32_t max_ext_length = kermit_unchar(params->maxlx1) * 95u + kermit_unchar(params->maxlx2);
    // The file name must fit a normal packet and a data packet must carry at least one byte; lengths too
    // small for that are refused, the defaults kept, so the header can still go out.
    if (max_length < sizeof(KERMIT_FILE_NAME) - 1 || max_ext_length < 2) {
        KERMIT_ERROR("Unusable receiver lengths: max len %ld, max ext len %ld", (long)max_length,
                     (long)max_ext_length);
        return false;
    }
    kermit->max_packet_length = max_length;
    kermit->max_ext_packet_length = max_ext_length;
    mavo_log_print_format(MavoLogLevelInfo, KERMIT_TAG, "Established max len: %ld, max ext len: %ld",
                          (long)kermit->max_packet_length, (long)kermit->max_ext_packet_length);
    return true;
}

// The packet that answers an ACK in the current transfer state; NULL with *ok false when there is none to
// send because of an error. Done needs nothing more.
static KermitPacket* kermit_next_packet(Kermit* kermit, const KermitPacket* ack, bool* ok) {
    *ok = true;
    switch (kermit->file_transfer_state) {
    case KermitFileTransferStateSyncParams: {
        kermit->file_transfer_state = KermitFileTransferStateSendFileData;
        // The header goes out even when the parameters are unusable; the answer is false then.
        *ok = kermit_parse_session_params(kermit, ack);
        return kermit_create_packet(kermit, KermitPacketTypeFile, (const uint8_t*)KERMIT_FILE_NAME,
                                    sizeof(KERMIT_FILE_NAME) - 1);
    }
    case KermitFileTransferStateSendFileData: {
        KermitPacket* packet = kermit_encode_file_data_packet(kermit);
        *ok = packet != NULL;
        return packet;
    }
    case KermitFileTransferStateSendFileEof:
        kermit->file_transfer_state = KermitFileTransferStateSendBreak;
        return kermit_create_packet(kermit, KermitPacketTypeBreak, NULL, 0);
    case KermitFileTransferStateSendBreak:
        kermit->file_transfer_state = KermitFileTransferStateDone;
        mavo_log_print_format(MavoLogLevelInfo, KERMIT_TAG, "File transfer done");
        return NULL;
    default:
        KERMIT_ERROR("Invalid state for ACK packet: %d", (int)kermit->file_transfer_state);
        *ok = false;
        return NULL;
    }
}

static bool kermit_process_packet(Kermit* kermit) {
    KermitRx* rx = &kermit->rx;
    if ((rx->seq + 1u) % KERMIT_SEQ_MODULO != kermit->seq_counter) {
        KERMIT_ERROR("Broken sequencing");
        return false;
    }
    switch (rx->type) {
    case KermitPacketTypeNak: {
        if (!kermit->last_packet) {
            KERMIT_ERROR("NAK received with no packet to retransmit");
            return false;
        }
        mavo_log_print_format(MavoLogLevelWarn, KERMIT_TAG, "NAK received, retransmitting last packet");
        KermitPacket* last = kermit->last_packet;
        return kermit->io->comms_send(kermit->io_context, last->data, (size_t)last->sz) == last->sz;
    }
    case KermitPacketTypeAck: {
        if (kermit->last_packet) {
            kermit_packet_free(kermit->last_packet);
            kermit->last_packet = NULL;
        }
        bool ok;
        KermitPacket* next = kermit_next_packet(kermit, rx->contents, &ok);
        if (next && !kermit_tx_packet(kermit, next)) {
            return false;
        }
        return ok;
    }
    default:
        KERMIT_ERROR("Unsupported packet type: '%c' (%02xh)", (char)rx->type, (unsigned)rx->type);
        return false;
    }
}

bool kermit_feed_byte(Kermit* kermit, uint8_t byte) {
    KermitRx* rx = &kermit->rx;
    switch (rx->state) {
    case KermitPacketStateWaitMark:
        if (byte == KERMIT_MARK) {
            rx->state = KermitPacketStateWaitLen;
        }
        return true;
    case KermitPacketStateWaitLen: {
        uint8_t length = kermit_unchar(byte);
        if (length > kermit->max_packet_length) {
            KERMIT_ERROR("Invalid packet length: %u > %lu", (unsigned)length,
                         (unsigned long)kermit->max_packet_length);
            rx->state = KermitPacketStateError;
            return false;
        }
        if (rx->contents) {
            KERMIT_ERROR("Packet already allocated but not processed");
            rx->state = KermitPacketStateError;
            return false;
        }
        if (length < 3) {
            KERMIT_ERROR("Invalid packet length: %u < 3", (unsigned)length);
            rx->state = KermitPacketStateError;
            return false;
        }
        rx->len = (uint8_t)(length - 3);
        rx->sum = byte;
        rx->contents = kermit_packet_alloc(rx->len);
        rx->state = KermitPacketStateWaitSeq;
        return true;
    }
    case KermitPacketStateWaitSeq:
        rx->seq = kermit_unchar(byte);
        rx->sum += byte;
        rx->state = KermitPacketStateWaitType;
        return true;
    case KermitPacketStateWaitType:
        rx->type = byte;
        rx->sum += byte;
        rx->state = rx->len > 0 ? KermitPacketStateWaitContents : KermitPacketStateWaitChecksum;
        return true;
    case KermitPacketStateWaitContents:
        rx->contents->data[rx->contents->sz - rx->len] = byte;
        rx->sum += byte;
        rx->len--;
        if (byte == KERMIT_END) {
            rx->state = KermitPacketStateError;
        }
        if (rx->len == 0) {
            rx->state = KermitPacketStateWaitChecksum;
        }
        return true;
    case KermitPacketStateWaitChecksum:
        rx->checksum = byte;
        rx->state = KermitPacketStateWaitEnd;
        return true;
    case KermitPacketStateWaitEnd: {
        if (byte != KERMIT_END) {
            KERMIT_ERROR("Invalid end of packet");
            rx->state = KermitPacketStateError;
            return false;
        }
        if (kermit_checksum_of_sum(rx->sum) != rx->checksum) {
            // Dropped without a NAK: the owner's watchdog ends a transfer that stalls on it.
            KERMIT_ERROR("Checksum mismatch");
            kermit_rx_drop(kermit);
            return true;
        }
        bool ok = kermit_process_packet(kermit);
        kermit_rx_drop(kermit);
        return ok;
    }
    case KermitPacketStateError:
        KERMIT_ERROR("Error state");
        KERMIT_ERROR("Invalid state: %d", (int)rx->state);
        return false;
    default:
        KERMIT_ERROR("Invalid state: %d", (int)rx->state);
        return false;
    }
}
