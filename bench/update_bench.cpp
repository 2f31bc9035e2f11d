// A whole update run on the virtual board: a reference package (1 MiB firmware, 1.5 MiB radio stack, 1 MiB
// co-processor firmware, 8 MiB of resources in 500 files and the update screens' pictures) made with the
// package builder, staged on a card image and installed by booting the image. Reports the virtual time of
// each stage (stage<N>_s, from the progress records on ITM port 1) and in all (virtual_s), the host wall time
// of each (stage<N>_wall_s, wall_s) and the virtual-to-wall ratio of each (stage<N>_ratio, ratio; at 921600
// also ratio_exact_scan, the same run with the front matrix's row scan simulated beat by beat), the Kermit
// goodput of both co-processor uploads against the nominal byte rate, against the rate the USART's divider
// gives and against the protocol's best (every byte the sender must send under its prefixing rules, back to
// back at that rate) and the heap watermark. The argument is the co-processor's fastest rate: at 460800 and
// 230400 the first attempts fail and a slower one uploads.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "bench/reference_package.h"
#include "lib/runtime/memmgr/memmgr.h"
#include "lib/runtime/version/version.h"
#include "platform/devices/charger/charger.h"
#include "platform/devices/coprocessor/coprocessor.h"
#include "platform/devices/oled/ssd1320.h"
#include "platform/devices/sd_card/card_image.h"
#include "platform/devices/sd_card/sd_card.h"
#include "platform/stm32u5/usart/serial_device_port.h"
#include "platform/stm32u5/usart/usart.h"
#include "platform/stm32u5/usart/usart_instances.h"
#include "sim/cli/update_report.h"
#include "sim/front_matrix/front_matrix.h"
#include "sim/front_matrix/front_picture_watch.h"
#include "tests/support/virtual_board.h"
#include "tools/card_image/card_image.h"
#include "tools/vantrel_card/package_stage.h"

namespace {

namespace fs = std::filesystem;
using vstm32::Picoseconds;

// The one rate that also runs with the exact row scan, to keep the benchmark's run time down.
constexpr uint32_t kExactScanRate = 921600;

double seconds(Picoseconds t) {
    return static_cast<double>(t) / static_cast<double>(vstm32::kPicosPerSecond);
}

// The reference package in a folder of its own, removed with it.
class ReferencePackage {
  public:
    ReferencePackage()
        : dir_(fs::temp_directory_path() / ("vantrel-update-bench-" + std::to_string(getpid()))) {
        fs::remove_all(dir_);
        package_ = vbench::make_reference_package(dir_, SCREEN_RESOURCES,
                                                  version_get()->target); // this build's image
    }
    ~ReferencePackage() { fs::remove_all(dir_); }
    ReferencePackage(const ReferencePackage&) = delete;
    ReferencePackage& operator=(const ReferencePackage&) = delete;

    // A fresh card with the package staged on it.
    fs::path card() const {
        fs::path image = dir_ / "card.img";
        vcard::CardImage::create(image, vbench::kReferenceCardMiB);
        vcard::CardImage card(image);
        vcard::stage_package(card, package_, std::nullopt);
        return image;
    }

