/*
 * Builds a simulated STM32U5 board around a firmware image loaded into the same process, and runs
 * the image on it. The constructor restores the image's memory, maps it into the machine, attaches
 * the register models to the bus and joins the outside devices to them with callbacks. A boot then
 * calls the image's reset handler inside the machine until the run ends. What happens during a run
 * comes back through those callbacks: misuse and reports reach remark, log bytes gather in log_,
 * and power failures end the run. Parts owns the models, and its member order fixes the order in
 * which they are built and destroyed.
 */
#include "sim/board/board.h"

#include <cjson/cJSON.h>
#include <dlfcn.h>

#include <stdexcept>
#include <vector>

#include "platform/devices/amplifier/amplifier_enable.h"
#include "platform/devices/charger/charger.h"
#include "platform/devices/coprocessor/coprocessor.h"
#include "platform/devices/oled/ssd1320.h"
#include "platform/devices/pd_source/pd_source.h"
#include "platform/devices/sd_card/card_image.h"
#include "platform/devices/sd_card/sd_card.h"
#include "platform/stm32u5/core/image_memory.h"
#include "platform/stm32u5/flash/flash_controller.h"
#include "platform/stm32u5/gpdma/gpdma.h"
#include "platform/stm32u5/gpio/exti.h"
#include "platform/stm32u5/gpio/gpio_port.h"
#include "platform/stm32u5/gpio/pin_nets.h"
#include "platform/stm32u5/i2c/i2c.h"
#include "platform/stm32u5/icache/icache.h"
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
#include "platform/stm32u5/usart/serial_frame.h"
#include "platform/stm32u5/usart/serial_wire.h"
#include "platform/stm32u5/usart/usart.h"
#include "platform/stm32u5/usb_otg/usb_otg.h"
#include "sim/front_matrix/front_matrix.h"

// Only the address matters here: it lies inside the loaded image and so tells where the image is.
extern "C" const char vantrel_image_marker[];

namespace vsim {
namespace {

// Taken before the image first runs, so every board starts from the image as loaded.
const vstm32::ImageMemory& image_memory() {
    // Device registers and record fields hold 32-bit addresses of the image's data.
    if (reinterpret_cast<uintptr_t>(vantrel_image_marker) >> 32)
        throw std::runtime_error("the image was not loaded below 4 GiB");
    // Built on the first call and shared by every later board in the process.
    static const vstm32::ImageMemory memory(vantrel_image_marker);
    return memory;
}

} // namespace

// Every model of the board, in construction order: each is built on the ones before it.
struct Board::Parts {
    // One seed feeds both the random number model and the flash faults.
    explicit Parts(const BoardOptions& options) : rng(machine, options.seed) {
        flash.set_fault_seed(options.seed);
    }
    // This body runs before any member is destroyed, so the bus lets go of the models while both
    // still exist. The front matrix puts itself on the bus and is not in the attached list, hence
    // its own call.
    ~Parts() {
        front_matrix->detach(machine.bus());
        for (vstm32::Peripheral* model : attached)
            machine.bus().detach(*model);
    }

    // Attaches a model to the bus for the board's lifetime.
    void attach(vstm32::Peripheral& model, uint32_t base, uint32_t size) {
        machine.bus().attach(model, base, size);
        attached.push_back(&model);
    }

