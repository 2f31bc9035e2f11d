/*
 * Drives one word at a time onto the line and calls done when its frame time is over, unless
 * abort() cuts it short.
 */
#include "platform/stm32u5/usart/frame_sender.h"

namespace vstm32 {

void FrameSender::send(uint16_t word, const FrameFormat& format, Picoseconds bit_time,
                       std::function<void()> done) {
    if (line_)
        line_->drive_frame(clock_.now(), frame_sent_word(word, format), format.word_bits, bit_time);
    done_ = std::move(done);
    done_event_ = clock_.schedule_in(format.frame_time(bit_time), [this] {
        done_event_ = 0;
        // Moved out before the call, so that done can start the next send().
        std::function<void()> done = std::move(done_);
        done();
    });
}

void FrameSender::abort() {
    if (!done_event_)
        return;
    clock_.cancel(done_event_);
    done_event_ = 0;
    done_ = nullptr;
    if (line_)
        line_->cut(clock_.now());
}

} // namespace vstm32
