#pragma once
// The image's static data (.data and .bss of the loaded image) as it was at load time, so a reset can restore
// it: what the reset handler of a RAM image does by copying its data section and zeroing the rest.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vstm32 {

class ImageMemory {
  public:
    // Captures the writable segments of the loaded object that holds `symbol`.
    explicit ImageMemory(const void* symbol);
    void restore() const;
    size_t size() const;

    struct Segment {
        uintptr_t start;
        uintptr_t end;
        bool writable;
    };
    // Every loaded segment of the image, for the bus masters that may read its data.
    const std::vector<Segment>& segments() const { return segments_; }

  private:
    struct Range {
        uint8_t* start;
        std::vector<uint8_t> initial;
    };
    std::vector<Range> ranges_;
    std::vector<Segment> segments_;
};

} // namespace vstm32
