#pragma once
// The charger's register file: addresses, power-on values and which bits software may write. 16-bit
// quantities span two registers, high byte at the lower address.

#include <array>
#include <cstdint>

namespace vdev::bq {

enum : uint8_t {
    MinSystemVoltage = 0x00,
    ChargeVoltageLimit = 0x01, // 16 bit, 10 mV
    ChargeCurrentLimit = 0x03, // 16 bit, 10 mA
    InputVoltageLimit = 0x05,
    InputCurrentLimit = 0x06, // 16 bit, 10 mA
    PrechargeControl = 0x08,
    TerminationControl = 0x09,
    RechargeControl = 0x0A,
    OtgVoltage = 0x0B, // 16 bit
    OtgCurrent = 0x0D,
    TimerControl = 0x0E,
    ChargerControl0 = 0x0F,
    ChargerControl1 = 0x10,
    ChargerControl2 = 0x11,
    ChargerControl3 = 0x12,
    ChargerControl4 = 0x13,
    ChargerControl5 = 0x14,
    MpptControl = 0x15,
    TemperatureControl = 0x16,
    NtcControl0 = 0x17,
    NtcControl1 = 0x18,
    IcoCurrentLimit = 0x19, // 16 bit, read only
    Status0 = 0x1B,         // 0x1B..0x1F
    Fault0 = 0x20,          // 0x20..0x21
    Flag0 = 0x22,           // 0x22..0x25
    FaultFlag0 = 0x26,      // 0x26..0x27
    Mask0 = 0x28,           // 0x28..0x2B
    FaultMask0 = 0x2C,      // 0x2C..0x2D
    AdcControl = 0x2E,
    AdcDisable0 = 0x2F,
    AdcDisable1 = 0x30,
    IbusAdc = 0x31, // 16 bit each from here, signed where the quantity is
    IbatAdc = 0x33,
    VbusAdc = 0x35,
    Vac1Adc = 0x37,
    Vac2Adc = 0x39,
    VbatAdc = 0x3B,
    VsysAdc = 0x3D,
    TsAdc = 0x3F,
    TdieAdc = 0x41,
    DplusAdc = 0x43,
    DminusAdc = 0x45,
    DpdmDriver = 0x47,
    PartInformation = 0x48,
    kRegisterCount = 0x49,
};

// Bits the model acts on.
enum : uint8_t {
    kRegRst = 1u << 6,      // TerminationControl
    kWdRst = 1u << 3,       // ChargerControl1
    kWatchdogMask = 0x07,   // ChargerControl1
    kEnChg = 1u << 5,       // ChargerControl0
    kEnHiz = 1u << 2,       // ChargerControl0
    kEnTerm = 1u << 1,      // ChargerControl0
    kSdrvCtrlShift = 1,     // ChargerControl2, two bits
    kSdrvDly = 1u << 0,     // ChargerControl2
    kAutoIndetEn = 1u << 6, // ChargerControl2
    kEnIbat = 1u << 5,      // ChargerControl5: discharge current sensing
    kAdcEn = 1u << 7,       // AdcControl
    kAdcOneShot = 1u << 6,  // AdcControl
    kAdcSampleShift = 4,    // AdcControl, two bits: 15, 14, 13, 12 bit
};

// Fields of the status registers.
enum : uint8_t {
    kVbusPresentStat = 1u << 0, // Status0
    kAc1PresentStat = 1u << 1,
    kPowerGoodStat = 1u << 3,
    kWdStat = 1u << 5,
    kIindpmStat = 1u << 7,
    kBc12DoneStat = 1u << 0, // Status1
    kVbusStatShift = 1,
    kChgStatShift = 5,
    kVbatPresentStat = 1u << 0, // Status2
    kAdcDoneStat = 1u << 5,     // Status3
};
enum : uint8_t { kTopOffTimerFlag = 1u << 0 }; // third flag register

constexpr uint8_t kPartInformation = 0x19; // part number 3, revision 1

struct RegisterSpec {
    uint8_t reset;
    uint8_t writable;
};

// Power-on values for a one-cell pack; registers not listed read 0 and are read only.
constexpr std::array<RegisterSpec, kRegisterCount> kRegisters = [] {
    std::array<RegisterSpec, kRegisterCount> r{};
    auto set = [&](uint8_t address, uint8_t reset, uint8_t writable) { r[address] = {reset, writable}; };
    set(MinSystemVoltage, 0x04, 0x3F);   // 3500 mV
    set(ChargeVoltageLimit, 0x01, 0x07); // 4200 mV
    set(ChargeVoltageLimit + 1, 0xA4, 0xFF);
    set(ChargeCurrentLimit, 0x00, 0x01); // 1000 mA
    set(ChargeCurrentLimit + 1, 0x64, 0xFF);
    set(InputVoltageLimit, 0x24, 0xFF); // 3600 mV
    set(InputCurrentLimit, 0x01, 0x01); // 3000 mA
    set(InputCurrentLimit + 1, 0x2C, 0xFF);
    set(PrechargeControl, 0xC3, 0xFF);   // 71.4 % of VREG, 120 mA
    set(TerminationControl, 0x05, 0x7F); // 200 mA
    set(RechargeControl, 0x23, 0xFF);    // one cell, 1024 ms deglitch, 200 mV below VREG
    set(OtgVoltage, 0x00, 0x07);         // 5000 mV
    set(OtgVoltage + 1, 0xDC, 0xFF);
    set(OtgCurrent, 0x4B, 0xFF);
    set(TimerControl, 0x3D, 0xFF);
    set(ChargerControl0, 0xA2, 0xFE); // auto battery discharge, charging and termination on
    set(ChargerControl1, 0x05, 0x3F); // watchdog 40 s
    set(ChargerControl2, 0x40, 0xFF); // automatic input detection
    set(ChargerControl3, 0x00, 0xFF);
    set(ChargerControl4, 0x01, 0xFF);
    set(ChargerControl5, 0x16, 0xBF);
    set(MpptControl, 0xAA, 0xFF);
    set(TemperatureControl, 0xC0, 0xFE);
    set(NtcControl0, 0x7A, 0xFE);
    set(NtcControl1, 0x54, 0xFF);
    for (uint8_t a = Mask0; a < AdcControl; ++a)
        set(a, 0x00, 0xFF);
    set(AdcControl, 0x30, 0xFC); // off, 12 bit
    set(AdcDisable0, 0x00, 0xFE);
    set(AdcDisable1, 0x00, 0xF0);
    set(DpdmDriver, 0x00, 0xFC);
    set(PartInformation, kPartInformation, 0x00);
    return r;
}();

} // namespace vdev::bq
