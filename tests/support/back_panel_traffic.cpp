/*
 * Records the traffic to the board's own back panel without replacing it: each SPI1 frame is
 * passed on to the handler that was there before, whose answer is returned. That handler must
 * therefore be installed before this object is made.
 */
#include "tests/support/back_panel_traffic.h"

#include "platform/stm32u5/gpio/pin_nets.h"
#include "platform/stm32u5/spi/spi.h"

namespace vtest {

// The old handler is copied before the body sets the new one; taken later, device_ would call
// itself without end.
BackPanelTraffic::BackPanelTraffic(VirtualBoard& board) : board_(board), device_(board.spi1().on_frame) {
    board.spi1().on_frame = [this](uint32_t frame, bool chip_select_high) {
        on_byte(static_cast<uint8_t>(frame), chip_select_high);
        return device_(frame, chip_select_high);
    };
    board.pins().listen(kBackPanelChipSelect, [this](bool high) { window_open_ = window_open_ && !high; });
    board.pins().listen(kBackPanelWiring.frame_sync, [this](bool high) {
        if (high)
            frame_syncs_.push_back(board_.now());
    });
}

void BackPanelTraffic::on_byte(uint8_t byte, bool chip_select_high) {
    if (!chip_select_high) {
        bool data = board_.pins().level(kBackPanelWiring.data_command);
        if (!window_open_ || transfers_.back().data != data)
            transfers_.push_back({board_.now(), data, {}});
        // Chip select going high clears this, so the next selected byte starts a new transfer.
        window_open_ = true;
        transfers_.back().bytes.push_back(byte);
    }
}

vdev::Ssd1320& BackPanelTraffic::controller() {
    return board_.back_panel();
}

std::vector<std::vector<uint8_t>> BackPanelTraffic::commands() const {
    std::vector<std::vector<uint8_t>> commands;
    for (const OledTransfer& transfer : transfers_)
        if (!transfer.data)
            commands.push_back(transfer.bytes);
    return commands;
}

} // namespace vtest
