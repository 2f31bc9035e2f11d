/*
 * Decodes a heatshrink bit stream in steps, within a fixed amount of memory. The caller feeds
 * bytes with sink, drains output with poll until it reports Empty, repeats, and calls finish once
 * the input is over. Inside poll a state machine reads a tag bit, then either an 8-bit literal or
 * an index and a count that start a copy from the window. Every output byte also enters the
 * window, where later references find it. Partly read fields and unfinished copies stay in the
 * decoder, so input and output may be split anywhere.
 */
#include "platform/heatshrink/heatshrink_decoder.h"

#include <cstdlib>
#include <cstring>

// What the next bits of the stream are.
enum HeatshrinkDecoderState : uint8_t {
    HeatshrinkDecoderStateTag,
    HeatshrinkDecoderStateLiteral,
    HeatshrinkDecoderStateIndex,
    HeatshrinkDecoderStateCount,
    HeatshrinkDecoderStateCopy, // a back-reference is being written out
};

struct HeatshrinkDecoder {
    // Throughout, input_index <= input_size <= input_buffer_size.
    uint16_t input_buffer_size;
    // Base-2 logarithm of the window size, and also the bit width of an index field; lookahead_sz2
    // is likewise the width of a count field.
    uint8_t window_sz2;
    uint8_t lookahead_sz2;

    uint16_t input_size;  // bytes held in input
    uint16_t input_index; // next byte of input to take bits from
    uint8_t current_byte;
    uint8_t bits_left; // bits of current_byte not yet read

    uint8_t state;
    uint8_t field_bits;   // bits of the current field read so far, kept across polls
    uint16_t field_value; // those bits

    uint16_t copy_offset;    // 1..2^window_sz2
    uint16_t copy_remaining; // bytes of the reference still to write
    uint16_t head;           // next window slot to write, modulo the window size

    uint8_t* input;
    uint8_t* window;
};

static uint16_t decoder_window_size(const HeatshrinkDecoder* decoder) {
    return (uint16_t)(1u << decoder->window_sz2);
}

HeatshrinkDecoder* heatshrink_decoder_alloc(uint16_t input_buffer_size, uint8_t window_sz2,
                                            uint8_t lookahead_sz2) {
    // Returns null for sizes out of range as well as for a failed allocation.
    if (input_buffer_size == 0 || window_sz2 < HEATSHRINK_WINDOW_SZ2_MIN ||
        window_sz2 > HEATSHRINK_WINDOW_SZ2_MAX || lookahead_sz2 < HEATSHRINK_LOOKAHEAD_SZ2_MIN ||
        lookahead_sz2 >= window_sz2) {
        return nullptr;
    }
    // One block: the record, then the input buffer, then the window.
    size_t window_size = (size_t)1 << window_sz2;
    // A single allocation lets heatshrink_decoder_free release everything at once; the two
    // trailing areas are plain bytes and need no alignment.
    uint8_t* block = (uint8_t*)malloc(sizeof(HeatshrinkDecoder) + input_buffer_size + window_size);
    if (block == nullptr) {
        return nullptr;
    }
    HeatshrinkDecoder* decoder = (HeatshrinkDecoder*)block;
    decoder->input_buffer_size = input_buffer_size;
    decoder->window_sz2 = window_sz2;
    decoder->lookahead_sz2 = lookahead_sz2;
    decoder->input = block + sizeof(HeatshrinkDecoder);
    decoder->window = decoder->input + input_buffer_size;
    heatshrink_decoder_reset(decoder);
    return decoder;
}

void heatshrink_decoder_free(HeatshrinkDecoder* decoder) {
    free(decoder);
}