  private:
    fs::path dir_;
    fs::path package_;
};

struct Upload {
    uint32_t rate;      // nominal
    uint32_t line_rate; // what the divider gives
    size_t bytes;       // of the image
    size_t wire_bytes;  // everything the sender sent, packets' framing and prefixes included
    Picoseconds time;
};

// Times each Kermit upload on the co-processor's side of the line: from the first packet start (SOH) of an
// attempt to the moment the model holds the whole image.
void watch_uploads(vsim::Board& board, std::vector<Upload>& uploads) {
    vdev::Coprocessor& coprocessor = board.coprocessor();
    auto model = coprocessor.port().on_frame;
    coprocessor.port().on_frame = [&board, &coprocessor, &uploads, model, attempts = size_t{0},
                                   start = std::optional<Picoseconds>{},
                                   wire_bytes = size_t{0}](const vstm32::ReceivedFrame& frame) mutable {
        if (coprocessor.attempt_rates().size() != attempts) {
            attempts = coprocessor.attempt_rates().size();
            start.reset();
        }
        if (!start && !frame.framing_error && frame.word == 0x01) {
            start = board.now();
            wire_bytes = 0;
        }
        wire_bytes++;
        size_t received = coprocessor.images().size();
        model(frame);
        if (coprocessor.images().size() != received && start) {
            const vdev::ReceivedImage& image = coprocessor.images().back();
            uint32_t line_rate = board.usart(vstm32::UsartId::Usart2).rate();
            uploads.push_back({image.rate, line_rate, image.data.size(), wire_bytes, board.now() - *start});
            start.reset();
        }
    };
}

// The host's wall clock at each progress record, so that a stage's virtual span has its wall span.
class WallTimeline {
  public:
    using Clock = std::chrono::steady_clock;
    explicit WallTimeline(Clock::time_point start) : start_(start) {}
    void note(Picoseconds now) { samples_.push_back({now, Clock::now()}); }
    // Wall seconds from the start of the run to the first record at or after `at` (to now past the last).
    double wall_at(Picoseconds at) const {
        auto it = std::lower_bound(samples_.begin(), samples_.end(), at,
                                   [](const Sample& sample, Picoseconds t) { return sample.at < t; });
        Clock::time_point wall = it == samples_.end() ? Clock::now() : it->wall;
        return std::chrono::duration<double>(wall - start_).count();
    }

  private:
    struct Sample {
        Picoseconds at;
        Clock::time_point wall;
    };
    Clock::time_point start_;
    std::vector<Sample> samples_;
};

struct Spent {
    double virtual_s = 0;
    double wall_s = 0;
};

// What one update run showed.
struct UpdateRun {
    std::string error; // empty when the update installed
    double virtual_s = 0;
    double wall_s = 0;
    std::map<int, Spent> stages; // a stage reported twice counts in full
    std::vector<Upload> uploads;
    size_t back_frames = 0;
    size_t front_frames = 0;
};

// Installs the package from a fresh card; with `steady_scan` off the front matrix's row scan is simulated
// beat by beat, as it was before the scan froze while it repeats.
UpdateRun run_update(const ReferencePackage& package, uint32_t fastest_rate, bool steady_scan) {
    UpdateRun run;
    fs::path card = package.card();
    auto wall_start = std::chrono::steady_clock::now();
    WallTimeline timeline(wall_start);
    vtest::VirtualBoard board;
    bool failed = false;
    vsim::UpdateReport report([](const std::string&) {},
                              [&] {
                                  failed = true;
                                  board.machine().end_run(vstm32::RunCause::Finished, "the update failed");
                              });
    board.machine().itm_port1_sink = [&](uint8_t byte) {
        report.on_byte(byte, board.now());
        timeline.note(board.now());
    };
    board.insert_card(std::make_unique<vdev::CardImageFile>(card), vdev::CardKind::SdHighCapacity);
    board.charger().set_battery_present(true);
    board.coprocessor().options.fastest_rate = fastest_rate;
    board.front_matrix().steady_scan().set_enabled(steady_scan);
    watch_uploads(board, run.uploads);

    // The frames each panel showed: the OLED's on every change of its display RAM, the matrix's as its
    // pictures are told (sampled, as vantrel-sim --frames does).
    board.back_panel().on_picture = [&](const vdev::OledPicture&, Picoseconds) { run.back_frames++; };
    vsim::FrontPictureWatch front_watch(board.machine().clock(), board.front_matrix().matrix(),
                                        [&](const vdev::LedPicture&, Picoseconds) { run.front_frames++; });
    front_watch.start();

    Picoseconds until = 1200 * vstm32::kPicosPerSecond;
    // The option-byte fix of the first start-up resets the chip once, as the device does.
    vstm32::RunResult result =
        board.boot_through_start_up(until, [&](const vstm32::RunResult&) { front_watch.start(); });
    run.wall_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_start).count();
    run.virtual_s = seconds(board.now());
    if (failed || result.end != vstm32::RunEnd::Reset || report.worker_result() != 0) {
        run.error = "update did not install: " + report.last_status() + " " + result.detail;
        return run;
    }
    for (const vsim::UpdateReport::StageTime& time : report.stages(board.now())) {
        run.stages[time.stage].virtual_s += seconds(time.end - time.start);
        run.stages[time.stage].wall_s += timeline.wall_at(time.end) - timeline.wall_at(time.start);
    }
    return run;
}

