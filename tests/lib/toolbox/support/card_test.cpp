#include "tests/lib/toolbox/support/card_test.h"

#include <algorithm>
#include <regex>

#include "applications/services/front_display/front_display.h"
#include "applications/services/gui/gui.h"
#include "lib/runtime/log/log.h"
#include "lib/runtime/memmgr/memmgr.h"
#include "lib/runtime/record/record.h"
#include "lib/runtime/startup/startup.h"
#include "lib/runtime/thread/kernel_services.h"
#include "lib/runtime/thread/thread.h"
#include "platform/devices/sd_card/card_image.h"
#include "platform/stm32u5/flash/flash_controller.h"
#include "targets/board/init/init.h"
#include "targets/board/startup/vectors.h"
#include "tests/support/crash_site.h"
#include "tools/card_image/card_image.h"

namespace toolbox_test {
namespace {

constexpr double kRunSeconds = 600;
constexpr uint32_t kTestThreadStack = 16384;
// Longer than the toolkit's refresh period and a tick of the GUI's loop.
constexpr uint32_t kGuiFirstFramesMs = 50;

void capture(const uint8_t* data, size_t size, void* context) {
    static_cast<std::string*>(context)->append(reinterpret_cast<const char*>(data), size);
}

} // namespace

// The heap refuses empty blocks.
DeviceBuffer::DeviceBuffer(size_t size)
    : data_(static_cast<uint8_t*>(pvPortMalloc(std::max<size_t>(size, 1)))), size_(size) {}

DeviceBuffer::DeviceBuffer(std::span<const uint8_t> bytes) : DeviceBuffer(bytes.size()) {
    std::copy(bytes.begin(), bytes.end(), data_);
}

DeviceBuffer::DeviceBuffer(const std::string& text)
    : DeviceBuffer(std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size())) {}

DeviceBuffer::~DeviceBuffer() {
    vPortFree(data_);
}

void CardTest::reset_card() {
    card_.reset();
}

void CardTest::put(const std::string& path, std::span<const uint8_t> data) {
    card_.put(path, data);
}

void CardTest::put(const std::string& path, const std::string& text) {
    card_.put(path, text);
}

Bytes CardTest::get(const std::string& path) {
    return card_.read(path).value_or(Bytes{});
}

std::string CardTest::get_text(const std::string& path) {
    Bytes data = get(path);
    return std::string(data.begin(), data.end());
}

bool CardTest::exists(const std::string& path) {
    return vcard::CardImage(card_.path()).exists(path);
}

bool CardTest::is_dir(const std::string& path) {
    vcard::CardImage card(card_.path());
    vcard::CardPath card_path = vcard::parse_card_path(path);
    if (card_path.is_root())
        return true;
    if (!card.exists(path))
        return false;
    for (const vcard::CardEntry& entry : card.list(card_path.parent().text, false))
        if (entry.path == card_path.name())
            return entry.directory;
    return false;
}

std::vector<std::string> CardTest::list(const std::string& folder) {
    std::vector<std::string> paths;
    for (const vcard::CardEntry& entry : vcard::CardImage(card_.path()).list(folder, true))
        paths.push_back(folder + "/" + entry.path);
    std::sort(paths.begin(), paths.end());
    return paths;
}

int32_t CardTest::test_thread(void* context) {
    auto* self = static_cast<CardTest*>(context);
    self->storage_ = static_cast<Storage*>(mavo_record_open(RECORD_STORAGE));
    // The front display service is the slowest to come up (its matrix's power-up and start-up frames); a body
    // that counts the heap must not see it publish its record.
    mavo_record_open(RECORD_FRONT_DISPLAY);
    // Nor the GUI's start and first frames, drawn within a refresh period of its record.
    mavo_record_open(RECORD_GUI);
    mavo_delay_ms(kGuiFirstFramesMs);
    // The updater's worker comes up at boot and looks for a package on the card; the body runs once it is
    // done.
    while (!self->updater_done_)
        mavo_delay_ms(1);
    mavo_log_set_level(MavoLogLevelTrace);
    mavo_log_add_handler({capture, &self->raw_log_});
    self->body_();
    *self->returned_ = true;
    vstm32::Machine::instance().end_run(vstm32::RunCause::Finished);
}

vstm32::RunResult CardTest::boot(const std::function<void()>& body, bool* returned) {
    vtest::VirtualBoard board{vsim::BoardOptions{.strict = strict_}};
    board_ = &board;
    // The chip as its first boot leaves it: the option-byte fix and its reset are done.
    board.flash().set_option_bytes(vstm32::FlashController::kFactoryOptionBytes &
                                   ~vstm32::FlashController::kOptrPa15Pupen);
    if (card_in_slot_)
        card_.insert_into(board);
    // The worker's trace records; "end ..." is its last.
    std::string trace;
    updater_done_ = false;
    board.machine().itm_port1_sink = [&](uint8_t byte) {
        if (byte != 0) {
            trace.push_back(static_cast<char>(byte));
            return;
        }
        updater_done_ |= trace.rfind("end ", 0) == 0;
        trace.clear();
    };
    body_ = body;
    returned_ = returned;
    raw_log_.clear();
    storage_ = nullptr;
    // The image's own reset path, with the test's thread started beside Init.
    vstm32::RunResult result = board.machine().run(
        [this] {
            SystemInit();
            mavo_init();
            mavo_hal_init_early();
            MavoThread* init = mavo_thread_alloc_ex("Init", 4096, init_task, nullptr);
            mavo_thread_set_priority(init, MavoThreadPriorityInit);
            mavo_thread_start(init);
            mavo_thread_start(mavo_thread_alloc_ex("Test", kTestThreadStack, test_thread, this));
            mavo_run();
        },
        board.now() + static_cast<vstm32::Picoseconds>(kRunSeconds * vstm32::kPicosPerSecond));
    if (result.end != vstm32::RunEnd::Finished)
        result.detail += "\n" + board.log();
    board_ = nullptr;
    return result;
}

void CardTest::run(const std::function<void()>& body) {
    bool returned = false;
    vstm32::RunResult result = boot(body, &returned);
    ASSERT_EQ(result.end, vstm32::RunEnd::Finished)
        << vstm32::run_end_name(result.end) << ": " << result.detail;
    ASSERT_TRUE(returned);
}

vstm32::RunResult CardTest::expect_fatal(const std::function<void()>& body) {
    bool returned = false;
    vstm32::RunResult result = boot(body, &returned);
    EXPECT_FALSE(returned);
    EXPECT_TRUE(vtest::crashed(result));
    return result;
}

std::string CardTest::log() const {
    static const std::regex decoration("(^|\n)\\d+ \x1b\\[[0-9;]*m(\\[.\\]\\[[^\\]]*\\]) \x1b\\[0m");
    std::string text = std::regex_replace(raw_log_, decoration, "$1$2 ");
    text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
    return text;
}

} // namespace toolbox_test