// Keeps the sizes and buffers but drops unread input and any unfinished field or copy, so a new
// stream can start.
void heatshrink_decoder_reset(HeatshrinkDecoder* decoder) {
    decoder->input_size = 0;
    decoder->input_index = 0;
    decoder->current_byte = 0;
    decoder->bits_left = 0;
    decoder->state = HeatshrinkDecoderStateTag;
    decoder->field_bits = 0;
    decoder->field_value = 0;
    decoder->copy_offset = 0;
    decoder->copy_remaining = 0;
    decoder->head = 0;
    // A reference reaching back before the start of the stream then yields zeros instead of
    // leftover data.
    memset(decoder->window, 0, decoder_window_size(decoder));
}

HeatshrinkSinkResult heatshrink_decoder_sink(HeatshrinkDecoder* decoder, const uint8_t* in, size_t size,
                                             size_t* input_size) {
    if (decoder == nullptr || in == nullptr || input_size == nullptr) {
        return HeatshrinkSinkResultErrorNull;
    }
    // Make room by dropping the bytes already read.
    if (decoder->input_index > 0) {
        uint16_t unread = (uint16_t)(decoder->input_size - decoder->input_index);
        memmove(decoder->input, decoder->input + decoder->input_index, unread);
        decoder->input_size = unread;
        decoder->input_index = 0;
    }
    // Unread bytes limit what fits: with a 32-byte buffer and 30 unread, an offer of 10 takes 2.
    // The caller must offer the rest again from in + *input_size, after polling if the result was
    // Full.
    size_t room = (size_t)(decoder->input_buffer_size - decoder->input_size);
    if (room == 0) {
        *input_size = 0;
        return HeatshrinkSinkResultFull;
    }
    size_t taken = size < room ? size : room;
    memcpy(decoder->input + decoder->input_size, in, taken);
    decoder->input_size = (uint16_t)(decoder->input_size + taken);
    *input_size = taken;
    return HeatshrinkSinkResultOk;
}

static uint8_t decoder_field_width(const HeatshrinkDecoder* decoder) {
    switch (decoder->state) {
    case HeatshrinkDecoderStateTag:
        return 1;
    case HeatshrinkDecoderStateLiteral:
        return 8;
    case HeatshrinkDecoderStateIndex:
        return decoder->window_sz2;
    case HeatshrinkDecoderStateCount:
        return decoder->lookahead_sz2;
    default:
        // Copying reads no bits from the stream.
        return 0;
    }
}

// Reads the field of the current state. False when the input runs out first; the bits read so far are
// kept for the next call.
static bool decoder_read_field(HeatshrinkDecoder* decoder, uint16_t* value) {
    // A field may span several bytes: an 11-bit index with 3 bits left in the current byte takes
    // those 3, then 8 from the next.
    uint8_t width = decoder_field_width(decoder);
    while (decoder->field_bits < width) {
        if (decoder->bits_left == 0) {
            if (decoder->input_index == decoder->input_size) {
                return false;
            }
            decoder->current_byte = decoder->input[decoder->input_index++];
            decoder->bits_left = 8;
        }
        uint8_t wanted = (uint8_t)(width - decoder->field_bits);
        uint8_t take = wanted < decoder->bits_left ? wanted : decoder->bits_left;
        // Bits are taken from the top down. For 0xB4 (10110100) with 7 bits left and take 3, the
        // shift by 4 gives 1011 and the mask leaves 011.
        uint32_t bits = ((uint32_t)decoder->current_byte >> (decoder->bits_left - take)) & ((1u << take) - 1);
        decoder->field_value = (uint16_t)(((uint32_t)decoder->field_value << take) | bits);
        decoder->field_bits = (uint8_t)(decoder->field_bits + take);
        decoder->bits_left = (uint8_t)(decoder->bits_left - take);
    }
    *value = decoder->field_value;
    // Cleared only when the field is complete, so the next one starts empty.
    decoder->field_value = 0;
    decoder->field_bits = 0;
    return true;
}

// Does not check for room in out; poll makes sure of it before each call.
static void decoder_emit(HeatshrinkDecoder* decoder, uint8_t byte, uint8_t* out, size_t* output_size) {
    decoder->window[decoder->head] = byte;
    // The mask wraps because the window size is a power of two: in a 256-byte window, slot 255 is
    // followed by (255 + 1) & 255 = 0.
    decoder->head = (uint16_t)((decoder->head + 1) & (decoder_window_size(decoder) - 1));
    out[(*output_size)++] = byte;
}