    // First, because the members below take the machine or its clock in their initialisers; it is
    // therefore also destroyed last.
    vstm32::Machine machine;
    vstm32::Tamp tamp;
    vstm32::FlashController flash{machine};
    vstm32::InstructionCache icache{machine};
    vstm32::Rcc rcc{machine};
    vstm32::Pwr pwr{machine};
    vstm32::Rng rng;
    vstm32::PinNets pins;
    vstm32::Exti exti{machine, pins};
    std::vector<std::unique_ptr<vstm32::GpioPort>> gpio;
    vstm32::Gpdma gpdma{machine};
    vstm32::Rtc rtc{machine};
    vstm32::I2c i2c1{machine, "I2C1", vstm32::I2c::kI2c1EventIrq, vstm32::I2c::kI2c1ErrorIrq};
    vstm32::Spi spi1{machine, "SPI1", vstm32::Spi::kSpi1Irq, vstm32::kDmaRequestSpi1Tx,
                     vstm32::kDmaRequestSpi1Rx};
    vstm32::Spi spi2{machine, "SPI2", vstm32::Spi::kSpi2Irq, vstm32::kDmaRequestSpi2Tx,
                     vstm32::kDmaRequestSpi2Rx};
    vstm32::UsbOtg usb_otg{machine};
    vstm32::Sai sai1{machine};
    vstm32::Sdmmc sdmmc{machine};
    // Declared before the card that is built on it, so that it is destroyed after the card.
    std::unique_ptr<vdev::BlockStore> card_store;
    std::unique_ptr<vdev::SdCard> card;
    vstm32::Ucpd ucpd{machine};
    // Ports count from 0 for A, so {2, 6} is PC6 and {7, 3} below is PH3.
    vdev::Charger charger{machine.clock(), pins, vstm32::PinId{2, 6}};
    std::unique_ptr<vdev::PdSource> pd_source;
    vdev::AmplifierEnable amplifier{machine.clock(), pins, vstm32::PinId{7, 3}};
    vdev::Ssd1320 back_panel{machine.clock(), pins, vdev::OledWiring{{2, 4}, {2, 0}, {2, 5}}};
    std::vector<vstm32::Peripheral*> attached;
    std::vector<std::unique_ptr<vstm32::Usart>> usarts;
    vstm32::SerialDevicePort log_terminal{machine.clock(), 230400};
    // The wires come after the USARTs and devices they join, so they are taken down before either
    // end.
    std::unique_ptr<vstm32::SerialWire> log_wire;
    vdev::Coprocessor coprocessor{machine.clock(), pins, vstm32::PinId{0, 4}, vstm32::PinId{2, 7}};
    std::unique_ptr<vstm32::SerialWire> coprocessor_wire;
    std::unique_ptr<FrontMatrix> front_matrix;
};

Board::Board(const BoardOptions& options) : parts_(std::make_unique<Parts>(options)) {
    Parts& p = *parts_;
    // An earlier board in this process may have run the image and changed its data.
    image_memory().restore();
    // The image runs at its real addresses, so each segment becomes a window at the same place.
    // The end is exclusive: 0x20000000 to 0x20001000 gives a size of 0x1000.
    for (const auto& segment : image_memory().segments())
        p.machine.add_memory_window(static_cast<uint32_t>(segment.start),
                                    static_cast<uint32_t>(segment.end - segment.start), segment.writable);
    p.machine.debugger_attached = options.debugger_attached;
    p.machine.strict = options.strict;
    p.attach(p.tamp, vstm32::Tamp::kBase, vstm32::Tamp::kSize);
    p.attach(p.flash, vstm32::FlashController::kBase, vstm32::FlashController::kSize);
    // The flash answers in four places: its registers, the array, the one-time-programmable area
    // and the single word that tells the flash size.
    p.attach(p.flash.array_window(), vstm32::FlashController::kArrayBase,
             vstm32::FlashController::kArraySize);
    p.attach(p.flash.otp_window(), vstm32::FlashController::kOtpBase, vstm32::FlashController::kOtpSize);
    p.attach(p.flash.size_window(), vstm32::FlashController::kSizeWordAddress, 4);
    // cut_power does not return, so the flash operation that calls this is not resumed.
    p.flash.on_power_cut = [this] {
        cut_power("power cut at flash operation " + std::to_string(parts_->flash.operations()));
    };
    p.attach(p.icache, vstm32::InstructionCache::kBase, vstm32::InstructionCache::kSize);
    p.attach(p.rcc, vstm32::Rcc::kBase, vstm32::Rcc::kSize);
    p.attach(p.pwr, vstm32::Pwr::kBase, vstm32::Pwr::kSize);
    p.attach(p.rng, vstm32::Rng::kBase, vstm32::Rng::kSize);
    p.attach(p.exti, vstm32::Exti::kBase, vstm32::Exti::kSize);
    p.attach(p.gpdma, vstm32::Gpdma::kBase, vstm32::Gpdma::kSize);
    p.attach(p.rtc, vstm32::Rtc::kBase, vstm32::Rtc::kSize);
    p.attach(p.i2c1, vstm32::I2c::kI2c1Base, vstm32::I2c::kSize);
    p.attach(p.spi1, vstm32::Spi::kSpi1Base, vstm32::Spi::kSize);
    p.attach(p.spi2, vstm32::Spi::kSpi2Base, vstm32::Spi::kSize);
    p.attach(p.usb_otg, vstm32::UsbOtg::kBase, vstm32::UsbOtg::kSize);
    p.attach(p.sai1, vstm32::Sai::kSai1Base, vstm32::Sai::kSize);
    p.attach(p.sdmmc, vstm32::Sdmmc::kBase, vstm32::Sdmmc::kSize);
    p.attach(p.ucpd, vstm32::Ucpd::kBase, vstm32::Ucpd::kSize);
    p.ucpd.connect_dma(p.gpdma);
    p.i2c1.attach(vdev::Charger::kAddress, p.charger);
    // A cycle and a cut end the run with different causes, so the caller of boot can tell whether
    // the power comes back.
    p.charger.on_power_action = [&machine = p.machine](vdev::PowerAction action, const std::string& why) {
        machine.end_run(action == vdev::PowerAction::Cycle ? vstm32::RunCause::PowerCycle
                                                           : vstm32::RunCause::PowerCut,
                        why);
    };
    // pd_source() dereferences its pointer, so a default source has to be there from the start.
    use_pd_source(*vdev::source_profile("5-9-15v"));
    // machine.report is set only at the end of this constructor, so it is looked up when the line
    // rises, not now. The report becomes a remark and so ends a strict run.
    p.amplifier.on_enabled = [&machine = p.machine] {
        if (machine.report)
            machine.report("amplifier enable (PH3) went high");
    };
    p.spi1.connect_dma(p.gpdma);
    wire_back_panel();
    p.spi2.connect_dma(p.gpdma);
    // Each port has its own stride of addresses: port 2 sits at kBase + 2 * kStride. The loop has
    // to come before the front matrix, which takes ports 0 to 2.
    for (unsigned port = 0; port < vstm32::PinNets::kPorts; ++port) {
        p.gpio.push_back(std::make_unique<vstm32::GpioPort>(p.machine, p.pins, port));
        p.attach(*p.gpio.back(), vstm32::GpioPort::kBase + port * vstm32::GpioPort::kStride,
                 vstm32::GpioPort::kStride);
    }
    p.front_matrix = std::make_unique<FrontMatrix>(
        p.machine, p.pins, FrontMatrixPorts{*p.gpio[0], *p.gpio[1], *p.gpio[2]}, p.gpdma, p.spi2);
    p.front_matrix->attach(p.machine.bus());
    p.front_matrix->matrix().on_misuse = [this](const std::string& text) { remark(text); };
    p.front_matrix->octospi().on_refused = [this](const std::string& text) { remark(text); };
    // Held by pointer, so that the growing vector does not move a model the bus already refers to.
    for (const vstm32::UsartInstance& instance : vstm32::kUsartInstances) {
        p.usarts.push_back(std::make_unique<vstm32::Usart>(p.machine, instance));
        p.attach(*p.usarts.back(), instance.base, vstm32::Usart::kSize);
    }
    // Sets rates on the USARTs and the front matrix at once, so both must exist by now.
    wire_kernel_clocks();
    // usart() looks into the vector filled above, so the wires can only be made after that loop.
    p.log_wire = std::make_unique<vstm32::SerialWire>(usart(vstm32::UsartId::Usart6), p.log_terminal);
    p.coprocessor_wire =
        std::make_unique<vstm32::SerialWire>(usart(vstm32::UsartId::Usart2), p.coprocessor.port());
    p.coprocessor.on_misuse = [this](const std::string& text) { remark(text); };
    // Shared by the terminal and the ITM port, so both outputs land in one log in the order they
    // arrive. The byte is stored before the callback, which therefore sees it in log() already.
    auto log_byte = [this](uint8_t byte) {
        log_.push_back(static_cast<char>(byte));
        if (on_log_byte)
            on_log_byte(static_cast<char>(byte));
    };
    // The log as the terminal decodes it, garbage included when the port runs at another rate.
    p.log_terminal.on_frame = [log_byte](const vstm32::ReceivedFrame& frame) {
        log_byte(static_cast<uint8_t>(frame.word));
    };
    // Early start-up code may still print through ITM stimulus port 0.
    p.machine.itm_sink = log_byte;
    p.machine.report = [this](const std::string& line) { remark(line); };
}

// One function reads every rate from RCC and hands it to the block concerned. RCC calls it after
// each change, so a new block with a kernel clock needs only a line here.
void Board::wire_kernel_clocks() {
    using Clock = vstm32::Rcc::Clock;
    using Kernel = vstm32::Rcc::Kernel;
    Parts& p = *parts_;
    auto follow = [&p] {
        const vstm32::Rcc& rcc = p.rcc;
        // A block whose kernel clock stops keeps its last rate: no driver uses a block without its clock.
        auto set = [](auto&& setter, uint64_t hz) {
            if (hz != 0)
                setter(hz);
        };
        for (const auto& usart : p.usarts)
            set([&](uint64_t hz) { usart->set_kernel_clock_hz(hz); },
                rcc.usart_kernel_rate(usart->instance().id));
        set([&](uint64_t hz) { p.i2c1.set_kernel_hz(hz); }, rcc.kernel_rate(Kernel::I2c1));
        set([&](uint64_t hz) { p.spi1.set_kernel_hz(hz); }, rcc.kernel_rate(Kernel::Spi1));
        set([&](uint64_t hz) { p.spi2.set_kernel_hz(hz); }, rcc.kernel_rate(Kernel::Spi2));
        set([&](uint64_t hz) { p.sdmmc.kernel_hz = static_cast<uint32_t>(hz); },
            rcc.kernel_rate(Kernel::Sdmmc));
        set([&](uint64_t hz) { p.front_matrix->octospi().set_kernel_hz(hz); },
            rcc.kernel_rate(Kernel::Octospi));
        set([&](uint64_t hz) { p.front_matrix->tim5().set_kernel_hz(hz); }, rcc.rate(Clock::TimPclk1));
        set([&](uint64_t hz) { p.front_matrix->tim8().set_kernel_hz(hz); }, rcc.rate(Clock::TimPclk2));
    };
    p.rcc.on_rates_changed.push_back(follow);
    // RCC calls back only on changes, so the rates it starts with are handed over here.
    follow();
}

Board::~Board() {
    // Done by hand instead of being left to the member's own destruction, so that the models are
    // gone before the JSON hooks are changed.
    parts_.reset();
    // The image hands the process's cJSON its own heap at start-up; with the image gone, the host's JSON goes
    // back to the host's heap, as the host never allocates in the image's.
    cJSON_InitHooks(nullptr);
}

bool Board::tap_serial(vstm32::UsartId id, SerialTap tap) {
    vstm32::SerialWire* wire = id == vstm32::UsartId::Usart2   ? parts_->coprocessor_wire.get()
                               : id == vstm32::UsartId::Usart6 ? parts_->log_wire.get()
                                                               : nullptr;
    // Only USART2 and USART6 have a wire; any other port is refused and the tap is dropped.
    if (!wire)
        return false;
    // The board's USART is the wire's first end.
    wire->set_tap([tap = std::move(tap)](bool from_a, vstm32::Picoseconds start, uint16_t word,
                                         vstm32::Picoseconds bit_time) {
        // The wire tells how long a bit lasts and the tap wants a rate: a bit of about 4.34
        // microseconds is 230400 baud.
        tap(from_a, start, word, vstm32::rate_of_bit_time(bit_time));
    });
    return true;
}

// Chip select is an ordinary pin, PA6. The SPI model asks for its level through chip_select_level,
// and the level travels with each frame so that the panel can judge the frame by it.
void Board::wire_back_panel() {
    Parts& p = *parts_;
    const vstm32::PinId chip_select{0, 6};
    p.spi1.chip_select_level = [&pins = p.pins, chip_select] { return pins.level(chip_select); };
    p.spi1.on_frame = [&panel = p.back_panel](uint32_t frame, bool chip_select_high) {
        panel.receive(static_cast<uint8_t>(frame), chip_select_high);
        return 0xFFu; // nothing drives the data-in line
    };
    p.back_panel.on_refusal = [this](const std::string& what) { remark("back panel: " + what); };
}

// Keeps and reports the text before looking at strict mode, because end_run does not come back and
// the remark would otherwise be lost.
void Board::remark(const std::string& text) {
    remarks_.push_back(text);
    if (on_report)
        on_report(text);
    if (parts_->machine.strict)
        parts_->machine.end_run(vstm32::RunCause::Strict, "strict: " + text);
}

vstm32::Machine& Board::machine() {
    return parts_->machine;
}
vstm32::Tamp& Board::tamp() {
    return parts_->tamp;
}
vstm32::FlashController& Board::flash() {
    return parts_->flash;
}
vstm32::InstructionCache& Board::icache() {
    return parts_->icache;
}
vstm32::Rcc& Board::rcc() {
    return parts_->rcc;
}
vstm32::Pwr& Board::pwr() {
    return parts_->pwr;
}
vstm32::Rng& Board::rng() {
    return parts_->rng;
}
vstm32::PinNets& Board::pins() {
    return parts_->pins;
}
vstm32::Exti& Board::exti() {
    return parts_->exti;
}
vstm32::Gpdma& Board::gpdma() {
    return parts_->gpdma;
}
vstm32::Rtc& Board::rtc() {
    return parts_->rtc;
}
vstm32::I2c& Board::i2c1() {
    return parts_->i2c1;
}
vstm32::Spi& Board::spi1() {
    return parts_->spi1;
}
vstm32::Spi& Board::spi2() {
    return parts_->spi2;
}
vstm32::UsbOtg& Board::usb_otg() {
    return parts_->usb_otg;
}
vstm32::Sai& Board::sai1() {
    return parts_->sai1;
}
vstm32::Ucpd& Board::ucpd() {
    return parts_->ucpd;
}
vdev::Charger& Board::charger() {
    return parts_->charger;
}
// The reference is good until the next use_pd_source, which destroys this source and makes
// another.
vdev::PdSource& Board::pd_source() {
    return *parts_->pd_source;
}
const vdev::AmplifierEnable& Board::amplifier() const {
    return parts_->amplifier;
}
vstm32::Sdmmc& Board::sdmmc() {
    return parts_->sdmmc;
}
// Null until insert_card has been called; a later insert_card destroys the card returned here.
vdev::SdCard* Board::card() {
    return parts_->card.get();
}
// The id is used as an index, so kUsartInstances must list the ports in the order of the UsartId
// values.
vstm32::Usart& Board::usart(vstm32::UsartId id) {
    return *parts_->usarts[static_cast<size_t>(id)];
}
FrontMatrix& Board::front_matrix() {
    return *parts_->front_matrix;
}
vdev::Ssd1320& Board::back_panel() {
    return parts_->back_panel;
}
vdev::Coprocessor& Board::coprocessor() {
    return parts_->coprocessor;
}
vstm32::SerialDevicePort& Board::log_terminal() {
    return parts_->log_terminal;
}

void Board::set_nvm_flag(MavoHalNvmFlag flag) {
    auto& backup = parts_->tamp.backup();
    backup[MavoHalNvmWordMagic] = MAVO_HAL_NVM_MAGIC;
    backup[MavoHalNvmWordVersion] = MAVO_HAL_NVM_VERSION;
    // Added with OR, so flags set earlier stay: flag 0 and then flag 3 leave 0x9 when the word
    // started at zero.
    backup[MavoHalNvmWordFlags] |= 1u << flag;
}

void Board::use_pd_source(const vdev::SourceProfile& profile) {
    use_pd_source(profile, vdev::pd::Revision::Pd30);
}

void Board::use_pd_source(const vdev::SourceProfile& profile, vdev::pd::Revision revision) {
    Parts& p = *parts_;
    // The new source is built on the same port before the assignment destroys the old one, so the
    // old one has to let go first. There is none on the constructor's call.
    if (p.pd_source)
        p.pd_source->unplug();
    p.pd_source = std::make_unique<vdev::PdSource>(p.machine.clock(), p.ucpd, profile, revision);
    // The source's voltage, in millivolts, reaches the charger only through this callback.
    p.pd_source->on_vbus = [&charger = p.charger](double mv) { charger.set_vbus_mv(mv); };
}

vdev::SdCard& Board::insert_card(std::unique_ptr<vdev::BlockStore> store, vdev::CardKind kind) {
    Parts& p = *parts_;
    // Empties the slot first, so that the controller holds no pointer to the old card while it is
    // destroyed.
    p.sdmmc.insert(nullptr);
    // The order matters twice. The old card goes here while its store still exists, and the old
    // store goes on the next line. Moving the pointer does not move the store itself, so the new
    // card's reference stays good.
    p.card = std::make_unique<vdev::SdCard>(*store, kind);
    p.card_store = std::move(store);
    p.card->on_misuse = [this](const std::string& text) { remark(text); };
    // The card loses power together with the whole device, so a flash operation under way is cut
    // too. The run gets its own cause, which sets it apart from a cut made through cut_power.
    p.card->on_power_cut = [&machine = p.machine, &flash = p.flash, &card = *p.card] {
        flash.cut_power();
        machine.end_run(vstm32::RunCause::CardPowerCut,
                        "card power cut after " + std::to_string(card.blocks_written) + " block writes");
    };
    // Inserted last, when the callbacks are in place, so nothing the card reports on insertion is
    // missed.
    p.sdmmc.insert(p.card.get());
    return *p.card;
}

void Board::cut_power(const std::string& why) {
    // The flash comes first because end_run does not return.
    parts_->flash.cut_power();
    parts_->machine.end_run(vstm32::RunCause::SupplyCut, why);
}

vstm32::RunResult Board::boot(vstm32::Picoseconds until) {
    // Found by name among the symbols loaded into the process, so the image must be loaded with
    // its symbols globally visible. Nothing is reset here: a second boot meets the memory the last
    // run left unless reset_for_reboot came between.
    auto reset_handler = reinterpret_cast<void (*)()>(dlsym(RTLD_DEFAULT, "Reset_Handler"));
    if (!reset_handler)
        throw std::runtime_error("the image has no Reset_Handler");
    return parts_->machine.run([reset_handler] { reset_handler(); }, until);
}

void Board::reset_for_reboot() {
    // The image's variables are ordinary process memory and are put back separately from the
    // machine's own state; without this, the next boot would start with the last run's data.
    image_memory().restore();
    parts_->machine.reset_state();
}

vstm32::RunResult
Board::boot_through_start_up(vstm32::Picoseconds until,
                             const std::function<void(const vstm32::RunResult&)>& after_reset) {
    vstm32::RunResult result = boot(until);
    // Only an option byte reload boots again; every other cause, the time limit included, goes
    // back to the caller. If the first boot ends in a reload and the second runs to the limit,
    // after_reset is called once, with the first result.
    while (result.cause == vstm32::RunCause::OptionByteReload) {
        reset_for_reboot();
        // Called without a test, so it must hold a function: an empty std::function throws here.
        // It runs after the reset, so what it changes on the board is there for the next boot.
        after_reset(result);
        result = boot(until);
    }
    return result;
}

} // namespace vsim
