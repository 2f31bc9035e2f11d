// The engine's life: allocation, reset, start and the feed of received bytes.
#include <stdlib.h>

#include "applications/system/updater/helpers/kermit_internal.h"
#include "lib/runtime/check/check.h"

// Creates the engine, returns it to its starting state, opens a transfer and passes received bytes
// on one at a time. After kermit_start sends the first packet, progress comes from
// kermit_feed_serial_data: a completed answer in kermit_feed_byte triggers the next packet. The
// Kermit record holds all state between calls, and io must outlive it.
Kermit* kermit_alloc(const KermitIo* io, void* io_context) {
    mavo_check(io);
    Kermit* kermit = (Kermit*)malloc(sizeof(Kermit));
    kermit->io = io;
    kermit->io_context = io_context;
    kermit_reset_state(kermit);
    return kermit;
}

void kermit_free(Kermit* kermit) {
    mavo_check(kermit);
    kermit_reset_state(kermit);
    free(kermit);
}

// Held packets are freed before rx is cleared, or their pointers would be lost. io and io_context
// stay, so the engine can be started again.
void kermit_reset_state(Kermit* kermit) {
    mavo_check(kermit);
    kermit->seq_counter = 0;
    kermit->max_packet_length = KERMIT_DEFAULT_MAX_PACKET_LENGTH;
    kermit->max_ext_packet_length = KERMIT_DEFAULT_MAX_EXT_PACKET_LENGTH;
    if (kermit->rx.contents) {
        kermit_packet_free(kermit->rx.contents);
    }
    if (kermit->last_packet) {
        kermit_packet_free(kermit->last_packet);
        kermit->last_packet = NULL;
    }
    kermit->rx = KermitRx{};
    kermit->rx.state = KermitPacketStateWaitMark;
    kermit->file_transfer_state = KermitFileTransferStateIdle;
}

bool kermit_start(Kermit* kermit, uint8_t timeout_seconds) {
    mavo_check(kermit);
    mavo_check(kermit->file_transfer_state == KermitFileTransferStateIdle);
    kermit->file_transfer_state = KermitFileTransferStateSyncParams;
    // The default extended length 9024 splits into 94 * 95 + 94, so both of its characters are
    // '~'.
    KermitInitPacket init = {
        kermit_tochar(kermit->max_packet_length),
        kermit_tochar(timeout_seconds),
        kermit_tochar(0),
        kermit_ctl(0),
        kermit_tochar(KERMIT_END),
        KERMIT_QCTL,
        'N', // no eighth-bit prefixing
        '1', // block check type 1
        kermit_tochar(0),
        kermit_tochar(2), // long packets
        kermit_tochar(0),
        kermit_tochar(kermit->max_ext_packet_length / 95u),
        kermit_tochar(kermit->max_ext_packet_length % 95u),
    };
    KermitPacket* packet =
        kermit_create_packet(kermit, KermitPacketTypeInit, (const uint8_t*)&init, sizeof(init));
    // If sending fails the state stays at SyncParams, and kermit_reset_state is needed before
    // another start.
    return kermit_tx_packet(kermit, packet);
}

bool kermit_feed_serial_data(Kermit* kermit, const uint8_t* data, size_t length) {
    mavo_check(kermit);
    mavo_check(data);
    mavo_check(length > 0);
    for (size_t i = 0; i < length; i++) {
        if (!kermit_feed_byte(kermit, data[i])) {
            return false;
        }
    }
    return true;
}

bool kermit_is_active(Kermit* kermit) {
    mavo_check(kermit);
    // Idle counts as active too, and so does a failed transfer, so this cannot tell failure from
    // progress.
    return kermit->file_transfer_state != KermitFileTransferStateDone;
}
