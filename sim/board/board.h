#pragma once
// The virtual board: the microcontroller with its peripheral models and the outside devices, wired as on the
// device, and the image loaded on it. Boots the image, reboots it after a reset, collects what it sends out.
//
// The models stay out of this header: a user includes the headers of the models it reaches through the board,
// so a change to one model rebuilds only what uses it.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/stm32u5/core/machine.h"
#include "targets/board/nvm/nvm_layout.h"

namespace vstm32 {
class Exti;
class FlashController;
class Gpdma;
class I2c;
class InstructionCache;
class PinNets;
class Pwr;
class Rcc;
class Rng;
class Rtc;
class Sai;
class Sdmmc;
class SerialDevicePort;
class Spi;
class Tamp;
class Ucpd;
class Usart;
class UsbOtg;
enum class UsartId;
} // namespace vstm32

namespace vdev {
class AmplifierEnable;
class BlockStore;
class Charger;
class Coprocessor;
class PdSource;
class SdCard;
class Ssd1320;
struct SourceProfile;
enum class CardKind;
namespace pd {
enum class Revision : uint8_t;
} // namespace pd
} // namespace vdev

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

    vstm32::Machine& machine();
    vstm32::Tamp& tamp();
    // Sets a flag in the backup registers as the board layer keeps them, making their header valid.
    void set_nvm_flag(MavoHalNvmFlag flag);
    vstm32::FlashController& flash();
    vstm32::InstructionCache& icache();
    vstm32::Rcc& rcc();
    vstm32::Pwr& pwr();
    vstm32::Rng& rng();
    vstm32::PinNets& pins();
    vstm32::Exti& exti();
    vstm32::Gpdma& gpdma();
    vstm32::Rtc& rtc();
    vstm32::I2c& i2c1();
    vstm32::Spi& spi1();
    vstm32::Spi& spi2();
    vstm32::UsbOtg& usb_otg();
    vstm32::Sai& sai1();
    vstm32::Ucpd& ucpd();
    // The charger and battery on I2C1 with its interrupt on PC6; it outlives resets of the board.
    vdev::Charger& charger();
    // The source on the USB-C port (not plugged in until told); its VBUS feeds the charger.
    vdev::PdSource& pd_source();
    // A new source of the profile, speaking PD 3.0 unless told otherwise.
    void use_pd_source(const vdev::SourceProfile& profile);
    void use_pd_source(const vdev::SourceProfile& profile, vdev::pd::Revision revision);
    // The amplifier enable line (PH3), which must never go high.
    const vdev::AmplifierEnable& amplifier() const;
    vstm32::Sdmmc& sdmmc();
    // The front LED matrix with OCTOSPI1, TIM5 and TIM8; its misuse ends a strict run.
    FrontMatrix& front_matrix();
    // Puts a card of the kind, backed by store, in the slot (taking the place of any card there). Its power
    // cut ends the run as the device losing power.
    vdev::SdCard& insert_card(std::unique_ptr<vdev::BlockStore> store, vdev::CardKind kind);
    vdev::SdCard* card();
    vstm32::Usart& usart(vstm32::UsartId id);
    // The Wi-Fi co-processor on its reset (PA4) and boot-select (PC7) lines and USART2; it outlives resets of
    // the board. A protocol step it refuses is a remark, or the end of the run in strict mode.
    vdev::Coprocessor& coprocessor();
    // The back display's controller and panel on SPI1 (chip select PA6), data/command PC4, supply enable PC0
    // and frame-sync PC5. Its logic runs from the board's rail, so it outlives resets of the board; what it
    // refuses is a remark, or the end of the run in strict mode.
    vdev::Ssd1320& back_panel();
    // The terminal on the log port's transmit pin (USART6, 230400 baud 8N1).
    vstm32::SerialDevicePort& log_terminal();
    // Watches the words on a wired serial line (USART2 to the co-processor, USART6 to the log terminal):
    // `from_board` when the microcontroller sent it, the time its start bit began, the sender's rate.
    using SerialTap =
        std::function<void(bool from_board, vstm32::Picoseconds start, uint16_t word, uint32_t rate)>;
    // False when nothing is wired to the port.
    bool tap_serial(vstm32::UsartId id, SerialTap tap);

    // From inside a run: the supply fails now. An erase or programming of the flash running then leaves its
    // cells undefined; the run ends as the board losing power.
    [[noreturn]] void cut_power(const std::string& why);

    // Runs the image from its reset vector until the run ends or `until` (virtual time) is reached.
    vstm32::RunResult boot(vstm32::Picoseconds until);
    // What a system reset does before the next boot: memory and peripherals cleared, the backup domain kept.
    void reset_for_reboot();
    // boot(), booting again after each reset that belongs to the start-up itself (new option bytes taking
    // effect), as the device does; `after_reset` runs after each such reset, before the next boot, with the
    // run result that ended in it.
    vstm32::RunResult boot_through_start_up(vstm32::Picoseconds until,
                                            const std::function<void(const vstm32::RunResult&)>& after_reset);

    vstm32::Picoseconds now() { return machine().clock().now(); }
    // The device log as the log port sent it.
    const std::string& log() const { return log_; }
    // Called with every byte of the device log as it is sent.
    std::function<void(char)> on_log_byte;
    // Every remark of the board and its models (an unmodelled register, a write the hardware ignores, a
    // protocol step a device refuses), as it is made; in strict mode the first one ends the run.
    std::function<void(const std::string&)> on_report;
    // The remarks of this board so far, in order.
    const std::vector<std::string>& remarks() const { return remarks_; }

  private:
    struct Parts;
    // A remark: kept and reported, and the end of a strict run.
    void remark(const std::string& text);
    void wire_back_panel();
    // The peripherals' kernel clocks follow what RCC has configured.
    void wire_kernel_clocks();
    std::string log_; // outlives the models, which may still send while they go
    std::vector<std::string> remarks_;
    std::unique_ptr<Parts> parts_;
};

} // namespace vsim
