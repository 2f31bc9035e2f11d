// vantrel-sim: boots the updater image on the virtual board and reports how the run ended.
#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <thread>

#include "lib/runtime/memmgr/memmgr.h"
#include "platform/devices/charger/charger.h"
#include "platform/devices/coprocessor/coprocessor.h"
#include "platform/devices/oled/ssd1320.h"
#include "platform/devices/pd_source/pd_source.h"
#include "platform/devices/sd_card/card_image.h"
#include "platform/devices/sd_card/sd_card.h"
#include "platform/stm32u5/flash/flash_controller.h"
#include "platform/stm32u5/tamp/tamp.h"
#include "sim/board/board.h"
#include "sim/board/crash_location.h"
#include "sim/cli/device_log.h"
#include "sim/cli/options.h"
#include "sim/cli/plain_log.h"
#include "sim/cli/realtime_pace.h"
#include "sim/cli/run_page.h"
#include "sim/cli/run_summary.h"
#include "sim/cli/seconds_text.h"
#include "sim/cli/start_checks.h"
#include "sim/cli/update_report.h"
#include "sim/front_matrix/front_matrix.h"
#include "sim/front_matrix/front_picture_watch.h"
#include "sim/pictures/panel_pictures.h"
#include "sim/serial_capture/serial_capture.h"

namespace {

using vsim::seconds_text;
using vstm32::Picoseconds;
using vstm32::RunCause;
using vstm32::RunEnd;

// main returns these as the exit status of the process. The help text spells the same numbers out
// and the option parser returns 64 by itself, so a changed value has to change there too.
enum ExitStatus { ExitDone = 0, ExitFailed = 1, ExitCrash = 2, ExitTimeLimit = 3, ExitUsage = 64 };

// After the failure's report: the GUI renders within 8 ms and each display service sends the frame in a few
// more; half a second shows the failure screen on both panels.
constexpr Picoseconds kFailureScreenSettle = 500 * vstm32::kPicosPerMilli;

// Goes to stderr, so that stdout carries the device log alone.
void sim_line(const std::string& text) {
    std::cerr << "sim: " << text << "\n";
}

// A file that does not exist yet is no error: the array stays as the machine made it, and
// save_flash creates the file at the end. main has checked the size of an existing one before the
// board is built.
void load_flash(vstm32::Machine& machine, const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return;
    in.read(reinterpret_cast<char*>(machine.flash()), vstm32::Machine::kFlashSize);
    sim_line("flash: read " + std::to_string(in.gcount()) + " bytes from " + path);
}

bool save_flash(vstm32::Machine& machine, const std::string& path) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(machine.flash()), vstm32::Machine::kFlashSize);
    return static_cast<bool>(out);
}

// With --realtime, the pace is kept every 10 ms of virtual time; --host-delay makes the host that much slower
// each time, as a slow host would be.
void pace_to_wall_clock(vstm32::Machine& machine, vsim::RealtimePace& pace,
                        std::chrono::milliseconds host_delay) {
    // The event books its own successor, so one call before boot keeps the pace for as long as the
    // clock runs events. It holds pace by reference, which is why main declares the pace outside
    // the block that starts it.
    pace.at(machine.clock().now());
    std::this_thread::sleep_for(host_delay);
    machine.clock().schedule_in(10 * vstm32::kPicosPerMilli, [&machine, &pace, host_delay] {
        pace_to_wall_clock(machine, pace, host_delay);
    });
}

// A fraction of a picosecond is dropped; 0.5 gives half of kPicosPerSecond.
Picoseconds seconds_to_picos(double seconds) {
    return static_cast<Picoseconds>(seconds * static_cast<double>(vstm32::kPicosPerSecond));
}

// The images the co-processor received, one file per (type, slot), the last one of each.
bool save_coprocessor_images(const vdev::Coprocessor& coprocessor, const std::filesystem::path& dir) {
    // With the error code the call does not throw; a folder that could not be made shows when the
    // first file in it fails to write.
    std::error_code error;
    std::filesystem::create_directories(dir, error);
    // The file name is the key, so a later image for the same type and slot replaces the earlier
    // one and the files come out in name order. Type 'B' in slot 'A' becomes "nwp-A.rps"; any
    // other type gets the "m4-" prefix.
    std::map<std::string, const vdev::ReceivedImage*> latest;
    for (const vdev::ReceivedImage& image : coprocessor.images())
        latest[std::string(image.type == 'B' ? "nwp-" : "m4-") + image.slot + ".rps"] = &image;
    for (const auto& [name, image] : latest) {
        std::ofstream out(dir / name, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(image->data.data()),
                  static_cast<std::streamsize>(image->data.size()));
        if (!out)
            return false;
        sim_line("coprocessor: " + name + ", " + std::to_string(image->data.size()) + " bytes at " +
                 std::to_string(image->rate) + " baud, " +
                 (image->installed ? "installed" : "not installed"));
    }
    return true;
}

