/*
 * Holds the charger's register addresses and the masks and shifts the driver combines with them.
 * The comment beside a bit names the register it belongs to; using it with another register would
 * change an unrelated setting.
 */
#pragma once
// Register numbers and the bits this driver writes.

#include <stdint.h>

namespace bq25798 {

// For multi-byte accesses the entry is the lowest address: kRegStatus0 starts a read of
// 0x1B..0x1F, and kRegMask0 is written up to 0x2B.
enum : uint8_t {
    kRegChargeVoltageLimit = 0x01,
    kRegChargeCurrentLimit = 0x03,
    kRegInputCurrentLimit = 0x06,
    kRegTerminationControl = 0x09,
    kRegChargerControl0 = 0x0F,
    kRegChargerControl1 = 0x10,
    kRegChargerControl2 = 0x11,
    kRegChargerControl3 = 0x12,
    kRegChargerControl5 = 0x14,
    kRegNtcControl0 = 0x17,
    kRegNtcControl1 = 0x18,
    kRegStatus0 = 0x1B,
    kRegFault0 = 0x20,
    kRegFlag0 = 0x22,
    kRegMask0 = 0x28,
    kRegAdcControl = 0x2E,
    kRegIbusAdc = 0x31,
    kRegVbatAdc = 0x3B,
    kRegPartInformation = 0x48,
};

constexpr uint8_t kRegRst = 1u << 6;       // TerminationControl
constexpr uint8_t kEnChg = 1u << 5;        // ChargerControl0
constexpr uint8_t kWdRst = 1u << 3;        // ChargerControl1
constexpr uint8_t kWatchdogMask = 0x07;    // ChargerControl1
constexpr uint8_t kSdrvDly = 1u << 0;      // ChargerControl2: act at once
constexpr uint8_t kSdrvCtrlShift = 1;      // ChargerControl2, two bits
// Must cover the same two bits that kSdrvCtrlShift moves a mode into.
constexpr uint8_t kSdrvCtrlMask = 3u << 1; // ChargerControl2
constexpr uint8_t kPfmFwdDis = 1u << 4;    // ChargerControl3
constexpr uint8_t kEnExtIlim = 1u << 1;    // ChargerControl5
constexpr uint8_t kEnIbat = 1u << 5;       // ChargerControl5
constexpr uint8_t kSfetPresent = 1u << 7;  // ChargerControl5
constexpr uint8_t kAdcOnContinuous15Bit = 0x80;
// A part information byte of 0x19 splits into part number 3 and revision 1.
constexpr uint8_t kPartNumberShift = 3;
constexpr uint8_t kPartNumberMask = 0x07;
constexpr uint8_t kPartNumber = 3;
constexpr uint8_t kRevisionMask = 0x07;

} // namespace bq25798
