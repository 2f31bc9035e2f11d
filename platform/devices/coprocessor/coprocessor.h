#pragma once
// The Wi-Fi co-processor as the updater sees it: reset and boot-select lines, and on its UART either its
// firmware or its serial bootloader. The bootloader speaks a text menu (prompts, single-character answers), a
// speed menu with a switch of its own rate announced by 0x55 frames, receives an image with Kermit into an
// image slot, takes its install time and gives its verdict. It sends at wire speed, one message at a time,
// and only after the answer it waits for. It records what it received and at which rates, and has fault
// knobs.
//
// Its boot ROM reads boot-select when reset is released and, while it is low, for kBootSelectHold more: only
// a line held low all that time starts the bootloader; one released earlier (with reset, say) starts the
// firmware, as does one high at the release, at once. Its menus take only
// the answers they offer: anything else is a misuse and gets the same menu again, except the 0x55 leader,
// which the main menu lets pass since leaders may still be on their way after a rate switch.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/devices/coprocessor/kermit_receiver.h"
#include "platform/stm32u5/core/virtual_clock.h"
#include "platform/stm32u5/gpio/pin_nets.h"
#include "platform/stm32u5/usart/serial_device_port.h"

namespace vdev {

enum class BootloaderStep {
    Greeting,
    Menu,
    SpeedMenu,
    BaudSwitch,
    SlotPrompt,
    KermitPrompt,
    Transfer,
    Verdict
};

struct CoprocessorOptions {
    bool install_succeeds = true;
    vstm32::Picoseconds install_time = 5 * vstm32::kPicosPerSecond;
    std::optional<BootloaderStep> silent_at; // stops answering at that step
    vstm32::Picoseconds greeting_pause = 0;  // a pause in the middle of "Enter 'U'"
    // Above it the switched rate is off by 10 % and the bootloader hears nothing there, so it never confirms.
    uint32_t fastest_rate = 921600;
    unsigned maxl = 94;
    unsigned maxlx = 9024;
    KermitReceiverFaults kermit_faults;
};

struct ReceivedImage {
    char type; // 'B' radio stack, '4' application firmware
    char slot; // '0'..'f'
    std::vector<uint8_t> data;
    uint32_t rate; // link rate of the transfer
    bool installed;
};

class Coprocessor {
  public:
    static constexpr uint32_t kStartRate = 115200;
    static constexpr vstm32::Picoseconds kGap = 2 * vstm32::kPicosPerMilli; // between messages
    // 0x55 leaders after a rate switch, one per millisecond, until the host confirms or this many went out.
    static constexpr unsigned kLeaderLimit = 100;
    // How long boot-select must stay low after reset is released for the bootloader to start.
    static constexpr vstm32::Picoseconds kBootSelectHold = 10 * vstm32::kPicosPerMilli;

    Coprocessor(vstm32::VirtualClock& clock, vstm32::PinNets& pins, vstm32::PinId reset,
                vstm32::PinId boot_select, CoprocessorOptions options = {});
    vstm32::SerialDevicePort& port() { return port_; }
    CoprocessorOptions options;

    enum class Mode { Off, Bootloader, Firmware };
    Mode mode() const { return mode_; }
    unsigned boots_into_bootloader() const { return bootloader_boots_; }
    // The rate of the fast link of every attempt, in order.
    const std::vector<uint32_t>& attempt_rates() const { return attempt_rates_; }
    // Images whose transfer completed, in order; the last one per (type, slot) is what the slot holds.
    const std::vector<ReceivedImage>& images() const { return images_; }
    const ReceivedImage* slot(char type, char slot) const;
    // A step of its protocol the host broke: a wrong answer, a Kermit violation.
    std::function<void(const std::string&)> on_misuse;

  private:
    enum class State {
        Idle,
        WaitAny,
        WaitU,
        WaitMenuChoice,
        WaitSpeed,
        Switching,
        Confirmed,
        WaitSlot,
        Receiving,
        Installing
    };
    void on_reset_released();
    void start();
    void misuse(const std::string& text);
    void on_frame(const vstm32::ReceivedFrame& frame);
    // What each state does with a received character.
    void greet();
    void on_continue(char c);
    void on_menu_choice(char c);
    void on_speed_choice(char c);
    void on_leader_echo(char c);
    void on_leader_after_confirmation(char c);
    void on_slot_choice(char c);
    void on_transfer_byte(uint8_t byte);
    void install();

    void at_unless_reset(vstm32::Picoseconds when, std::function<void()> action);
    void say(const std::string& text);
    bool silent(BootloaderStep step) const { return options.silent_at && *options.silent_at == step; }
    void send_leader();
    void menu();
    void speed_menu();
    void slot_prompt();

    vstm32::VirtualClock& clock_;
    vstm32::PinNets& pins_;
    vstm32::PinId reset_;
    vstm32::PinId boot_select_;
    vstm32::SerialDevicePort port_;
    Mode mode_ = Mode::Off;
    State state_ = State::Idle;
    vstm32::Picoseconds next_free_ = 0;
    uint64_t generation_ = 0;       // a reset cancels whatever the last boot still had scheduled
    bool boot_select_held_ = false; // low since reset was released
    unsigned bootloader_boots_ = 0;
    char image_type_ = 0;
    uint32_t link_rate_ = kStartRate;
    unsigned leaders_sent_ = 0;
    vstm32::Picoseconds confirmed_until_ = 0; // the switch confirmation is on the wire until then
    std::optional<KermitReceiver> kermit_;
    std::vector<uint32_t> attempt_rates_;
    std::optional<ReceivedImage> receiving_;
    std::vector<ReceivedImage> images_;
};

} // namespace vdev
