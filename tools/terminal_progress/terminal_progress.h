#pragma once
// A progress line for a long operation of a host tool: drawn on stderr and redrawn in place as the work goes,
// only when stderr is a terminal, so pipes, log files and tests see the tool's own output alone.

#include <chrono>
#include <cstdint>
#include <string>

namespace vtools {

class TerminalProgress {
  public:
    // "vantrel-card: stage: 45% (54.0 of 120.0 MiB)"; a total of 0 is not known: the bytes so far alone.
    TerminalProgress(std::string label, uint64_t total_bytes);
    // Clears the line, so whatever the tool says next starts on a clean one.
    ~TerminalProgress();
    TerminalProgress(const TerminalProgress&) = delete;
    TerminalProgress& operator=(const TerminalProgress&) = delete;

    void add(uint64_t bytes);

  private:
    void draw();

    std::string label_;
    uint64_t total_;
    uint64_t done_ = 0;
    bool shown_;
    bool drawn_ = false;
    std::chrono::steady_clock::time_point last_draw_;
};

} // namespace vtools
