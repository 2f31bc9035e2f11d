#pragma once
// The --report file: a JSON summary of a run, for scripts and for a look after a long run.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/stm32u5/flash/flash_controller.h"
#include "sim/cli/update_report.h"

namespace vsim {

struct FlashRange {
    uint32_t start;
    uint32_t end; // past the last byte
};

struct CoprocessorImage {
    std::string type; // "radio" or "firmware"
    std::string slot;
    uint64_t bytes;
    uint32_t rate;
    bool installed;
};

struct RunSummary {
    std::string outcome;
    int exit_status = 0;
    std::string cause; // of a failure: the device's last error line and what the simulator knows
    std::string final_status;
    std::vector<UpdateReport::StageTime> stages;
    std::vector<FlashRange> flash_erased; // the pages the run erased, each written afterwards
    std::vector<std::string> dfu_skipped; // the device's lines for DFU elements it skipped
    uint64_t flash_operations = 0;        // erases and programmings started
    uint64_t card_blocks_written = 0;
    uint64_t card_block_transfers = 0; // blocks read and written
    std::vector<uint32_t> coprocessor_attempt_rates;
    std::vector<CoprocessorImage> coprocessor_images;
    std::vector<std::string> remarks; // of the board and its models, in order
    uint64_t heap_total = 0;
    uint64_t heap_min_free = 0;
    vstm32::Picoseconds virtual_time = 0;
    double wall_seconds = 0;
};

// The flash ranges of the controller's erases, in address order, neighbours joined.
std::vector<FlashRange> erased_ranges(const std::vector<vstm32::FlashController::Erase>& erases);

std::string run_summary_json(const RunSummary& summary);

} // namespace vsim
