#pragma once
// The virtual board: the microcontroller with its peripheral models and the outside devices, wired as on the
// device, and the image loaded on it. Boots the image, reboots it after a reset, collects what it sends out.

#include <cstdint>
#include <functional>
#include <string>

#include <memory>
#include <vector>

#include "platform/devices/sd_card/card_image.h"
#include "platform/devices/sd_card/sd_card.h"
#include "platform/devices/amplifier/amplifier_enable.h"
#include "platform/devices/charger/charger.h"
#include "platform/devices/coprocessor/coprocessor.h"
#include "platform/devices/pd_source/pd_source.h"
#include "platform/stm32u5/core/machine.h"
#include "platform/stm32u5/flash/flash_controller.h"
#include "platform/stm32u5/gpdma/gpdma.h"
#include "platform/stm32u5/gpio/exti.h"
#include "platform/stm32u5/gpio/gpio_port.h"
#include "platform/stm32u5/gpio/pin_nets.h"
#include "platform/stm32u5/icache/icache.h"
#include "platform/stm32u5/i2c/i2c.h"
#include "platform/stm32u5/pwr/pwr.h"
#include "platform/stm32u5/rcc/rcc.h"
#include "platform/stm32u5/rng/rng.h"
#include "platform/stm32u5/rtc/rtc.h"
#include "platform/stm32u5/sai/sai.h"
#include "platform/stm32u5/sdmmc/sdmmc.h"
#include "platform/stm32u5/spi/spi.h"
#include "platform/stm32u5/tamp/tamp.h"
#include "platform/stm32u5/ucpd/ucpd.h"
#include "platform/stm32u5/usart/serial_device_port.h"
#include "platform/stm32u5/usart/serial_wire.h"
#include "platform/stm32u5/usart/usart.h"
#include "platform/stm32u5/usb_otg/usb_otg.h"
#include "targets/board/nvm/nvm_layout.h"

namespace vsim {

class FrontMatrix;

struct BoardOptions {
    uint64_t seed = 1;
    bool debugger_attached = false;
    bool strict = false;
};

class Board {
  public:
    explicit Board(const BoardOptions& options = {});
    virtual ~Board();
    Board(const Board&) = delete;
    Board& operator=(const Board&) = delete;

    vstm32::Machine& machine() { return machine_; }
    vstm32::Tamp& tamp() { return tamp_; }
    // Sets a flag in the backup registers as the board layer keeps them, making their header valid.
    void set_nvm_flag(MavoHalNvmFlag flag);
    vstm32::FlashController& flash() { return flash_; }
    vstm32::InstructionCache& icache() { return icache_; }
    vstm32::Rcc& rcc() { return rcc_; }
    vstm32::Pwr& pwr() { return pwr_; }
    vstm32::Rng& rng() { return rng_; }
    vstm32::PinNets& pins() { return pins_; }
    vstm32::Exti& exti() { return exti_; }
    vstm32::Gpdma& gpdma() { return gpdma_; }
    vstm32::Rtc& rtc() { return rtc_; }
    vstm32::I2c& i2c1() { return i2c1_; }
    vstm32::Spi& spi1() { return spi1_; }
    vstm32::Spi& spi2() { return spi2_; }
    vstm32::UsbOtg& usb_otg() { return usb_otg_; }
    vstm32::Sai& sai1() { return sai1_; }
    vstm32::Ucpd& ucpd() { return ucpd_; }
    // The charger and battery on I2C1 with its interrupt on PC6; it outlives resets of the board.
    vdev::Charger& charger() { return charger_; }
    // The source on the USB-C port (not plugged in until told); its VBUS feeds the charger.
    vdev::PdSource& pd_source() { return *pd_source_; }
    void use_pd_source(const vdev::SourceProfile& profile,
                       vdev::pd::Revision revision = vdev::pd::Revision::Pd30);
    // The amplifier enable line (PH3), which must never go high.
    const vdev::AmplifierEnable& amplifier() const { return amplifier_; }
    vstm32::Sdmmc& sdmmc() { return sdmmc_; }
    // The front LED matrix with OCTOSPI1, TIM5 and TIM8; its misuse ends a strict run.
    FrontMatrix& front_matrix() { return *front_matrix_; }
    // Puts a card of the kind, backed by store, in the slot (taking the place of any card there). Its power
    // cut ends the run as the device losing power.
    vdev::SdCard& insert_card(std::unique_ptr<vdev::BlockStore> store, vdev::CardKind kind);
    vdev::SdCard* card() { return card_.get(); }
    vstm32::Usart& usart(vstm32::UsartId id) { return *usarts_[static_cast<size_t>(id)]; }
    // The Wi-Fi co-processor on its reset (PA4) and boot-select (PC7) lines and USART2; it outlives resets of
    // the board.
    vdev::Coprocessor& coprocessor() { return coprocessor_; }
    // The terminal on the log port's transmit pin (USART6, 230400 baud 8N1).
    vstm32::SerialDevicePort& log_terminal() { return log_terminal_; }

