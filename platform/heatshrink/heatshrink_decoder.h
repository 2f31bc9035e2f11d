#pragma once

// Streaming decoder for heatshrink, an LZSS coding for small memories.
//
// The stream is a plain bit sequence, most significant bit first, with no header of its own: the window
// and look-ahead sizes come from the container. Each command starts with a tag bit: 1 is a literal (8 bits
// follow), 0 a back-reference (an index of window_sz2 bits, offset = index + 1, then a count of
// lookahead_sz2 bits, length = count + 1). The window starts zero-filled, so a reference reaching before
// the first byte reads zeros. Bits that end inside a command are padding.
//
// Use: sink compressed bytes, poll until it reports empty, sink again; at the end of the input call finish
// and poll while it reports more.

#include <cstddef>
#include <cstdint>

inline constexpr uint8_t HEATSHRINK_WINDOW_SZ2_MIN = 4;
inline constexpr uint8_t HEATSHRINK_WINDOW_SZ2_MAX = 15;
inline constexpr uint8_t HEATSHRINK_LOOKAHEAD_SZ2_MIN = 3;

struct HeatshrinkDecoder;

enum HeatshrinkSinkResult {
    HeatshrinkSinkResultOk = 0,         // some or all of the bytes were taken
    HeatshrinkSinkResultFull = 1,       // the input buffer is full: poll first
    HeatshrinkSinkResultErrorNull = -1, // a null argument
};

enum HeatshrinkPollResult {
    HeatshrinkPollResultEmpty = 0,         // all the input taken is decoded: sink more
    HeatshrinkPollResultMore = 1,          // the output buffer is full: poll again
    HeatshrinkPollResultErrorNull = -1,    // a null argument
    HeatshrinkPollResultErrorUnknown = -2, // the decoder state is corrupt
};

enum HeatshrinkFinishResult {
    HeatshrinkFinishResultDone = 0,       // every byte of the input is decoded and delivered
    HeatshrinkFinishResultMore = 1,       // output is still pending: poll
    HeatshrinkFinishResultErrorNull = -1, // a null argument
};

// A decoder holding up to input_buffer_size compressed bytes, for a window of 2^window_sz2 bytes
// (4..15) and references of up to 2^lookahead_sz2 bytes (3..window_sz2 - 1). Null when a size is out of
// range.
HeatshrinkDecoder* heatshrink_decoder_alloc(uint16_t input_buffer_size, uint8_t window_sz2,
                                            uint8_t lookahead_sz2);

void heatshrink_decoder_free(HeatshrinkDecoder* decoder);

// Back to the state of a fresh decoder: buffered input dropped, window cleared.
void heatshrink_decoder_reset(HeatshrinkDecoder* decoder);

// Copies up to size bytes of in into the decoder; *input_size receives the count taken.
HeatshrinkSinkResult heatshrink_decoder_sink(HeatshrinkDecoder* decoder, const uint8_t* in, size_t size,
                                             size_t* input_size);

// Decodes into out, up to out_size bytes; *output_size receives the count produced.
HeatshrinkPollResult heatshrink_decoder_poll(HeatshrinkDecoder* decoder, uint8_t* out, size_t out_size,
                                             size_t* output_size);

// Tells, once the input has ended, whether polling can still produce output.
HeatshrinkFinishResult heatshrink_decoder_finish(HeatshrinkDecoder* decoder);
