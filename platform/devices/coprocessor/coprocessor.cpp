/*
 * Plays the module's side of a serial dialogue that loads firmware images. Releasing reset decides
 * between firmware mode, which ignores received characters, and the bootloader, where on_frame()
 * hands each one to the handler of the current state_. Handlers mostly answer through say(), which
 * queues text on virtual time, and then wait in the next state; a wrong menu or slot choice is
 * reported through misuse() and asked for again. Where silent() returns true for a step, its
 * handler stops there without answering. Delayed actions carry the generation_ they were scheduled
 * in, so a reset discards what the old session had planned.
 */
#include "platform/devices/coprocessor/coprocessor.h"

#include <algorithm>
#include <cstdio>

namespace vdev {
namespace {

using vstm32::kPicosPerMilli;

struct SpeedChoice {
    char choice;
    uint32_t rate;
};
// The choices are not in order of speed ('5' is 115200), so they are looked up by character.
constexpr SpeedChoice kSpeeds[] = {{'0', 9600},   {'1', 38400},  {'2', 230400},
                                   {'3', 460800}, {'4', 921600}, {'5', 115200}};

// A received character as a remark shows it.
std::string shown(char c) {
    if (c >= 0x20 && c < 0x7F)
        return std::string("'") + c + "'";
    char hex[8];
    // The cast through uint8_t keeps a negative char at two digits: 0x80 prints as "0x80", not
    // sign-extended.
    std::snprintf(hex, sizeof hex, "0x%02X", static_cast<unsigned>(static_cast<uint8_t>(c)));
    return hex;
}

} // namespace

Coprocessor::Coprocessor(vstm32::VirtualClock& clock, vstm32::PinNets& pins, vstm32::PinId reset,
                         vstm32::PinId boot_select, CoprocessorOptions options)
    : options(std::move(options)), clock_(clock), pins_(pins), reset_(reset), boot_select_(boot_select),
      port_(clock, kStartRate) {
    // Both lines have pull-ups inside the module, so released pins read high.
    pins_.set_device_drive(reset_, vstm32::Drive::PullUp);
    pins_.set_device_drive(boot_select_, vstm32::Drive::PullUp);
    // A high level only ever clears the flag. It is set in on_reset_released() alone, so pulling
    // the line low later does not select the bootloader.
    pins_.listen(boot_select_, [this](bool level) {
        if (level)
            boot_select_held_ = false;
    });
    pins_.listen(reset_, [this](bool level) {
        if (level)
            on_reset_released();
        else {
            mode_ = Mode::Off;
            state_ = State::Idle;
            // Makes the actions scheduled before the reset stale; at_unless_reset() compares this
            // number when they fall due.
            ++generation_;
        }
    });
    port_.on_frame = [this](const vstm32::ReceivedFrame& frame) { on_frame(frame); };
}

// Searches from the newest image back, so a slot written twice yields the later one. The image may
// be one whose installation failed or is still running; its installed field tells. Null if the
// slot was never filled.
const ReceivedImage* Coprocessor::slot(char type, char slot) const {
    for (auto it = images_.rbegin(); it != images_.rend(); ++it)
        if (it->type == type && it->slot == slot)
            return &*it;
    return nullptr;
}

void Coprocessor::on_reset_released() {
    ++generation_;
    kermit_.reset();
    receiving_.reset();
    port_.set_rate(kStartRate);
    link_rate_ = kStartRate;
    boot_select_held_ = !pins_.level(boot_select_);
    // A line that is already high starts the firmware at once. A low one must stay low for
    // kBootSelectHold, as any release in that time clears the flag before start() looks at it.
    if (!boot_select_held_)
        start();
    else
        at_unless_reset(clock_.now() + kBootSelectHold, [this] { start(); });
}

// The boot ROM's choice once the hold time has passed.
void Coprocessor::start() {
    if (!boot_select_held_) {
        mode_ = Mode::Firmware;
        state_ = State::Idle;
        return;
    }
    mode_ = Mode::Bootloader;
    state_ = State::WaitAny;
    ++bootloader_boots_;
}

void Coprocessor::misuse(const std::string& text) {
    if (on_misuse)
        on_misuse("co-processor: " + text);
}

// Runs the action at the given time unless a reset came first.
void Coprocessor::at_unless_reset(vstm32::Picoseconds when, std::function<void()> action) {
    clock_.schedule_at(when, [this, action = std::move(action), generation = generation_] {
        if (generation == generation_)
            action();
    });
}

// Sends one message once the line is free and a short gap has passed, so that each answer of the host comes
// before the next prompt.
void Coprocessor::say(const std::string& text) {
    // Messages queue behind each other through next_free_. A character is counted as ten bit
    // times, so the 20 characters of "Enter Next Command" with its line end take about 1.74 ms at
    // 115200.
    vstm32::Picoseconds at = std::max(clock_.now() + kGap, next_free_ + kGap);
    vstm32::Picoseconds frame_time = vstm32::kPicosPerSecond / port_.rate() * 10;
    next_free_ = at + frame_time * text.size();
    at_unless_reset(at, [this, text] { port_.send(text); });
}

void Coprocessor::menu() {
    say("\r\nBootLoader Version 1.0.3\r\n1 Load Default Wireless Firmware\r\nB Burn NWP Firmware\r\n"
        "4 Burn M4 Firmware\r\nb Change UART Baud Rate\r\n");
    say("Enter Next Command\r\n");
}

void Coprocessor::send_leader() {
    // Leaders repeat every millisecond until the host's echo changes the state or the limit is
    // reached.
    if (state_ != State::Switching || leaders_sent_ >= kLeaderLimit)
        return;
    ++leaders_sent_;
    port_.send("U");
    at_unless_reset(clock_.now() + kPicosPerMilli, [this] { send_leader(); });
}

void Coprocessor::on_frame(const vstm32::ReceivedFrame& frame) {
    if (mode_ != Mode::Bootloader || frame.framing_error)
        return;
    char c = static_cast<char>(frame.word & 0xFF);
    switch (state_) {
    case State::WaitAny:
        greet();
        break;
    case State::WaitU:
        on_continue(c);
        break;
    case State::WaitMenuChoice:
        on_menu_choice(c);
        break;
    case State::WaitSpeed:
        on_speed_choice(c);
        break;
    case State::Switching:
        on_leader_echo(c);
        break;
    case State::Confirmed:
        on_leader_after_confirmation(c);
        break;
    case State::WaitSlot:
        on_slot_choice(c);
        break;
    case State::Receiving:
        // Transfer bytes are binary, so they go on unsigned rather than as the char used for the
        // menus.
        on_transfer_byte(static_cast<uint8_t>(frame.word));
        break;
    case State::Idle:
    case State::Installing:
        break;
    }
}

// Any character wakes the bootloader.
void Coprocessor::greet() {
    if (silent(BootloaderStep::Greeting))
        return;
    state_ = State::WaitU;
    if (options.greeting_pause) {
        say("\r\nEnter '");
        // Moving the end of the first half later delays the second, so the host sees the prompt
        // broken in two.
        next_free_ += options.greeting_pause;
        say("U' to continue\r\n");
    } else {
        say("\r\nEnter 'U' to continue\r\n");
    }
}

void Coprocessor::on_continue(char c) {
    // Nothing changes on a wrong character or a silent step, so a later 'U' is tried again.
    if (c != 'U' || silent(BootloaderStep::Menu))
        return;
    state_ = State::WaitMenuChoice;
    menu();
}

void Coprocessor::on_menu_choice(char c) {
    if (c == 'b') {
        if (!silent(BootloaderStep::SpeedMenu))
            speed_menu();
    } else if (c == 'B' || c == '4') {
        // Kept for the slot prompt and the transfer, which differ for the two kinds of image.
        image_type_ = c;
        if (!silent(BootloaderStep::SlotPrompt))
            slot_prompt();
    } else if (c != 'U') {
        // A 'U' never gets here: leaders from the host can still arrive after the speed change and
        // are dropped without a remark.
        misuse("main menu answered with " + shown(c));
        menu();
    }
}

void Coprocessor::speed_menu() {
    state_ = State::WaitSpeed;
    say("\r\n0 9600\r\n1 38400\r\n2 230400\r\n3 460800\r\n4 921600\r\n5 115200\r\n");
}

void Coprocessor::slot_prompt() {
    state_ = State::WaitSlot;
    say(image_type_ == 'B' ? "\r\nEnter Wireless Image No(0-f)\r\n" : "\r\nEnter M4 Image No(1-f)\r\n");
}

// Switches its own rate at once, off by 10 % above the fastest it can reach, and sends leaders at it.
void Coprocessor::on_speed_choice(char c) {
    auto it = std::find_if(std::begin(kSpeeds), std::end(kSpeeds),
                           [c](const SpeedChoice& s) { return s.choice == c; });
    if (it == std::end(kSpeeds)) {
        misuse("speed menu answered with " + shown(c));
        speed_menu();
        return;
    }
    if (silent(BootloaderStep::BaudSwitch))
        return;
    link_rate_ = it->rate;
    attempt_rates_.push_back(link_rate_);
    // With a fastest rate below 921600, choosing '4' sets the port to 829440. link_rate_ keeps the
    // nominal rate, by which on_leader_echo() knows to refuse the attempt.
    uint32_t actual = link_rate_ > options.fastest_rate ? link_rate_ / 10 * 9 : link_rate_;
    port_.set_rate(actual);
    state_ = State::Switching;
    leaders_sent_ = 0;
    at_unless_reset(clock_.now() + kGap, [this] { send_leader(); });
}

void Coprocessor::on_leader_echo(char c) {
    if (c != 'U' || link_rate_ > options.fastest_rate)
        return;
    state_ = State::Confirmed;
    // Drops whatever the queue had still reserved, so the confirmation starts one gap after the
    // echo. say() then moves next_free_ to the end of the message, which becomes confirmed_until_.
    next_free_ = clock_.now();
    say("\r\nBaud Rate was updated successfully!\r\n");
    confirmed_until_ = next_free_;
}

// The menu comes back with the first leader that follows the whole confirmation.
void Coprocessor::on_leader_after_confirmation(char c) {
    if (c != 'U' || clock_.now() < confirmed_until_)
        return;
    state_ = State::WaitMenuChoice;
    say("Enter Next Command\r\n");
}

void Coprocessor::on_slot_choice(char c) {
    bool offered = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
    // Image 0 exists for the wireless firmware only, as the two prompts say.
    if (!offered || (image_type_ == '4' && c == '0')) {
        misuse("image slot prompt answered with " + shown(c));
        slot_prompt();
        return;
    }
    if (silent(BootloaderStep::KermitPrompt))
        return;
    state_ = State::Receiving;
    kermit_.emplace(options.maxl, options.maxlx);
    kermit_->faults = options.kermit_faults;
    kermit_->on_violation = [this](const std::string& text) { misuse("Kermit: " + text); };
    say(image_type_ == 'B' ? "Send NWP firmware(*.rps) " : "Send MCU firmware(*.rps)");
    receiving_ = ReceivedImage{image_type_, c, {}, link_rate_, false};
}

void Coprocessor::on_transfer_byte(uint8_t byte) {
    if (silent(BootloaderStep::Transfer))
        return;
    auto reply = kermit_->feed(byte);
    // The reply goes out directly, without the gap of say(). It has to precede install(), so that
    // the last packet is answered before the closing line end.
    if (reply)
        port_.send(std::span<const uint8_t>(*reply));
    if (kermit_->done())
        install();
}

// Keeps the image, ends the line on leaving the transfer, then is silent until its verdict.
void Coprocessor::install() {
    state_ = State::Installing;
    receiving_->data = kermit_->file();
    images_.push_back(std::move(*receiving_));
    receiving_.reset();
    say("\r\n");
    // The image is already kept at this point, but without a verdict the state stays Installing
    // and input is ignored until the next reset.
    if (silent(BootloaderStep::Verdict))
        return;
    bool ok = options.install_succeeds;
    at_unless_reset(clock_.now() + options.install_time, [this, ok] {
        // The last image is still the one just received: no transfer can begin while installing,
        // and a reset would have cancelled this action.
        images_.back().installed = ok;
        port_.send(ok ? "\r\nUpgradation Successful\r\n" : "\r\nUpgradation Failed\r\n");
        // Back at the menu with the link rate unchanged, so the host can send another image
        // without choosing a speed again.
        state_ = State::WaitMenuChoice;
    });
}

} // namespace vdev