void BM_UpdateRun(benchmark::State& state) {
    static ReferencePackage package;
    auto fastest_rate = static_cast<uint32_t>(state.range(0));
    for (auto _ : state) {
        UpdateRun run = run_update(package, fastest_rate, true);
        if (!run.error.empty()) {
            state.SkipWithError(run.error.c_str());
            break;
        }
        for (const auto& [number, spent] : run.stages) {
            std::string stage = "stage" + std::string(number < 10 ? "0" : "") + std::to_string(number);
            state.counters[stage + "_s"] = spent.virtual_s;
            state.counters[stage + "_wall_s"] = spent.wall_s;
            state.counters[stage + "_ratio"] = spent.virtual_s / spent.wall_s;
        }
        state.counters["virtual_s"] = run.virtual_s;
        state.counters["wall_s"] = run.wall_s;
        state.counters["ratio"] = run.virtual_s / run.wall_s;
        // The watermark against the device's heap of 2,066,152 bytes.
        double heap_total = static_cast<double>(xPortGetTotalHeapSize());
        double heap_min_free = static_cast<double>(xPortGetMinimumEverFreeHeapSize());
        state.counters["heap_min_free"] = heap_min_free;
        state.counters["heap_total"] = heap_total;
        state.counters["heap_max_used_of_total"] = (heap_total - heap_min_free) / heap_total;
        state.counters["back_frames"] = static_cast<double>(run.back_frames);
        state.counters["front_frames"] = static_cast<double>(run.front_frames);
        for (const Upload& upload : run.uploads) {
            std::string image = upload.bytes == vbench::kReferenceRadioBytes ? "radio" : "fw";
            double goodput = static_cast<double>(upload.bytes) / seconds(upload.time);
            state.counters[image + "_rate"] = upload.rate;
            state.counters[image + "_upload_s"] = seconds(upload.time);
            state.counters[image + "_goodput_Bps"] = goodput;
            // 8N1: ten bits a byte.
            double line_Bps = upload.line_rate / 10.0;
            double best =
                line_Bps * static_cast<double>(upload.bytes) / static_cast<double>(upload.wire_bytes);
            state.counters[image + "_of_line"] = goodput / (upload.rate / 10.0);
            state.counters[image + "_line_rate"] = upload.line_rate;
            state.counters[image + "_of_actual_line"] = goodput / line_Bps;
            state.counters[image + "_best_of_line"] = best / line_Bps;
            state.counters[image + "_of_best"] = goodput / best;
        }
        // The same run with the row scan simulated beat by beat: the ratio before the scan froze. It must
        // take the same virtual time, or the two paths differ.
        if (fastest_rate == kExactScanRate) {
            UpdateRun exact = run_update(package, fastest_rate, false);
            if (!exact.error.empty() || exact.virtual_s != run.virtual_s) {
                state.SkipWithError(("the exact scan's run differs: " + exact.error).c_str());
                break;
            }
            state.counters["wall_exact_scan_s"] = exact.wall_s;
            state.counters["ratio_exact_scan"] = exact.virtual_s / exact.wall_s;
        }
    }
}

BENCHMARK(BM_UpdateRun)
    ->ArgName("fastest_rate")
    ->Arg(921600)
    ->Arg(460800)
    ->Arg(230400)
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

} // namespace
