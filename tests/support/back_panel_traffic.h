#pragma once
// The traffic on the back display's bus as the board's controller saw it: runs of bytes with one data/command
// level inside one chip-select window, each with its start time; and the frame-sync pulses.

#include <cstdint>
#include <functional>
#include <vector>

#include "platform/devices/oled/ssd1320.h"
#include "tests/support/virtual_board.h"

namespace vtest {

inline const vdev::OledWiring kBackPanelWiring{{2, 4}, {2, 0}, {2, 5}};
inline const vstm32::PinId kBackPanelChipSelect{0, 6};

struct OledTransfer {
    vstm32::Picoseconds start;
    bool data; // data/command high
    std::vector<uint8_t> bytes;
};

class BackPanelTraffic {
  public:
    explicit BackPanelTraffic(VirtualBoard& board);
    vdev::Ssd1320& controller();
    const std::vector<OledTransfer>& transfers() const { return transfers_; }
    // The command runs only, each as its bytes.
    std::vector<std::vector<uint8_t>> commands() const;
    // Times of the frame-sync output's rising edges.
    const std::vector<vstm32::Picoseconds>& frame_syncs() const { return frame_syncs_; }

  private:
    void on_byte(uint8_t byte, bool chip_select_high);

    VirtualBoard& board_;
    std::function<uint32_t(uint32_t, bool)> device_;
    std::vector<OledTransfer> transfers_;
    std::vector<vstm32::Picoseconds> frame_syncs_;
    bool window_open_ = false;
};

} // namespace vtest
