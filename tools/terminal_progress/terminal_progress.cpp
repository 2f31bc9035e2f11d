/*
 * Keeps a one-line byte counter on stderr, redrawn in place. add() counts the bytes and limits how
 * often draw() runs; the destructor wipes a drawn line. When stderr is not a terminal, nothing is
 * printed.
 */
#include "tools/terminal_progress/terminal_progress.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>

namespace vtools {
namespace {

// Often enough to look alive, seldom enough to cost nothing on a slow terminal.
constexpr auto kRedrawInterval = std::chrono::milliseconds(100);

double mib(uint64_t bytes) {
    return static_cast<double>(bytes) / (1024.0 * 1024.0);
}

} // namespace

TerminalProgress::TerminalProgress(std::string label, uint64_t total_bytes)
    : label_(std::move(label)), total_(total_bytes), shown_(isatty(STDERR_FILENO) == 1) {}

TerminalProgress::~TerminalProgress() {
    if (drawn_)
        std::fputs("\r\033[K", stderr);
}

void TerminalProgress::add(uint64_t bytes) {
    done_ += bytes;
    if (!shown_)
        return;
    auto now = std::chrono::steady_clock::now();
    // The first call draws at once. A skipped draw loses no bytes, as done_ already holds them for
    // the next one.
    if (drawn_ && now - last_draw_ < kRedrawInterval)
        return;
    last_draw_ = now;
    draw();
}

void TerminalProgress::draw() {
    if (total_ > 0) {
        // Capped at total_, so more bytes than announced still show 100%. Multiplying first keeps
        // the fraction: 1 of 3 gives 33, not 0.
        unsigned percent = static_cast<unsigned>(std::min(done_, total_) * 100 / total_);
        std::fprintf(stderr, "\r\033[K%s: %u%% (%.1f of %.1f MiB)", label_.c_str(), percent, mib(done_),
                     mib(total_));
    } else {
        std::fprintf(stderr, "\r\033[K%s: %.1f MiB", label_.c_str(), mib(done_));
    }
    std::fflush(stderr);
    drawn_ = true;
}

} // namespace vtools
