#pragma once
// GPIO pins: modes, pulls, speeds, alternate functions, levels, and edge callbacks on the sixteen EXTI lines
// (one per pin number, shared by all ports).

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct {
    uint32_t port; // address of the port's registers
    uint16_t pin;  // one bit
} GpioPin;

typedef enum {
    GpioModeInput,
    GpioModeOutputPushPull,
    GpioModeOutputOpenDrain,
    GpioModeAltFunctionPushPull,
    GpioModeAltFunctionOpenDrain,
    GpioModeAnalog,
    GpioModeInterruptRise,
    GpioModeInterruptFall,
    GpioModeInterruptRiseFall,
} GpioMode;

typedef enum {
    GpioPullNo,
    GpioPullUp,
    GpioPullDown,
} GpioPull;

typedef enum {
    GpioSpeedLow,
    GpioSpeedMedium,
    GpioSpeedHigh,
    GpioSpeedVeryHigh,
} GpioSpeed;

typedef enum {
    GpioAltFn2Tim5 = 2,
    GpioAltFn3Tim8 = 3,
    GpioAltFn3Spi2 = 3,
    GpioAltFn4I2c1 = 4,
    GpioAltFn5Spi = 5,
    GpioAltFn7Usart = 7,
    GpioAltFn8Uart = 8,
    GpioAltFn10Octospi = 10,
    GpioAltFnUnused = 16,
} GpioAltFn;

typedef void (*GpioExtiCallback)(void* context);

// The board's named pins.
extern const GpioPin gpio_917_rst;
extern const GpioPin gpio_917_swo;
extern const GpioPin gpio_bq25798_irq;
extern const GpioPin gpio_front_display_power_en;
extern const GpioPin gpio_front_display_sdi;       // LED driver data, OCTOSPI1 D0
extern const GpioPin gpio_front_display_le;        // LED driver latch enable, OCTOSPI1 D1
extern const GpioPin gpio_front_display_dclk;      // LED driver data clock, OCTOSPI1 clock
extern const GpioPin gpio_front_display_gclk;      // grey-scale clock, TIM8 channel 4N
extern const GpioPin gpio_front_display_row_clock; // row register clock, SPI2
extern const GpioPin gpio_front_display_row_data;  // row register data, SPI2
extern const GpioPin gpio_front_display_row_latch; // row register latch, TIM5 channel 2
extern const GpioPin gpio_i2c_scl;
extern const GpioPin gpio_i2c_sda;
extern const GpioPin gpio_ucpd_cc1;
extern const GpioPin gpio_ucpd_cc2;
extern const GpioPin gpio_audio_en;
extern const GpioPin gpio_spi_sck;
extern const GpioPin gpio_spi_mosi;
extern const GpioPin gpio_display_cs;
extern const GpioPin gpio_back_display_power_en;   // panel supply enable, high = on
extern const GpioPin gpio_back_display_dc;         // data/command select, low = command
extern const GpioPin gpio_back_display_frame_sync; // the controller's frame-sync output

void mavo_hal_gpio_init(const GpioPin* pin, GpioMode mode, GpioPull pull, GpioSpeed speed);
void mavo_hal_gpio_init_ex(const GpioPin* pin, GpioMode mode, GpioPull pull, GpioSpeed speed,
                           GpioAltFn alt_fn);
void mavo_hal_gpio_init_simple(const GpioPin* pin, GpioMode mode);
void mavo_hal_gpio_write(const GpioPin* pin, bool high);
bool mavo_hal_gpio_read(const GpioPin* pin);

// Binds the callback of the pin's line (a line bound already is fatal) and enables it.
void mavo_hal_gpio_add_int_callback(const GpioPin* pin, GpioExtiCallback callback, void* context);
void mavo_hal_gpio_remove_int_callback(const GpioPin* pin);
void mavo_hal_gpio_enable_int_callback(const GpioPin* pin);
void mavo_hal_gpio_disable_int_callback(const GpioPin* pin);

#ifdef __cplusplus
}
#endif
