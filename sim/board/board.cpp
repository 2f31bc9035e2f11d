#include "sim/board/board.h"

#include <dlfcn.h>

#include <stdexcept>

#include "platform/stm32u5/core/image_memory.h"
#include "sim/front_matrix/front_matrix.h"

extern "C" const char vantrel_image_marker[];

namespace vsim {
namespace {

// Taken before the image first runs, so every board starts from the image as loaded.
const vstm32::ImageMemory& image_memory() {
    // Device registers and record fields hold 32-bit addresses of the image's data.
    if (reinterpret_cast<uintptr_t>(vantrel_image_marker) >> 32)
        throw std::runtime_error("the image was not loaded below 4 GiB");
    static const vstm32::ImageMemory memory(vantrel_image_marker);
    return memory;
}

} // namespace

Board::Board(const BoardOptions& options) : rng_(machine_, options.seed) {
    image_memory().restore();
    for (const auto& segment : image_memory().segments())
        machine_.add_memory_window(static_cast<uint32_t>(segment.start),
                                   static_cast<uint32_t>(segment.end - segment.start), segment.writable);
    machine_.debugger_attached = options.debugger_attached;
    machine_.strict = options.strict;
    attach(tamp_, vstm32::Tamp::kBase, vstm32::Tamp::kSize);
    attach(flash_, vstm32::FlashController::kBase, vstm32::FlashController::kSize);
    attach(flash_.array_window(), vstm32::FlashController::kArrayBase, vstm32::FlashController::kArraySize);
    attach(flash_.otp_window(), vstm32::FlashController::kOtpBase, vstm32::FlashController::kOtpSize);
    attach(flash_.size_window(), vstm32::FlashController::kSizeWordAddress, 4);
    attach(icache_, vstm32::InstructionCache::kBase, vstm32::InstructionCache::kSize);
    attach(rcc_, vstm32::Rcc::kBase, vstm32::Rcc::kSize);
    attach(pwr_, vstm32::Pwr::kBase, vstm32::Pwr::kSize);
    attach(rng_, vstm32::Rng::kBase, vstm32::Rng::kSize);
    attach(exti_, vstm32::Exti::kBase, vstm32::Exti::kSize);
    attach(gpdma_, vstm32::Gpdma::kBase, vstm32::Gpdma::kSize);
    attach(rtc_, vstm32::Rtc::kBase, vstm32::Rtc::kSize);
    attach(i2c1_, vstm32::I2c::kI2c1Base, vstm32::I2c::kSize);
    attach(spi1_, vstm32::Spi::kSpi1Base, vstm32::Spi::kSize);
    attach(spi2_, vstm32::Spi::kSpi2Base, vstm32::Spi::kSize);
    attach(usb_otg_, vstm32::UsbOtg::kBase, vstm32::UsbOtg::kSize);
    attach(sai1_, vstm32::Sai::kSai1Base, vstm32::Sai::kSize);
    attach(sdmmc_, vstm32::Sdmmc::kBase, vstm32::Sdmmc::kSize);
    attach(ucpd_, vstm32::Ucpd::kBase, vstm32::Ucpd::kSize);
    ucpd_.connect_dma(gpdma_);
    i2c1_.attach(vdev::Charger::kAddress, charger_);
    charger_.on_power_action = [this](vdev::PowerAction action, const std::string& why) {
        machine_.end_run(action == vdev::PowerAction::Cycle ? vstm32::RunCause::PowerCycle
                                                            : vstm32::RunCause::PowerCut,
                         why);
    };
    use_pd_source(*vdev::source_profile("5-9-15v"));
    amplifier_.on_enabled = [this] {
        if (machine_.report)
            machine_.report("amplifier enable (PH3) went high");
    };
    spi1_.connect_dma(gpdma_);
    spi2_.connect_dma(gpdma_);
    for (unsigned port = 0; port < vstm32::PinNets::kPorts; ++port) {
        gpio_.push_back(std::make_unique<vstm32::GpioPort>(machine_, pins_, port));
        attach(*gpio_.back(), vstm32::GpioPort::kBase + port * vstm32::GpioPort::kStride,
               vstm32::GpioPort::kStride);
    }
    front_matrix_ = std::make_unique<FrontMatrix>(
        machine_, pins_, FrontMatrixPorts{*gpio_[0], *gpio_[1], *gpio_[2]}, gpdma_, spi2_);
    front_matrix_->attach(machine_.bus());
    front_matrix_->matrix().on_misuse = [this](const std::string& text) { misuse(text); };
    front_matrix_->octospi().on_refused = [this](const std::string& text) { misuse(text); };
    for (const vstm32::UsartInstance& instance : vstm32::kUsartInstances) {
        usarts_.push_back(std::make_unique<vstm32::Usart>(machine_, instance));
        attach(*usarts_.back(), instance.base, vstm32::Usart::kSize);
    }
    log_wire_ = std::make_unique<vstm32::SerialWire>(usart(vstm32::UsartId::Usart6), log_terminal_);
    coprocessor_wire_ =
        std::make_unique<vstm32::SerialWire>(usart(vstm32::UsartId::Usart2), coprocessor_.port());
    auto log_byte = [this](uint8_t byte) {
        log_.push_back(static_cast<char>(byte));
        if (on_log_byte)
            on_log_byte(static_cast<char>(byte));
    };
    // The log as the terminal decodes it, garbage included when the port runs at another rate.
    log_terminal_.on_frame = [log_byte](const vstm32::ReceivedFrame& frame) {
        log_byte(static_cast<uint8_t>(frame.word));
    };
    // Early start-up code may still print through ITM stimulus port 0.
    machine_.itm_sink = log_byte;
    machine_.report = [this](const std::string& line) {
        if (on_report)
            on_report(line);
    };
}

Board::~Board() {
    front_matrix_->detach(machine_.bus());
    for (vstm32::Peripheral* model : attached_)
        machine_.bus().detach(*model);
}

void Board::misuse(const std::string& text) {
    if (machine_.strict)
        machine_.end_run(vstm32::RunCause::Strict, "strict: " + text);
    if (machine_.report)
        machine_.report(text);
}

void Board::use_pd_source(const vdev::SourceProfile& profile, vdev::pd::Revision revision) {
    if (pd_source_)
        pd_source_->unplug();
    pd_source_ = std::make_unique<vdev::PdSource>(machine_.clock(), ucpd_, profile, revision);
    pd_source_->on_vbus = [this](double mv) { charger_.set_vbus_mv(mv); };
}

void Board::set_nvm_flag(MavoHalNvmFlag flag) {
    auto& backup = tamp_.backup();
    backup[MavoHalNvmWordMagic] = MAVO_HAL_NVM_MAGIC;
    backup[MavoHalNvmWordVersion] = MAVO_HAL_NVM_VERSION;
    backup[MavoHalNvmWordFlags] |= 1u << flag;
}

void Board::attach(vstm32::Peripheral& model, uint32_t base, uint32_t size) {
    machine_.bus().attach(model, base, size);
    attached_.push_back(&model);
}

vdev::SdCard& Board::insert_card(std::unique_ptr<vdev::BlockStore> store, vdev::CardKind kind) {
    sdmmc_.insert(nullptr);
    card_ = std::make_unique<vdev::SdCard>(*store, kind);
    card_store_ = std::move(store);
    card_->on_power_cut = [this] {
        machine_.end_run(vstm32::RunCause::CardPowerCut,
                         "card power cut after " + std::to_string(card_->blocks_written) + " block writes");
    };
    sdmmc_.insert(card_.get());
    return *card_;
}

vstm32::RunResult Board::boot(vstm32::Picoseconds until) {
    auto reset_handler = reinterpret_cast<void (*)()>(dlsym(RTLD_DEFAULT, "Reset_Handler"));
    if (!reset_handler)
        throw std::runtime_error("the image has no Reset_Handler");
    return machine_.run([reset_handler] { reset_handler(); }, until);
}

void Board::reset_for_reboot() {
    image_memory().restore();
    machine_.reset_state();
}

} // namespace vsim
