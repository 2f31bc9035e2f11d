/*
 * Decodes a complete stream by feeding pieces to the decoder and draining its output after each
 * one. When the input is used up, finish and poll alternate until the decoder reports done. The
 * chunk sizes control how the work is cut up and should not change the result. Unexpected codes
 * and impossible counts become exceptions.
 */
#include "tests/platform/heatshrink/heatshrink_stream_decode.h"

#include "platform/heatshrink/heatshrink_decoder.h"

#include <algorithm>
#include <memory>
#include <stdexcept>

namespace vantrel::test {
namespace {

struct DecoderDeleter {
    void operator()(HeatshrinkDecoder* decoder) const { heatshrink_decoder_free(decoder); }
};

// Polls until the wanted result appears, appending what each call produced. Negative results are
// errors, and the count is checked against the room before it is used as a range.
void poll_into(HeatshrinkDecoder* decoder, std::vector<uint8_t>& output, size_t room,
               HeatshrinkPollResult until) {
    std::vector<uint8_t> chunk(room);
    HeatshrinkPollResult result;
    do {
        size_t produced = 0;
        result = heatshrink_decoder_poll(decoder, chunk.data(), chunk.size(), &produced);
        if (result < 0 || produced > chunk.size()) {
            throw std::runtime_error("heatshrink poll failed");
        }
        output.insert(output.end(), chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(produced));
    } while (result != until);
}

} // namespace

std::vector<uint8_t> heatshrink_stream_decode(std::span<const uint8_t> stream, int window_bits,
                                              int lookahead_bits, DecodeChunks chunks) {
    // The input buffer size must fit in 16 bits, because the cast drops anything above.
    std::unique_ptr<HeatshrinkDecoder, DecoderDeleter> decoder(
        heatshrink_decoder_alloc(static_cast<uint16_t>(chunks.input_buffer),
                                 static_cast<uint8_t>(window_bits), static_cast<uint8_t>(lookahead_bits)));
    if (!decoder) {
        throw std::runtime_error("heatshrink_decoder_alloc refused the sizes");
    }
    std::vector<uint8_t> output;
    size_t at = 0;
    while (at < stream.size()) {
        size_t offered = std::min(chunks.sink, stream.size() - at);
        size_t taken = 0;
        HeatshrinkSinkResult sunk =
            heatshrink_decoder_sink(decoder.get(), stream.data() + at, offered, &taken);
        if (sunk < 0 || taken > offered) {
            throw std::runtime_error("heatshrink sink failed");
        }
        // Advance by what was taken, not by what was offered: a small input buffer may accept just
        // part of it. Draining to Empty then makes space for the next sink.
        at += taken;
        poll_into(decoder.get(), output, chunks.poll, HeatshrinkPollResultEmpty);
    }
    // Each round past the end takes at least one field, so a few rounds are all a stream can need.
    for (int round = 0; round < 8; ++round) {
        HeatshrinkFinishResult finished = heatshrink_decoder_finish(decoder.get());
        if (finished == HeatshrinkFinishResultDone) {
            return output;
        }
        if (finished != HeatshrinkFinishResultMore) {
            throw std::runtime_error("heatshrink finish failed");
        }
        // More means that decoding work remains, so poll again before asking finish once more.
        poll_into(decoder.get(), output, chunks.poll, HeatshrinkPollResultEmpty);
    }
    throw std::runtime_error("heatshrink finish never reports done");
}

} // namespace vantrel::test