// The card image in the slot, with the fault options on it.
bool insert_card(vsim::Board& board, const vsim::SimOptions& options) {
    std::unique_ptr<vdev::CardImageFile> image;
    // The image file reports a failure to open by throwing. It becomes a line on stderr and false
    // here, which main answers with the usage status.
    try {
        image = std::make_unique<vdev::CardImageFile>(options.card_file);
    } catch (const std::exception& error) {
        sim_line(std::string("card: ") + error.what());
        return false;
    }
    vdev::SdCard& card = board.insert_card(std::move(image), options.card_kind);
    // The faults belong to the inserted card, so they can be set only after insert_card has
    // returned it, and main does all this before the boot.
    card.faults.read_error_block = options.card_read_error_block;
    card.faults.write_error_block = options.card_write_error_block;
    card.faults.crc_error_at_transfer = options.card_crc_error_at_transfer;
    card.faults.power_cut_after_writes = options.card_power_cut_after_writes;
    if (options.card_remove_at_seconds) {
        // The time is absolute virtual time, counted from the start of the run and not from this
        // call. The event asks the board for its card when it fires instead of holding the
        // reference from above.
        board.machine().clock().schedule_at(seconds_to_picos(*options.card_remove_at_seconds), [&board] {
            board.card()->faults.removed = true;
            sim_line("card: removed at " + seconds_text(board.now()));
        });
    }
    return true;
}

// The battery and what feeds the USB-C input; the charger keeps them across resets of the board. The input
// comes first: a board without its battery lives on it.
void set_up_power(vsim::Board& board, const vsim::SimOptions& options) {
    // A PD source goes before the plain supply; the option parser has already refused both
    // together.
    if (options.pd_source != "none") {
        // The profile is dereferenced without a test: the name comes from the option parser's own
        // table, so each name there except "none" has to be one that source_profile knows.
        board.use_pd_source(*vdev::source_profile(options.pd_source));
        board.pd_source().plug();
        board.charger().set_vbus_mv(5000); // what the source shows before any contract
    } else if (options.vbus_on) {
        board.charger().set_vbus_mv(5000);
    }
    board.charger().set_battery_present(options.battery_present);
}

vsim::GreyPicture light_of(const vdev::OledPicture& picture) {
    return {vdev::OledPicture::kWidth, vdev::OledPicture::kHeight, picture.light};
}

vsim::ColourPicture colour_of(const vsim::FrontRgb& rgb) {
    return {vdev::LedPicture::kWidth, vdev::LedPicture::kHeight, rgb};
}

// The text describes how the run ended and stays as it is; main may still turn the status into
// ExitFailed when an output file cannot be written.
struct Outcome {
    ExitStatus status;
    std::string text;
};

// A crash matters only where the run ended by a reset or a halt. The same reset is success without
// a crash and ExitCrash with one, while a halt without a crash is ExitFailed. A time limit keeps
// its own status whatever the call stack held.
Outcome outcome_of(const vstm32::RunResult& result, bool crashed, const vsim::UpdateReport& update) {
    switch (result.end) {
    case RunEnd::Reset:
        return crashed ? Outcome{ExitCrash, "crash, then reset"} : Outcome{ExitDone, "reset by the image"};
    case RunEnd::Halted:
        return {crashed ? ExitCrash : ExitFailed,
                std::string(crashed ? "crash, halted" : "halted") + " (" + result.detail + ")"};
    case RunEnd::TimeLimit:
        return {ExitTimeLimit, "time limit"};
    case RunEnd::Finished:
        // main's failure callback ends the run this way once the failure screen had time to
        // appear, so the status the device last reported is the reason.
        return {ExitFailed, "update failed (" + update.last_status() + ")"};
    default:
        return {ExitFailed, std::string(vstm32::run_end_name(result.end)) + " (" + result.detail + ")"};
    }
}

