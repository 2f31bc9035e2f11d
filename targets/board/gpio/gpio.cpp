/*
 * Configures pins, reads and writes them, and passes EXTI edges to callbacks. A GpioPin holds a
 * port address and a pin mask, and the public functions check the port before touching registers.
 * An interrupt pin needs two steps: an init in an interrupt mode selects port and edges, and
 * adding a callback fills the line's record and opens the NVIC. From then on exti_dispatch serves
 * the sixteen lines through one table, which is indexed by pin number alone and changed only in
 * critical sections.
 */
#include "targets/board/gpio/gpio.h"

#include <stddef.h>

#include "lib/runtime/check/check.h"
#include "lib/runtime/thread/kernel_services.h"
#include "platform/stm32u5/core/bus.h"
#include "platform/stm32u5/core/cortex.h"
#include "platform/stm32u5/regs/access.h"
#include "platform/stm32u5/regs/exti.h"
#include "platform/stm32u5/regs/gpio.h"
#include "platform/stm32u5/regs/nvic.h"
#include "targets/board/startup/vectors.h"

namespace {

namespace g = regs::gpio;

// EXTI lines run at the Normal board priority.
constexpr uint8_t kExtiPriority = 10u << regs::nvic::kPriorityShift;

struct LineCallback {
    GpioExtiCallback callback;
    void* context;
    // Gates the call only; the interrupt itself stays on in the NVIC.
    bool enabled;
};
LineCallback lines[16];

constexpr GpioPin pin_of(uint32_t port, uint32_t number) {
    return GpioPin{g::port(port), static_cast<uint16_t>(1u << number)};
}

// Port A is 0. Callers that ignore the result use it as a check for null and bad port addresses.
// The base test comes before the subtraction so that it cannot wrap.
uint32_t port_index(const GpioPin* pin) {
    if (pin == NULL || pin->port < g::kBase || (pin->port - g::kBase) % g::kStride != 0 ||
        (pin->port - g::kBase) / g::kStride >= g::kPorts) {
        mavo_crash("Invalid argument");
    }
    return (pin->port - g::kBase) / g::kStride;
}

uint32_t pin_number(const GpioPin* pin) {
    // A single bit is required: 0x1000 & 0x0FFF is 0 and gives pin 12, while 0x0003 & 0x0002 is
    // not 0 and crashes.
    if (pin->pin == 0 || (pin->pin & (pin->pin - 1)) != 0) {
        mavo_crash("Invalid argument");
    }
    return static_cast<uint32_t>(__builtin_ctz(pin->pin));
}

void exti_dispatch(void) {
    // IPSR holds the number of the running exception, so one handler can tell which of the sixteen
    // lines called it.
    uint32_t line = cortex_get_ipsr() - CortexExceptionIrq0 - regs::exti::kFirstIrq;
    uint32_t bit = 1u << line;
    bool rising = bus_read32(regs::exti::kRpr1) & bit;
    bool falling = bus_read32(regs::exti::kFpr1) & bit;
    if (!rising && !falling) {
        return; // already served
    }
    // Flags are cleared before the callback so that an edge arriving during it raises the
    // interrupt again.
    if (rising) {
        bus_write32(regs::exti::kRpr1, bit);
    }
    if (falling) {
        bus_write32(regs::exti::kFpr1, bit);
    }
    if (lines[line].callback && lines[line].enabled) {
        lines[line].callback(lines[line].context);
    }
}

} // namespace

// Ports count from A, so (0, 4) is PA4 and (7, 3) is PH3.
const GpioPin gpio_917_rst = pin_of(0, 4);
const GpioPin gpio_917_swo = pin_of(2, 7);
const GpioPin gpio_bq25798_irq = pin_of(2, 6);
const GpioPin gpio_front_display_power_en = pin_of(1, 12);
const GpioPin gpio_front_display_sdi = pin_of(1, 1);
const GpioPin gpio_front_display_le = pin_of(1, 0);
const GpioPin gpio_front_display_dclk = pin_of(1, 10);
const GpioPin gpio_front_display_gclk = pin_of(1, 2);
const GpioPin gpio_front_display_row_clock = pin_of(1, 13);
const GpioPin gpio_front_display_row_data = pin_of(2, 1);
const GpioPin gpio_front_display_row_latch = pin_of(0, 1);
const GpioPin gpio_i2c_scl = pin_of(1, 8);
const GpioPin gpio_i2c_sda = pin_of(1, 9);
const GpioPin gpio_ucpd_cc1 = pin_of(0, 15);
const GpioPin gpio_ucpd_cc2 = pin_of(1, 15);
const GpioPin gpio_audio_en = pin_of(7, 3);
const GpioPin gpio_spi_sck = pin_of(0, 5);
const GpioPin gpio_spi_mosi = pin_of(0, 7);
const GpioPin gpio_display_cs = pin_of(0, 6);
const GpioPin gpio_back_display_power_en = pin_of(2, 0);
const GpioPin gpio_back_display_dc = pin_of(2, 4);
const GpioPin gpio_back_display_frame_sync = pin_of(2, 5);