    // Runs the image from its reset vector until the run ends or `until` (virtual time) is reached.
    vstm32::RunResult boot(vstm32::Picoseconds until);
    // What a system reset does before the next boot: memory and peripherals cleared, the backup domain kept.
    void reset_for_reboot();

    vstm32::Picoseconds now() { return machine_.clock().now(); }
    // The device log as the log port sent it.
    const std::string& log() const { return log_; }
    // Called with every byte of the device log as it is sent.
    std::function<void(char)> on_log_byte;
    // The board's own remarks (unmodelled registers and the like).
    std::function<void(const std::string&)> on_report;

  private:
    // A device model saw its protocol broken: ends a strict run, else is reported.
    void misuse(const std::string& text);
    // Attaches a model to the bus for the board's lifetime.
    void attach(vstm32::Peripheral& model, uint32_t base, uint32_t size);

    vstm32::Machine machine_;
    vstm32::Tamp tamp_;
    vstm32::FlashController flash_{machine_};
    vstm32::InstructionCache icache_{machine_};
    vstm32::Rcc rcc_{machine_};
    vstm32::Pwr pwr_{machine_};
    vstm32::Rng rng_;
    vstm32::PinNets pins_;
    vstm32::Exti exti_{machine_, pins_};
    std::vector<std::unique_ptr<vstm32::GpioPort>> gpio_;
    vstm32::Gpdma gpdma_{machine_};
    vstm32::Rtc rtc_{machine_};
    vstm32::I2c i2c1_{machine_, "I2C1", vstm32::I2c::kI2c1EventIrq, vstm32::I2c::kI2c1ErrorIrq};
    vstm32::Spi spi1_{machine_, "SPI1", vstm32::Spi::kSpi1Irq, vstm32::kDmaRequestSpi1Tx,
                      vstm32::kDmaRequestSpi1Rx};
    vstm32::Spi spi2_{machine_, "SPI2", vstm32::Spi::kSpi2Irq, vstm32::kDmaRequestSpi2Tx,
                      vstm32::kDmaRequestSpi2Rx};
    vstm32::UsbOtg usb_otg_{machine_};
    vstm32::Sai sai1_{machine_};
    vstm32::Sdmmc sdmmc_{machine_};
    std::unique_ptr<vdev::BlockStore> card_store_;
    std::unique_ptr<vdev::SdCard> card_;
    vstm32::Ucpd ucpd_{machine_};
    vdev::Charger charger_{machine_.clock(), pins_, vstm32::PinId{2, 6}};
    std::unique_ptr<vdev::PdSource> pd_source_;
    vdev::AmplifierEnable amplifier_{machine_.clock(), pins_, vstm32::PinId{7, 3}};
    std::vector<vstm32::Peripheral*> attached_;
    std::vector<std::unique_ptr<vstm32::Usart>> usarts_;
    vstm32::SerialDevicePort log_terminal_{machine_.clock(), 230400};
    std::unique_ptr<vstm32::SerialWire> log_wire_;
    vdev::Coprocessor coprocessor_{machine_.clock(), pins_, vstm32::PinId{0, 4}, vstm32::PinId{2, 7}};
    std::unique_ptr<vstm32::SerialWire> coprocessor_wire_;
    std::unique_ptr<FrontMatrix> front_matrix_;
    std::string log_;
};

} // namespace vsim
