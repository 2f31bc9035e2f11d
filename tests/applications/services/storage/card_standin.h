#pragma once
// What the storage service stands on below it, for tests until the board has its SD host and RTC: a card of
// sparse 512-byte blocks behind the SD host calls, a clock the test sets, and a stand-in "power" record whose
// hub carries power events.

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <vector>

#include "platform/devices/sd_card/card_image.h"

namespace storage_test {

// Blocks never written read as zeros.
class SparseCard : public vdev::BlockStore {
  public:
    explicit SparseCard(uint64_t blocks) : blocks_(blocks) {}
    uint64_t block_count() const override { return blocks_; }
    void read(uint64_t block, std::span<uint8_t> out) override;
    void write(uint64_t block, std::span<const uint8_t> in) override;

  private:
    uint64_t blocks_;
    std::map<uint64_t, std::vector<uint8_t>> data_;
};

// The card in the slot and how the SD host behaves with it.
struct SdHostStandIn {
    SparseCard* card = nullptr; // none: initialisation fails
    bool alive = false;
    bool fail_transfers = false; // every block transfer answers an error and the card is no longer alive
    uint32_t transfers = 0;      // block transfers asked for
};
SdHostStandIn& sd_host();

// Seconds the RTC answers.
extern uint32_t g_rtc_seconds;

// Publishes the stand-in power record (on the calling thread) and sends one event on its hub.
void publish_power_record();
void publish_power_event(uint8_t type);

} // namespace storage_test