void mavo_hal_gpio_init_ex(const GpioPin* pin, GpioMode mode, GpioPull pull, GpioSpeed speed,
                           GpioAltFn alt_fn) {
    uint32_t port = port_index(pin);
    uint32_t n = pin_number(pin);
    if (pull > GpioPullDown) {
        mavo_crash("Incorrect GpioPull");
    }
    if (mode > GpioModeInterruptRiseFall || speed > GpioSpeedVeryHigh ||
        (alt_fn > 15 && alt_fn != GpioAltFnUnused)) {
        mavo_crash("Invalid argument");
    }
    uint32_t base = pin->port;
    uint32_t moder = g::kModeInput;
    bool open_drain = false;
    switch (mode) {
    case GpioModeOutputOpenDrain:
        open_drain = true;
        moder = g::kModeOutput;
        break;
    case GpioModeOutputPushPull:
        moder = g::kModeOutput;
        break;
    case GpioModeAltFunctionOpenDrain:
        open_drain = true;
        moder = g::kModeAlternate;
        break;
    case GpioModeAltFunctionPushPull:
        moder = g::kModeAlternate;
        break;
    case GpioModeAnalog:
        moder = g::kModeAnalog;
        break;
    default:
        break;
    }
    uint32_t pull_bits = pull == GpioPullUp ? g::kPullUp : pull == GpioPullDown ? g::kPullDown : g::kPullNone;
    // Pins share these registers, so a read-modify-write must not be interrupted by another.
    __MavoCriticalInfo critical = __mavo_critical_enter();
    if (alt_fn != GpioAltFnUnused) {
        // Four bits per pin, eight pins per register: pin 12 uses AFRH from bit 16.
        regs::write_field(base + (n < 8 ? g::kAfrl : g::kAfrh), 4 * (n % 8), 4, alt_fn);
    }
    regs::write_field(base + g::kOspeedr, 2 * n, 2, speed);
    regs::write_field(base + g::kOtyper, n, 1, open_drain ? 1 : 0);
    regs::write_field(base + g::kPupdr, 2 * n, 2, pull_bits);
    // The mode comes last so the pin starts driving only with its function, type and pull in
    // place.
    regs::write_field(base + g::kModer, 2 * n, 2, moder);
    // Depends on the interrupt modes being the last enumerators. Other modes leave the line's EXTI
    // set-up alone, which the display power pin relies on.
    if (mode >= GpioModeInterruptRise) {
        uint32_t bit = 1u << n;
        regs::write_field(regs::exti::kExticr1 + 4 * (n / 4), 8 * (n % 4), 8, port);
        regs::write_field(regs::exti::kRtsr1, n, 1, mode != GpioModeInterruptFall);
        regs::write_field(regs::exti::kFtsr1, n, 1, mode != GpioModeInterruptRise);
        // Edges latched while the selection changed are dropped before the line is unmasked.
        bus_write32(regs::exti::kRpr1, bit);
        bus_write32(regs::exti::kFpr1, bit);
        regs::set_bits(regs::exti::kImr1, bit);
    }
    __mavo_critical_exit(critical);
}

void mavo_hal_gpio_init(const GpioPin* pin, GpioMode mode, GpioPull pull, GpioSpeed speed) {
    mavo_hal_gpio_init_ex(pin, mode, pull, speed, GpioAltFnUnused);
}

void mavo_hal_gpio_init_simple(const GpioPin* pin, GpioMode mode) {
    mavo_hal_gpio_init_ex(pin, mode, GpioPullNo, GpioSpeedLow, GpioAltFnUnused);
}

void mavo_hal_gpio_write(const GpioPin* pin, bool high) {
    port_index(pin);
    // The lower half of BSRR sets and the upper half resets, so one write changes the pin without
    // a read or a lock. Widening to 32 bits first keeps pin 15's shift out of a sign bit.
    bus_write32(pin->port + g::kBsrr, high ? pin->pin : uint32_t{pin->pin} << 16);
}

bool mavo_hal_gpio_read(const GpioPin* pin) {
    port_index(pin);
    return (bus_read32(pin->port + g::kIdr) & pin->pin) != 0;
}

void mavo_hal_gpio_add_int_callback(const GpioPin* pin, GpioExtiCallback callback, void* context) {
    port_index(pin);
    uint32_t n = pin_number(pin);
    mavo_check(callback != NULL);
    uint32_t irq = regs::exti::kFirstIrq + n;
    __MavoCriticalInfo critical = __mavo_critical_enter();
    mavo_check(lines[n].callback == NULL); // sixteen lines for all ports: PA6 and PC6 share one
    lines[n].callback = callback;
    lines[n].context = context;
    lines[n].enabled = true;
    mavo_hal_vector_set(CortexExceptionIrq0 + irq, exti_dispatch);
    bus_write8(regs::nvic::kIpr + irq, kExtiPriority);
    bus_write32(regs::nvic::word(regs::nvic::kIser, irq), regs::nvic::bit(irq));
    __mavo_critical_exit(critical);
}

void mavo_hal_gpio_remove_int_callback(const GpioPin* pin) {
    port_index(pin);
    uint32_t n = pin_number(pin);
    uint32_t irq = regs::exti::kFirstIrq + n;
    __MavoCriticalInfo critical = __mavo_critical_enter();
    // The interrupt is shut off before the record is emptied. The EXTI edge selection and mask
    // stay as the init left them.
    bus_write32(regs::nvic::word(regs::nvic::kIcer, irq), regs::nvic::bit(irq));
    lines[n] = LineCallback{};
    __mavo_critical_exit(critical);
}

void mavo_hal_gpio_enable_int_callback(const GpioPin* pin) {
    port_index(pin);
    __MavoCriticalInfo critical = __mavo_critical_enter();
    lines[pin_number(pin)].enabled = true;
    __mavo_critical_exit(critical);
}

// Edges are still acknowledged while disabled, and are lost rather than delivered on enabling.
void mavo_hal_gpio_disable_int_callback(const GpioPin* pin) {
    port_index(pin);
    __MavoCriticalInfo critical = __mavo_critical_enter();
    lines[pin_number(pin)].enabled = false;
    __mavo_critical_exit(critical);
}