// What the simulator knows about the card that a device log line cannot say.
std::optional<std::string> card_fact(const std::string& card_file) {
    if (card_file.empty())
        return "no card in the slot";
    // The block starts as zeros, so a file that is shorter than 512 bytes or cannot be read fails
    // the test below like one without a partition table. 0x55 0xAA in the last two bytes is the
    // signature of a master boot record.
    std::array<char, 512> block{};
    std::ifstream(card_file, std::ios::binary).read(block.data(), block.size());
    if (block[510] != '\x55' || block[511] != '\xAA')
        return "the card has no partition table";
    return std::nullopt;
}

// "; last error: [E][Tag] text; FACT": the device's last error-level line and what lies behind it.
std::string cause_of_failure(const vsim::DeviceLog& log, const vsim::SimOptions& options) {
    // Each part brings its own leading "; " so that the result can be appended to the outcome line
    // as it is. main cuts the first two characters off for the report.
    std::string cause;
    if (!log.last_error().empty())
        cause += "; last error: " + log.last_error();
    if (std::optional<std::string> fact = card_fact(options.card_file))
        cause += "; " + *fact;
    return cause;
}

// What the board and the device's reports tell of the run; the outcome is the caller's.
vsim::RunSummary summary_of(vsim::Board& board, const vsim::UpdateReport& update,
                            const vsim::DeviceLog& log) {
    vsim::RunSummary summary;
    summary.final_status = update.last_status();
    summary.stages = update.stages(board.now());
    summary.flash_erased = vsim::erased_ranges(board.flash().erase_log());
    summary.dfu_skipped = log.dfu_skips();
    summary.flash_operations = board.flash().operations();
    // Without a card the two counters keep the summary's defaults.
    if (board.card()) {
        summary.card_blocks_written = board.card()->blocks_written;
        summary.card_block_transfers = board.card()->block_transfers;
    }
    summary.coprocessor_attempt_rates = board.coprocessor().attempt_rates();
    summary.remarks = board.remarks();
    // All received images are listed here, also those that a later one for the same slot replaced;
    // save_coprocessor_images keeps only the last.
    for (const vdev::ReceivedImage& image : board.coprocessor().images())
        summary.coprocessor_images.push_back({image.type == 'B' ? "radio" : "firmware",
                                              std::string(1, image.slot), image.data.size(), image.rate,
                                              image.installed});
    summary.heap_total = xPortGetTotalHeapSize();
    // The low-water mark over the whole run, not what is free at its end.
    summary.heap_min_free = xPortGetMinimumEverFreeHeapSize();
    summary.virtual_time = board.now();
    return summary;
}

} // namespace

