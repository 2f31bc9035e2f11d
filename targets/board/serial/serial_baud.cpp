// Baud rate: the divider from the kernel clock, the rate it actually gives, and the hardware's detection.
#include "lib/runtime/check/check.h"
#include "lib/runtime/thread/kernel_services.h"
#include "platform/stm32u5/regs/usart.h"
#include "targets/board/clock/clock.h"
#include "targets/board/serial/serial.h"
#include "targets/board/serial/serial_internal.h"

namespace {

namespace u = regs::usart;

constexpr uint32_t kSerialMinBaudRate = 10;
constexpr uint32_t kSerialMaxBaudRate = 20000000;
// Above this the divider by 16 becomes too small: oversample by 8.
constexpr uint32_t kSerialOver16MaxBaudRate = 10000000;

// The smallest prescaler that keeps the divider within 16 bits, from the divider's top bits.
uint32_t serial_prescaler_index(uint32_t v) {
    if (v <= 1) {
        return v;
    }
    if (v < 12) {
        return 2 + (v - 2) / 2; // 2-3 → 2, 4-5 → 3, 6-7 → 4, 8-9 → 5, 10-11 → 6
    }
    if (v < 16) {
        return 7;
    }
    uint32_t index = 8;
    for (uint32_t top = 31; v > top && index < u::kPrescCount - 1; top = top * 2 + 1) {
        index++;
    }
    return index;
}

} // namespace

bool mavo_hal_serial_is_baud_rate_supported(MavoHalSerialHandle* handle, uint32_t baud_rate) {
    serial_port_get(handle);
    return baud_rate >= kSerialMinBaudRate && baud_rate <= kSerialMaxBaudRate;
}

void mavo_hal_serial_set_baud_rate(MavoHalSerialHandle* handle, uint32_t baud_rate) {
    MavoHalSerial* port = serial_port_get(handle);
    mavo_check(mavo_hal_serial_is_baud_rate_supported(handle, baud_rate));
    uint32_t clk = mavo_hal_clock_get_freq(MavoHalClockSourceSysclk);
    uint32_t d = clk / baud_rate;
    bool over8 = baud_rate > kSerialOver16MaxBaudRate;
    uint32_t index = serial_prescaler_index(over8 ? d >> 15 : d >> 16);
    uint32_t kernel = clk / u::kPrescDivisors[index];
    uint32_t brr;
    if (over8) {
        uint32_t div = (2 * kernel + baud_rate / 2) / baud_rate;
        brr = (div & 0xFFF0u) | ((div & 0xFu) >> 1);
    } else {
        brr = (kernel + baud_rate / 2) / baud_rate;
    }
    bool running = mavo_hal_serial_is_enabled(handle);
    if (running) {
        mavo_hal_serial_suspend(handle);
    }
    serial_reg_modify(port, u::kCr1, u::kCr1Over8, over8 ? u::kCr1Over8 : 0);
    serial_reg_write(port, u::kPresc, index);
    serial_reg_write(port, u::kBrr, brr);
    if (running) {
        mavo_hal_serial_resume(handle);
    }
}

uint32_t mavo_hal_serial_get_baud_rate(MavoHalSerialHandle* handle) {
    MavoHalSerial* port = serial_port_get(handle);
    uint32_t index = serial_reg_read(port, u::kPresc) & 0xFu;
    uint32_t prescaler = index < u::kPrescCount ? u::kPrescDivisors[index] : 256;
    uint32_t kernel = mavo_hal_clock_get_freq(MavoHalClockSourceSysclk) / prescaler;
    uint32_t brr = serial_reg_read(port, u::kBrr) & 0xFFFFu;
    if (serial_reg_read(port, u::kCr1) & u::kCr1Over8) {
        uint32_t div = (brr & 0xFFF0u) | ((brr & 0x7u) << 1);
        return div ? (uint32_t)((2ull * kernel) / div) : 0;
    }
    return brr ? kernel / brr : 0;
}

bool mavo_hal_serial_set_auto_baud_rate(MavoHalSerialHandle* handle, MavoHalSerialAutoBaudRateMode mode,
                                        uint32_t timeout_ms) {
    MavoHalSerial* port = serial_port_get(handle);
    mavo_check((uint32_t)mode <= MavoHalSerialAutoBaudRateMode0x55Frame);
    SerialTimer timer;
    serial_timer_start(&timer, (uint64_t)timeout_ms * 1000u);
    // The mode may only change with detection off; the port keeps running, so a byte still leaving stays.
    serial_reg_modify(port, u::kCr2, u::kCr2Abren, 0);
    serial_reg_modify(port, u::kCr2, u::kCr2Abrmod, (uint32_t)mode << u::kCr2AbrmodShift);
    serial_reg_modify(port, u::kCr2, 0, u::kCr2Abren);
    serial_reg_write(port, u::kRqr, u::kRqrAbrrq);
    // Waiting a tick between looks leaves the processor to other threads; a spinning yield would keep it
    // busy for the whole limit when no frame comes.
    while (!(serial_reg_read(port, u::kIsr) & u::kIsrAbrf) && !serial_timer_is_expired(&timer)) {
        mavo_delay_tick(1);
    }
    return !(serial_reg_read(port, u::kIsr) & u::kIsrAbre);
}
