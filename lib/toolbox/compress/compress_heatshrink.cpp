// Heatshrink through the platform's decoder. The decoder reports no end of its own: a read fails when the
// source runs dry before the requested bytes are produced.

#include <stdlib.h>
#include <string.h>

#include "lib/runtime/check/check.h"
#include "lib/toolbox/compress/compress_internal.h"

static void hs_free(CompressStreamDecoder* decoder) {
    heatshrink_decoder_free(decoder->heatshrink);
    free(decoder->decode_buffer);
    free(decoder);
}

// Moves buffered input into the decoder while it takes any; the rest goes to the buffer's start.
static bool hs_sink_buffered(CompressStreamDecoder* decoder) {
    size_t sunk = 0;
    while (sunk < decoder->decode_buffer_position) {
        size_t taken = 0;
        HeatshrinkSinkResult result =
            heatshrink_decoder_sink(decoder->heatshrink, decoder->decode_buffer + sunk,
                                    decoder->decode_buffer_position - sunk, &taken);
        if (result < 0) {
            return false;
        }
        // The decoder takes no more for now; the rest waits until polling has made room.
        if (taken == 0) {
            break;
        }
        sunk += taken;
    }
    // With 512 bytes buffered and 200 taken, 312 move to the front and decode_buffer_position
    // becomes 312, where the next read_cb appends. The ranges may overlap, hence memmove.
    memmove(decoder->decode_buffer, decoder->decode_buffer + sunk, decoder->decode_buffer_position - sunk);
    decoder->decode_buffer_position -= sunk;
    return true;
}

// Exactly size bytes into out, or false.
static bool hs_decode_stream_chunk(CompressStreamDecoder* decoder, uint8_t* out, size_t size) {
    size_t remaining = size;
    // Each round polls first, since the decoder may still hold output from input sunk earlier,
    // then tops up the buffer and sinks it.
    for (;;) {
        size_t produced = 0;
        HeatshrinkPollResult poll = heatshrink_decoder_poll(decoder->heatshrink, out, remaining, &produced);
        if (poll < 0) {
            return false;
        }
        out += produced;
        remaining -= produced;
        if (remaining == 0) {
            return true;
        }
        if (poll == HeatshrinkPollResultMore) {
            continue;
        }
        // A full buffer is not offered to read_cb: a request for 0 bytes could return 0 and be
        // taken for the end of the source.
        if (!decoder->is_eof && decoder->decode_buffer_position < decoder->decode_buffer_size) {
            int32_t count = decoder->read_cb(decoder->read_context,
                                             decoder->decode_buffer + decoder->decode_buffer_position,
                                             decoder->decode_buffer_size - decoder->decode_buffer_position);
            if (count < 0) {
                return false;
            }
            if (count == 0) {
                decoder->is_eof = true;
            }
            decoder->decode_buffer_position += (size_t)count;
        }
        if (!hs_sink_buffered(decoder)) {
            return false;
        }
        // Gives up only with the source exhausted, the buffer empty and no output from this
        // round's poll; a round that did produce goes on to poll again.
        if (decoder->decode_buffer_position == 0 && decoder->is_eof && produced == 0) {
            return false;
        }
    }
}

// All or nothing: where gzip_read returns a short count at the end of the data, a request reaching
// past it gives -1 here, so the caller must know how many bytes to ask for.
static ssize_t hs_read(CompressStreamDecoder* decoder, uint8_t* data_out, size_t data_out_size) {
    if (!hs_decode_stream_chunk(decoder, data_out, data_out_size)) {
        return -1;
    }
    decoder->heatshrink_produced += data_out_size;
    return (ssize_t)data_out_size;
}

static size_t hs_tell(CompressStreamDecoder* decoder) {
    return decoder->heatshrink_produced;
}

// Forward only, by decoding into a chunk that is thrown away: with a 512-byte buffer, going from
// 100 to 1300 reads 512, 512 and 176 bytes.
static bool hs_seek(CompressStreamDecoder* decoder, size_t position) {
    mavo_check(position >= decoder->heatshrink_produced);
    uint8_t* chunk = (uint8_t*)malloc(decoder->decode_buffer_size);
    bool result = true;
    while (decoder->heatshrink_produced < position) {
        size_t wanted = position - decoder->heatshrink_produced;
        if (wanted > decoder->decode_buffer_size) {
            wanted = decoder->decode_buffer_size;
        }
        if (hs_read(decoder, chunk, wanted) != (ssize_t)wanted) {
            result = false;
            break;
        }
    }
    free(chunk);
    return result;
}

// The buffered input is dropped along with the decoder's state, or bytes from the old position
// would be decoded as the start of the new run. The source itself is not rewound here.
static bool hs_reset(CompressStreamDecoder* decoder) {
    heatshrink_decoder_reset(decoder->heatshrink);
    decoder->heatshrink_produced = 0;
    decoder->decode_buffer_position = 0;
    decoder->is_eof = false;
    return true;
}

static const CompressStreamDecoderOps heatshrink_ops = {hs_free, hs_read, hs_seek, hs_tell, hs_reset};

CompressStreamDecoder* compress_heatshrink_alloc(const CompressConfigHeatshrink* config,
                                                 CompressIoCallback read_cb, void* read_context) {
    mavo_check(read_cb);
    // With size 0 there would be no room for input, and the chunks of hs_seek would be empty, so
    // its loop would not advance.
    mavo_check(config->input_buffer_sz > 0);
    HeatshrinkDecoder* heatshrink = heatshrink_decoder_alloc(
        config->input_buffer_sz, (uint8_t)config->window_sz2, (uint8_t)config->lookahead_sz2);
    // The casts above cut both sizes to 8 bits, so 264 would pass as 8; testing the uncut values
    // rejects it, and a decoder already made is released.
    if (heatshrink == NULL || config->window_sz2 > UINT8_MAX || config->lookahead_sz2 > UINT8_MAX) {
        heatshrink_decoder_free(heatshrink);
        return NULL;
    }
    CompressStreamDecoder* decoder = (CompressStreamDecoder*)calloc(1, sizeof(CompressStreamDecoder));
    decoder->ops = &heatshrink_ops;
    decoder->heatshrink = heatshrink;
    decoder->decode_buffer_size = config->input_buffer_sz;
    decoder->decode_buffer = (uint8_t*)malloc(config->input_buffer_sz);
    decoder->read_cb = read_cb;
    decoder->read_context = read_context;
    return decoder;
}
