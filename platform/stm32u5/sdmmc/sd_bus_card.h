#pragma once
// A card on the SDMMC bus, as the host model drives it: a command and its response, then the data phase of a
// data command block by block, at the bus width the card was switched to.

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace vstm32 {

struct SdResponse {
    enum Kind { None, R1, R1b, R2, R3, R6, R7 } kind = None;
    std::array<uint32_t, 4> words{}; // R2: words[0] holds bits 127..96
    bool timeout = false;            // the card did not answer
};

enum class SdDataResult { Ok, CrcError, Timeout };

class SdBusCard {
  public:
    virtual ~SdBusCard() = default;
    // `now_busy` tells whether the card is still programming a block it received.
    virtual SdResponse command(uint8_t index, uint32_t argument, bool now_busy) = 0;
    // The data phase of the last data command: the card sends (read) or takes (write) whole blocks. Anything
    // but Ok ends the transfer.
    virtual SdDataResult send_data(std::vector<uint8_t>& out, size_t bytes) = 0;
    virtual SdDataResult receive_block(const uint8_t* block) = 0;
    virtual uint32_t bus_width() const = 0;
};

} // namespace vstm32
