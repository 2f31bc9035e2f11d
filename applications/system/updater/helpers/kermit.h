#pragma once
// A send-only Kermit engine: sends one file under the name "FIRMWA.RPS", one packet per answer of the
// receiver. It does no I/O of its own: the file is read and packets are sent through the owner's callbacks,
// and the owner feeds it the receiver's bytes and decides when the transfer has stalled. Type-1 block check,
// '#' control prefix, no eighth-bit prefix, no repeat counts, no windows, extended packets for file data.
//
// Misuse (NULL arguments, a start outside Idle) is fatal.

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct {
    // Up to length bytes of the file into buffer; 0 at its end, negative on a read error.
    int32_t (*src_file_read)(void* context, uint8_t* buffer, size_t length);
    // Transmits; a packet counts as sent only when the full length is answered.
    int32_t (*comms_send)(void* context, const uint8_t* data, size_t length);
} KermitIo;

typedef struct Kermit Kermit;

// io is kept by reference.
Kermit* kermit_alloc(const KermitIo* io, void* io_context);
void kermit_free(Kermit* kermit);

// Back to Idle: sequence 0, default lengths, nothing held.
void kermit_reset_state(Kermit* kermit);
// Sends the Send-Init packet; timeout_seconds is the time-out asked of the receiver. Only in Idle.
bool kermit_start(Kermit* kermit, uint8_t timeout_seconds);
// Takes the receiver's bytes; false at the first one that breaks the protocol (the transfer has failed).
bool kermit_feed_serial_data(Kermit* kermit, const uint8_t* data, size_t length);
// True until the receiver has acknowledged the final Break.
bool kermit_is_active(Kermit* kermit);

#ifdef __cplusplus
}
#endif