// Each call fills out from its beginning, so the caller must use up the earlier output first. More
// means out is full, and Empty that the input ran out.
HeatshrinkPollResult heatshrink_decoder_poll(HeatshrinkDecoder* decoder, uint8_t* out, size_t out_size,
                                             size_t* output_size) {
    if (decoder == nullptr || out == nullptr || output_size == nullptr) {
        return HeatshrinkPollResultErrorNull;
    }
    *output_size = 0;
    uint16_t value = 0;
    for (;;) {
        // Checked before every step, which guarantees a literal its one byte. An out_size of 0
        // therefore returns More without progress.
        if (*output_size == out_size) {
            return HeatshrinkPollResultMore;
        }
        switch (decoder->state) {
        case HeatshrinkDecoderStateTag:
            if (!decoder_read_field(decoder, &value)) {
                return HeatshrinkPollResultEmpty;
            }
            decoder->state = value ? HeatshrinkDecoderStateLiteral : HeatshrinkDecoderStateIndex;
            break;
        case HeatshrinkDecoderStateLiteral:
            if (!decoder_read_field(decoder, &value)) {
                return HeatshrinkPollResultEmpty;
            }
            decoder_emit(decoder, (uint8_t)value, out, output_size);
            decoder->state = HeatshrinkDecoderStateTag;
            break;
        case HeatshrinkDecoderStateIndex:
            if (!decoder_read_field(decoder, &value)) {
                return HeatshrinkPollResultEmpty;
            }
            // The stream stores distance minus one, so 0 means the previous byte; the count is
            // stored the same way.
            decoder->copy_offset = (uint16_t)(value + 1);
            decoder->state = HeatshrinkDecoderStateCount;
            break;
        case HeatshrinkDecoderStateCount:
            if (!decoder_read_field(decoder, &value)) {
                return HeatshrinkPollResultEmpty;
            }
            decoder->copy_remaining = (uint16_t)(value + 1);
            decoder->state = HeatshrinkDecoderStateCopy;
            break;
        case HeatshrinkDecoderStateCopy: {
            // Byte by byte, so a reference overlapping its own output repeats it.
            uint16_t mask = (uint16_t)(decoder_window_size(decoder) - 1);
            while (decoder->copy_remaining > 0 && *output_size < out_size) {
                // The mask also wraps a negative difference: with head 2, offset 5 and 256 bytes,
                // -3 & 255 is slot 253.
                uint8_t byte = decoder->window[(decoder->head - decoder->copy_offset) & mask];
                decoder_emit(decoder, byte, out, output_size);
                decoder->copy_remaining--;
            }
            // If out filled up first, the state stays Copy and the next poll resumes with the
            // remaining count.
            if (decoder->copy_remaining == 0) {
                decoder->state = HeatshrinkDecoderStateTag;
            }
            break;
        }
        default:
            return HeatshrinkPollResultErrorUnknown;
        }
    }
}

HeatshrinkFinishResult heatshrink_decoder_finish(HeatshrinkDecoder* decoder) {
    if (decoder == nullptr) {
        return HeatshrinkFinishResultErrorNull;
    }
    // Whole unread bytes or an unfinished copy can still give output, so the caller must poll
    // again.
    if (decoder->state == HeatshrinkDecoderStateCopy || decoder->input_index < decoder->input_size) {
        return HeatshrinkFinishResultMore;
    }
    // Only the rest of the last byte is left: if it completes the current field, polling goes on;
    // otherwise it is padding.
    uint8_t needed = (uint8_t)(decoder_field_width(decoder) - decoder->field_bits);
    return decoder->bits_left >= needed ? HeatshrinkFinishResultMore : HeatshrinkFinishResultDone;
}