int main(int argc, char** argv) {
    auto parsed = vsim::parse_sim_options(std::vector<std::string>(argv + 1, argv + argc));
    // No options means that the run is over before it began: the help and the version come with
    // exit code 0 and go to stdout, a usage error goes to stderr.
    if (!parsed.options) {
        (parsed.exit_code == 0 ? std::cout : std::cerr) << parsed.message;
        return parsed.exit_code;
    }
    const vsim::SimOptions& options = *parsed.options;
    // Checked apart from the other files because a bad card image ends with ExitFailed, as the
    // help text says, and not with ExitUsage.
    if (!options.card_file.empty()) {
        if (std::optional<std::string> missing = vsim::card_image_problem(options.card_file)) {
            std::cerr << "vantrel-sim: " << *missing << "\n";
            return ExitFailed;
        }
    }
    // Holds the first problem found, and each later step runs only while it is empty. The order
    // matters: the checks come before the opens below, which truncate, so a wrong flash file does
    // not cost the user the log of an earlier run.
    std::optional<std::string> problem;
    if (!options.flash_file.empty())
        problem = vsim::flash_file_problem(options.flash_file, vstm32::Machine::kFlashSize);
    if (!problem && !options.coproc_out_dir.empty())
        problem = vsim::output_folder_problem(options.coproc_out_dir);
    if (!problem && !options.frames_dir.empty())
        problem = vsim::output_folder_problem(options.frames_dir);
    // A steady clock, so that setting the host's time during the run does not distort the wall
    // time in the report.
    const auto wall_start = std::chrono::steady_clock::now();
    std::ofstream log_file;
    std::ofstream report_file;
    std::ofstream report_page;
    for (auto [file, path] : {std::pair{&log_file, &options.log_file},
                              {&report_file, &options.report_file},
                              {&report_page, &options.report_page}}) {
        if (!problem && !path->empty()) {
            file->open(*path, std::ios::binary | std::ios::trunc);
            if (!*file)
                problem = *path + ": cannot write the file";
        }
    }
    // The writers sit behind pointers so that their addresses hold while the vector grows; the
    // serial taps keep references to them. One is added for each option even after a problem,
    // which keeps captures[i] in step with options.uart_captures[i].
    std::vector<std::unique_ptr<vsim::CaptureWriter>> captures;
    for (const vsim::UartCapture& capture : options.uart_captures) {
        captures.push_back(std::make_unique<vsim::CaptureWriter>());
        if (!problem && !captures.back()->open(capture.file, capture.port_name))
            problem = capture.file + ": cannot write the file";
    }
    if (problem) {
        std::cerr << "vantrel-sim: " << *problem << "\n";
        return ExitUsage;
    }

    vsim::Board board(vsim::BoardOptions{options.seed, options.debugger, options.strict});
    vsim::DeviceLog device_log;
    vsim::PlainLog plain;
    // device_log sees each byte before the filter and strips colours with a PlainLog of its own,
    // so the last error is found with or without --no-color. The filter here decides only what
    // stdout and the log file get.
    board.on_log_byte = [&](char byte) {
        device_log.on_byte(byte);
        if (options.no_color && !plain.keeps(byte))
            return;
        std::cout.put(byte);
        if (log_file.is_open())
            log_file.put(byte);
    };
    board.on_report = sim_line;
    for (size_t i = 0; i < captures.size(); ++i) {
        // Binds the writer itself and not the loop index, which is gone by the time the tap is
        // called.
        auto add = [&writer = *captures[i]](bool from_board, Picoseconds start, uint16_t word,
                                            uint32_t rate) {
            writer.add({start, from_board, rate, word});
        };
        // Not an error: the run goes on and the capture file is still closed at the end.
        if (!board.tap_serial(options.uart_captures[i].port, add))
            sim_line("capture: nothing is wired to " + options.uart_captures[i].port_name);
    }
    // A failed update leaves the device idle on its failure screen: the run ends when the worker has returned
    // and the screen has reached both panels.
    vsim::UpdateReport update(
        sim_line,
        [&board] {
            // Ends the run by an event instead of at once, which gives the device the settling
            // time to draw its failure screen.
            board.machine().clock().schedule_in(kFailureScreenSettle, [&board] {
                board.machine().end_run(RunCause::Finished, "the update failed");
            });
        },
        options.progress_all);
    // The device's update reports arrive byte by byte on this trace port, apart from the log, and
    // are stamped with the virtual time at which they come in.
    board.machine().itm_port1_sink = [&](uint8_t byte) { update.on_byte(byte, board.now()); };
    if (!options.flash_file.empty())
        load_flash(board.machine(), options.flash_file);
    // Tests whether the option was given, not its value, so page 0 works.
    if (options.flash_erase_error_page)
        board.flash().fail_erase(*options.flash_erase_error_page);
    if (options.power_cut_after_flash_ops)
        board.flash().cut_power_after_operations(*options.power_cut_after_flash_ops);
    if (options.power_cut_at_seconds) {
        board.machine().clock().schedule_at(seconds_to_picos(*options.power_cut_at_seconds), [&board] {
            board.cut_power("power cut at " + seconds_text(board.now()));
        });
    }
    if (options.nvm_debug)
        board.set_nvm_flag(MavoHalNvmFlagDebug);
    // Lives in main's scope because the repeating event refers to it during the whole run.
    std::optional<vsim::RealtimePace> pace;
    if (options.realtime) {
        pace.emplace(sim_line);
        pace_to_wall_clock(board.machine(), *pace, std::chrono::milliseconds(options.host_delay_ms));
    }
    if (!options.card_file.empty() && !insert_card(board, options))
        return ExitUsage;
    set_up_power(board, options);
    board.coprocessor().options = options.coprocessor;
    // These outlive the block that fills them: the callbacks below write through references during
    // the run, and the last pictures are added after it. Back and front are set together.
    std::optional<vsim::PanelPictures> back_pictures;
    std::optional<vsim::PanelPictures> front_pictures;
    std::optional<vsim::FrontPictureWatch> front_watch;
    if (!options.frames_dir.empty()) {
        back_pictures.emplace(options.frames_dir, "back", options.frames_scale);
        board.back_panel().on_picture = [&back_pictures](const vdev::OledPicture& picture, Picoseconds at) {
            back_pictures->add(light_of(picture), at);
        };
        front_pictures.emplace(options.frames_dir, "front", options.frames_scale);
        // The back panel announces its pictures itself, while the front has a watch that is given
        // the clock and the matrix and hands over pictures from there.
        front_watch.emplace(board.machine().clock(), board.front_matrix().matrix(),
                            [&front_pictures](const vdev::LedPicture& picture, Picoseconds at) {
                                front_pictures->add_colour(colour_of(vsim::rgb_light_of(picture)), at);
                            });
        front_watch->start();
    }

    // Zero means no limit and becomes the largest Picoseconds value. The parser refuses --until 0,
    // so zero cannot come from the user.
    Picoseconds until = options.until_seconds > 0 ? seconds_to_picos(options.until_seconds) : ~Picoseconds{0};
    // The callback runs for a reset that is followed by another boot; the front watch has to be
    // started anew each time. The result is that of the boot that ended the run.
    vstm32::RunResult result = board.boot_through_start_up(until, [&](const vstm32::RunResult& reset) {
        sim_line("reset: " + reset.detail + " at " + seconds_text(board.now()) + ", booting again");
        if (front_watch)
            front_watch->start();
    });
    // Sends the rest of the device log out before the simulator's closing lines.
    std::cout.flush();

    std::optional<vsim::CrashLocation> crash = vsim::crash_location(result);
    if (crash)
        sim_line("crash: " + vsim::describe(*crash));
    auto [status, outcome] = outcome_of(result, crash.has_value(), update);
    // Taken now, from the run's own status. A write error further down also sets ExitFailed but
    // says its reason on a line of its own, so the last device error is not blamed for it.
    std::string cause = status == ExitFailed ? cause_of_failure(device_log, options) : "";
    // Written back after every kind of ending, a crash or a power cut included, so that the next
    // run can start from the flash this one left.
    if (!options.flash_file.empty() && !save_flash(board.machine(), options.flash_file)) {
        sim_line("flash: cannot write " + options.flash_file);
        status = ExitFailed;
    }
    if (!options.coproc_out_dir.empty() &&
        !save_coprocessor_images(board.coprocessor(), options.coproc_out_dir)) {
        sim_line("coprocessor: cannot write into " + options.coproc_out_dir);
        status = ExitFailed;
    }
    for (size_t i = 0; i < captures.size(); ++i) {
        if (!captures[i]->close()) {
            sim_line("capture: cannot write " + options.uart_captures[i].file);
            status = ExitFailed;
        }
    }
    // Testing one is enough, since both are set in the same block.
    if (back_pictures) {
        // Hands over what the panel shows at the end, which becomes its last picture.
        back_pictures->finish(light_of(board.back_panel().shown()));
        front_pictures->finish_colour(colour_of(vsim::rgb_light_of(board.front_matrix().matrix().picture())));
        if (back_pictures->ok() && front_pictures->ok()) {
            sim_line("frames: " + std::to_string(back_pictures->count()) +
                     " pictures of the back panel and " + back_pictures->last_path().string());
            sim_line("frames: " + std::to_string(front_pictures->count()) +
                     " pictures of the front panel and " + front_pictures->last_path().string());
        } else {
            sim_line("frames: cannot write into " + options.frames_dir);
            status = ExitFailed;
        }
    }
    // Buffered bytes may not have reached the file yet; flushing brings a write error out while
    // the status can still change.
    if (log_file.is_open() && !log_file.flush()) {
        sim_line("log: cannot write " + options.log_file);
        status = ExitFailed;
    }
    // Comes after the other outputs so that the status in the report counts their failures. A
    // failure to write the report itself can only reach the exit status of the process.
    if (report_file.is_open() || report_page.is_open()) {
        vsim::RunSummary summary = summary_of(board, update, device_log);
        summary.outcome = outcome;
        summary.exit_status = status;
        // Drops the leading "; ", so "; no card in the slot" becomes "no card in the slot". The
        // test for empty is needed because substr(2) throws on an empty string.
        summary.cause = cause.empty() ? "" : cause.substr(2);
        summary.wall_seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_start).count();
        if (report_file.is_open() && !(report_file << vsim::run_summary_json(summary)).flush()) {
            sim_line("report: cannot write " + options.report_file);
            status = ExitFailed;
        }
        // Stays empty without --frames; the page is then made from the summary alone.
        std::vector<const vsim::PanelPictures*> panels;
        if (back_pictures)
            panels.push_back(&*back_pictures);
        if (front_pictures)
            panels.push_back(&*front_pictures);
        if (report_page.is_open() && !(report_page << vsim::run_page_html(summary, panels)).flush()) {
            sim_line("report: cannot write " + options.report_page);
            status = ExitFailed;
        }
    }
    sim_line("outcome: " + outcome + " at " + seconds_text(board.now()) + cause);
    if (std::string stages = update.stage_times(board.now()); !stages.empty())
        sim_line("stage times: " + stages);
    return status;
}
