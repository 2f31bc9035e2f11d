// The card's registers: identification (CID), specific data (CSD), the SD status and the capacity.
#include <string.h>

#include "targets/board/sdmmc/sdmmc_internal.h"

namespace {

constexpr uint32_t kExtCsdSectorCount = 212;
constexpr uint32_t kExtCsdRevision = 192;

} // namespace

// Extracts a field by the bit numbers the card standards use. reg[0] holds bits 127 to 96 and
// reg[3] bits 31 to 0, and a field may cross words: msb 73 with width 12 takes bits 73 to 64 from
// reg[1] and 63 to 62 from reg[2]. The width must be at most 32 and no larger than msb + 1.
uint32_t sdmmc_bits(const uint32_t reg[4], uint32_t msb, uint32_t width) {
    uint32_t value = 0;
    for (uint32_t i = 0; i < width; i++) {
        uint32_t bit = msb - i;
        value = (value << 1) | ((reg[3 - bit / 32] >> (bit % 32)) & 1u);
    }
    return value;
}

// The same numbering over bytes in the order they arrive, where bytes[0] holds the highest bits.
// For size 8, msb 51 and width 4, the index is (63 - 51) / 8 = 1 and the bits are 3 to 0, the low
// nibble of the second byte.
uint32_t sdmmc_byte_bits(const uint8_t* bytes, uint32_t size, uint32_t msb, uint32_t width) {
    uint32_t value = 0;
    for (uint32_t i = 0; i < width; i++) {
        uint32_t bit = msb - i;
        value = (value << 1) | ((bytes[(size * 8 - 1 - bit) / 8] >> (bit % 8)) & 1u);
    }
    return value;
}

void sdmmc_decode_sd_cid(const uint32_t cid[4], MavoHalSdInfo* info) {
    info->manufacturer_id = static_cast<uint8_t>(sdmmc_bits(cid, 127, 8));
    info->oem_id[0] = static_cast<char>(sdmmc_bits(cid, 119, 8));
    info->oem_id[1] = static_cast<char>(sdmmc_bits(cid, 111, 8));
    info->oem_id[2] = '\0';
    for (uint32_t i = 0; i < 5; i++) {
        // The five characters run from bits 103 to 96 down to bits 71 to 64, ending just above the
        // revision at bit 63.
        info->product_name[i] = static_cast<char>(sdmmc_bits(cid, 103 - 8 * i, 8));
    }
    info->product_name[5] = '\0';
    info->product_revision_major = static_cast<uint8_t>(sdmmc_bits(cid, 63, 4));
    info->product_revision_minor = static_cast<uint8_t>(sdmmc_bits(cid, 59, 4));
    info->product_serial_number = sdmmc_bits(cid, 55, 32);
    // The year is an eight-bit offset from 2000, so a field of 23 means 2023.
    info->manufacturing_year = static_cast<uint16_t>(2000 + sdmmc_bits(cid, 19, 8));
    info->manufacturing_month = static_cast<uint8_t>(sdmmc_bits(cid, 11, 4));
}

// The MMC layout has a one-character OEM field and a six-character name, which puts the revision
// and serial number eight bits lower than on an SD card. The extended CSD must already be in
// sdmmc_driver, as the year depends on it.
void sdmmc_decode_mmc_cid(const uint32_t cid[4], MavoHalSdInfo* info) {
    info->manufacturer_id = static_cast<uint8_t>(sdmmc_bits(cid, 127, 8));
    info->oem_id[0] = static_cast<char>(sdmmc_bits(cid, 111, 8));
    info->oem_id[1] = '\0';
    info->oem_id[2] = '\0';
    for (uint32_t i = 0; i < 6; i++) {
        info->product_name[i] = static_cast<char>(sdmmc_bits(cid, 103 - 8 * i, 8));
    }
    info->product_revision_major = static_cast<uint8_t>(sdmmc_bits(cid, 55, 4));
    info->product_revision_minor = static_cast<uint8_t>(sdmmc_bits(cid, 51, 4));
    info->product_serial_number = sdmmc_bits(cid, 47, 32);
    info->manufacturing_month = static_cast<uint8_t>(sdmmc_bits(cid, 15, 4));
    // The four year bits count from 2013 on devices of extended CSD revision 5 and later, else from 1997.
    uint32_t base = sdmmc_driver.ext_csd[kExtCsdRevision] > 4 ? 2013 : 1997;
    // With revision 8 and year bits of 9 the result is 2013 + 9 = 2022. Four bits span 16 years,
    // so the later base reaches 2028.
    info->manufacturing_year = static_cast<uint16_t>(base + sdmmc_bits(cid, 11, 4));
}

