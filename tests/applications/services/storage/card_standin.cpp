/*
 * Answers the board's SD host and RTC calls from state that a test holds: a card pointer, two
 * switches, a counter and a seconds value. Block reads and writes share one transfer helper, which
 * checks the host state and the range before it moves 512-byte blocks. Initialisation makes the
 * host alive only when a card is set, so the card pointer has to be in place first.
 */
#include "tests/applications/services/storage/card_standin.h"

#include <algorithm>
#include <cstring>

#include "targets/board/rtc/rtc.h"
#include "targets/board/sdmmc/sdmmc.h"

namespace storage_test {

SdHostStandIn& sd_host() {
    static SdHostStandIn host;
    return host;
}

uint32_t g_rtc_seconds = 0;

} // namespace storage_test

using storage_test::sd_host;

namespace {

// Refused requests are counted too, because the counter goes up before any check.
MavoHalSdError transfer(uint32_t address, uint32_t count, auto&& move_block) {
    storage_test::SdHostStandIn& host = sd_host();
    host.transfers++;
    if (!host.alive) {
        return MavoHalSdErrorCardAbsent;
    }
    if (host.fail_transfers) {
        // The first failing request answers a timeout; later ones answer card absent until
        // initialisation sets alive again.
        host.alive = false;
        return MavoHalSdErrorTimeout;
    }
    // The sum is taken in 64 bits so it cannot wrap: address 0xFFFFFFFF with count 1 gives
    // 0x100000000, not 0. A range ending exactly at the block count passes.
    if (uint64_t{address} + count > host.card->block_count()) {
        return MavoHalSdErrorParam;
    }
    for (uint32_t i = 0; i < count; i++) {
        move_block(address + i, i * 512u);
    }
    return MavoHalSdErrorNone;
}

} // namespace

extern "C" {

// Board start-up brings both up; the stand-ins have nothing to set up.
void mavo_hal_rtc_init_early(void) {}
void mavo_hal_rtc_deinit_early(void) {}
void mavo_hal_rtc_init(void) {}
void mavo_hal_sdmmc_init(bool) {}

uint32_t mavo_hal_rtc_get_timestamp(void) {
    return storage_test::g_rtc_seconds;
}

MavoHalSdError mavo_hal_sdmmc_init_card(void) {
    sd_host().alive = sd_host().card != nullptr;
    return sd_host().alive ? MavoHalSdErrorNone : MavoHalSdErrorTimeout;
}

bool mavo_hal_sd_alive(void) {
    return sd_host().alive;
}

MavoHalSdError mavo_hal_sdmmc_get_card_info(MavoHalSdInfo* info) {
    if (!sd_host().alive) {
        return MavoHalSdErrorCardAbsent;
    }
    *info = MavoHalSdInfo{};
    info->logical_block_count = static_cast<uint32_t>(sd_host().card->block_count());
    info->logical_block_size = 512;
    info->manufacturer_id = 0x03;
    // The lengths 3 and 6 include the terminator.
    std::memcpy(info->oem_id, "VT", 3);
    std::memcpy(info->product_name, "VCARD", 6);
    info->product_serial_number = 0x12345678;
    info->manufacturing_month = 11;
    info->manufacturing_year = 2026;
    return MavoHalSdErrorNone;
}

MavoHalSdError mavo_hal_sdmmc_read_blocks(uint8_t* buffer, uint32_t address, uint32_t count, uint32_t) {
    return transfer(address, count, [&](uint64_t block, uint32_t at) {
        sd_host().card->read(block, std::span<uint8_t>(buffer + at, 512));
    });
}

MavoHalSdError mavo_hal_sdmmc_write_blocks(const uint8_t* buffer, uint32_t address, uint32_t count,
                                           uint32_t) {
    return transfer(address, count, [&](uint64_t block, uint32_t at) {
        sd_host().card->write(block, std::span<const uint8_t>(buffer + at, 512));
    });
}

} // extern "C"
