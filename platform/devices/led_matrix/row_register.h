#pragma once
// The 8-output shift register (74HC595 type) that selects the lit column of the matrix: bytes shift in MSB
// first on its serial clock and appear on the outputs at the rising edge of its latch clock.
//
// The outputs feed three 1-of-8 decoders: output 0, 1 and 6 enable the decoder of columns 0..7, 8..15 and
// 16..23 of each driver chip, outputs 4, 3 and 2 are the address bits 0, 1 and 2, and output 5 blanks all.

#include <array>
#include <cstdint>

namespace vdev {

// At most one column a decoder; kept by value, as every grey-clock burst asks.
struct SelectedColumns {
    std::array<unsigned, 3> columns{};
    unsigned count = 0;
    const unsigned* begin() const { return columns.data(); }
    const unsigned* end() const { return columns.data() + count; }
    bool empty() const { return count == 0; }
};

class RowRegister {
  public:
    static constexpr uint8_t kBlank = 0x20;

    void shift_byte(uint8_t byte) { shifted_ = byte; }
    void latch() { outputs_ = shifted_; }
    void clear() { shifted_ = outputs_ = 0; }
    uint8_t outputs() const { return outputs_; }
    uint8_t shifted() const { return shifted_; }
    void restore(uint8_t shifted, uint8_t outputs) {
        shifted_ = shifted;
        outputs_ = outputs;
    }
    // The columns (0..23 within each chip) an output pattern selects.
    static SelectedColumns selected_columns(uint8_t outputs);

  private:
    uint8_t shifted_ = 0;
    uint8_t outputs_ = 0;
};

} // namespace vdev