// Keeps the size fields raw; sdmmc_set_capacity() turns them into a block count.
void sdmmc_decode_csd(const uint32_t csd[4], CardCSDInfo* csd_info) {
    csd_info->csd_structure = static_cast<uint8_t>(sdmmc_bits(csd, 127, 2));
    csd_info->spec_version = static_cast<uint8_t>(sdmmc_bits(csd, 125, 4));
    // An exponent and not a size: 9 means 512 bytes and 10 means 1024.
    csd_info->read_block_length = static_cast<uint8_t>(sdmmc_bits(csd, 83, 4));
    if (csd_info->csd_structure == 1) { // SD high capacity: C_SIZE counts 512 KiB units
        csd_info->device_size = sdmmc_bits(csd, 69, 22);
        csd_info->device_size_multiplier = 0;
    } else {
        csd_info->device_size = sdmmc_bits(csd, 73, 12);
        csd_info->device_size_multiplier = static_cast<uint8_t>(sdmmc_bits(csd, 49, 3));
    }
}

// Stores the fields as the card encodes them, without converting codes into units. The speed grade
// and allocation unit size of the UHS fields later decide the speed class, and through it the
// clock.
void sdmmc_decode_sd_status(const uint8_t status[64], CardStatus* card_status) {
    // Fixes the buffer and its 512 bits, so the calls below can use the standard's bit numbers.
    // For example, msb 495 with width 16 starts at byte (511 - 495) / 8 = 2 and covers bytes 2 and
    // 3.
    auto field = [status](uint32_t msb, uint32_t width) { return sdmmc_byte_bits(status, 64, msb, width); };
    card_status->data_bus_width = static_cast<uint8_t>(field(511, 2));
    card_status->secured_mode = static_cast<uint8_t>(field(509, 1));
    card_status->card_type = static_cast<uint16_t>(field(495, 16));
    card_status->protected_area_size = field(479, 32);
    card_status->speed_class = static_cast<uint8_t>(field(447, 8));
    card_status->performance_move = static_cast<uint8_t>(field(439, 8));
    card_status->allocation_unit_size = static_cast<uint8_t>(field(431, 4));
    card_status->erase_size = static_cast<uint16_t>(field(423, 16));
    card_status->erase_timeout = static_cast<uint8_t>(field(407, 6));
    card_status->erase_offset = static_cast<uint8_t>(field(401, 2));
    card_status->uhs_speed_grade = static_cast<uint8_t>(field(399, 4));
    card_status->uhs_allocation_unit_size = static_cast<uint8_t>(field(395, 4));
    card_status->video_speed_class = static_cast<uint8_t>(field(391, 8));
}

// Expresses the capacity in SDMMC_BLOCK_SIZE units whatever the card's own block length, because
// the transfer code checks its range against this count. The type must be set beforehand; ext_csd
// is read for high capacity MMC alone.
void sdmmc_set_capacity(MavoHalSdInfo* info, const CardCSDInfo* csd, const uint8_t* ext_csd) {
    info->logical_block_size = SDMMC_BLOCK_SIZE;
    if (info->type == MavoHalSdTypeMMCHighCapacity) {
        uint32_t sectors = 0;
        memcpy(&sectors, ext_csd + kExtCsdSectorCount, sizeof sectors); // little-endian on both sides
        info->logical_block_count = sectors;
    } else if (info->type == MavoHalSdTypeHCXC) {
        // One 512 KiB unit is 1024 blocks of 512 bytes: a device size of 65535 gives 65536 * 1024
        // = 67108864 blocks, or 32 GiB.
        info->logical_block_count = (csd->device_size + 1) * 1024;
    } else {
        // This count is in the card's own read blocks, which the next line rescales. Size 4095,
        // multiplier 7 and block length 10 give 4096 << 9 = 2097152 blocks of 1024 bytes, hence
        // 4194304 blocks of 512.
        uint32_t blocks = (csd->device_size + 1) << (csd->device_size_multiplier + 2);
        info->logical_block_count = blocks * ((1u << csd->read_block_length) / SDMMC_BLOCK_SIZE);
    }
}
