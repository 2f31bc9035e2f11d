#pragma once
// A memory card on the SD/MMC bus, at the level of the physical-layer protocol: commands and responses, card
// states, data blocks, busy after writes, block or byte addressing. Kinds: SD v1 and v2 standard capacity,
// SDHC, low- and high-capacity eMMC. It records every command it receives and has fault knobs.
//
// It keeps the card state machine (idle, ready, identification, stand-by, transfer, sending, receiving,
// programming, disconnect). A command the current state does not take changes nothing, is not answered and
// sets the illegal-command bit in the next R1, as a card does; each one is also reported as a misuse.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/devices/sd_card/card_image.h"
#include "platform/stm32u5/sdmmc/sd_bus_card.h"

namespace vdev {

enum class CardKind { SdV1, SdV2Standard, SdHighCapacity, MmcLowCapacity, MmcHighCapacity };

struct CardIdentity {
    uint8_t manufacturer_id = 0x03;
    std::string oem_id = "VT";
    std::string product_name = "VCARD";
    uint8_t revision = 0x10;
    uint32_t serial = 0x12345678;
    uint16_t year = 2026;
    uint8_t month = 11;
};

struct CardFaults {
    std::optional<uint64_t> read_error_block;       // data CRC error when this block is sent
    std::optional<uint64_t> write_error_block;      // CRC status error when this block is received
    std::optional<uint32_t> error_times;            // how often those blocks fail; every time when empty
    std::optional<uint64_t> crc_error_at_transfer;  // one data CRC error, on this block transfer (from 0)
    bool data_timeout = false;                      // the card never sends or accepts data
    bool removed = false;                           // nothing answers any more
    std::optional<uint32_t> power_cut_after_writes; // blocks written before the power goes
};

struct CardCommand {
    uint8_t index;
    uint32_t argument;
    bool app;
};

class SdCard : public vstm32::SdBusCard {
  public:
    static constexpr uint32_t kBlockSize = 512;
    static constexpr uint32_t kRca = 0x4567;

    SdCard(BlockStore& store, CardKind kind, CardIdentity identity = {});

    CardKind kind() const { return kind_; }
    bool block_addressed() const {
        return kind_ == CardKind::SdHighCapacity || kind_ == CardKind::MmcHighCapacity;
    }
    bool is_mmc() const { return kind_ == CardKind::MmcLowCapacity || kind_ == CardKind::MmcHighCapacity; }
    uint64_t block_count() const { return store_.block_count(); }

    // Bus side.
    vstm32::SdResponse command(uint8_t index, uint32_t argument, bool now_busy) override;
    bool has_data_to_send() const { return !outgoing_.empty() || sending_blocks_; }
    bool expects_data() const { return receiving_blocks_; }
    vstm32::SdDataResult send_data(std::vector<uint8_t>& out, size_t bytes) override;
    vstm32::SdDataResult receive_block(const uint8_t* block) override;
    void stop_transfer();
    uint32_t bus_width() const override { return bus_width_; }

    // Knobs and the test's view.
    CardFaults faults;
    bool locked = false;
    bool four_bit_capable = true;
    std::vector<CardCommand> trace;
    uint32_t blocks_written = 0;
    uint64_t block_transfers = 0; // blocks sent and received, a failed one too
    std::function<void()> on_power_cut;
    // A command the card refused in its state.
    std::function<void(const std::string&)> on_misuse;

  private:
    enum State : uint32_t {
        Idle = 0,
        Ready = 1,
        Ident = 2,
        Standby = 3,
        Transfer = 4,
        Data = 5,
        Receive = 6,
        Program = 7,
        Disconnect = 8
    };
    uint32_t taken_in(uint8_t index, bool app) const;
    vstm32::SdResponse refuse(uint8_t index, bool app, unsigned state);
    uint32_t status(bool now_busy) const;
    vstm32::SdResponse r1(bool busy_type, bool now_busy);
    vstm32::SdResponse r2(const std::array<uint32_t, 4>& reg);
    bool address_to_block(uint32_t argument, uint64_t& block);
    void build_registers();
    std::optional<vstm32::SdResponse> shared_command(uint8_t index, uint32_t argument, bool now_busy);
    vstm32::SdResponse sd_command(uint8_t index, uint32_t argument, bool app, bool now_busy);
    vstm32::SdResponse mmc_command(uint8_t index, uint32_t argument, bool now_busy);
    vstm32::SdResponse select(bool selected, bool now_busy);
    vstm32::SdResponse data_command(uint8_t index, uint32_t argument, bool now_busy);

    BlockStore& store_;
    CardKind kind_;
    CardIdentity identity_;
    State state_ = Idle;
    bool app_next_ = false;
    bool powered_up_ = false;
    int op_cond_polls_ = 0;
    uint32_t status_errors_ = 0; // error bits reported once in the next R1
    uint32_t bus_width_ = 1;
    std::array<uint32_t, 4> cid_{};
    std::array<uint32_t, 4> csd_{};
    std::array<uint8_t, 512> ext_csd_{};
    std::vector<uint8_t> outgoing_;
    bool sending_blocks_ = false;
    bool receiving_blocks_ = false;
    bool multiple_ = false;
    uint64_t next_block_ = 0;

    // Whether an error knob's block fails this time, counting the failure.
    bool fails_now(const std::optional<uint64_t>& error_block, uint64_t block);
    // Counts a block transfer; whether it is the one the transient error knob names.
    bool transient_error_now();
};

} // namespace vdev
