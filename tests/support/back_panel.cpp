/*
 * Attaches a display controller model to the board's SPI1 and records what is sent to it. Bytes
 * sent while chip select is low are grouped into transfers; the controller gets the others as
 * well. The callbacks hold this object's address, so it must stay where it is while the board can
 * call them.
 */
#include "tests/support/back_panel.h"

namespace vtest {

BackPanel::BackPanel(VirtualBoard& board)
    : board_(board), controller_(board.machine().clock(), board.pins(), kBackPanelWiring) {
    board.spi1().chip_select_level = [this] { return board_.pins().level(kBackPanelChipSelect); };
    board.spi1().on_frame = [this](uint32_t frame, bool chip_select_high) {
        on_byte(static_cast<uint8_t>(frame), chip_select_high);
        return 0xFFu;
    };
    board.pins().listen(kBackPanelChipSelect, [this](bool high) { window_open_ = window_open_ && !high; });
    board.pins().listen(kBackPanelWiring.frame_sync, [this](bool high) {
        if (high)
            frame_syncs_.push_back(board_.now());
    });
}

void BackPanel::on_byte(uint8_t byte, bool chip_select_high) {
    if (!chip_select_high) {
        bool data = board_.pins().level(kBackPanelWiring.data_command);
        // A change of the data/command pin starts a new transfer even within one chip-select
        // window, so a transfer is wholly commands or wholly data.
        if (!window_open_ || transfers_.back().data != data)
            transfers_.push_back({board_.now(), data, {}});
        window_open_ = true;
        transfers_.back().bytes.push_back(byte);
    }
    controller_.receive(byte, chip_select_high);
}

std::vector<std::vector<uint8_t>> BackPanel::commands() const {
    std::vector<std::vector<uint8_t>> commands;
    for (const OledTransfer& transfer : transfers_)
        if (!transfer.data)
            commands.push_back(transfer.bytes);
    return commands;
}

} // namespace vtest
