/*
 * Turns a finished run's summary into a printed cJSON tree, and reduces the list of flash erases
 * to the address ranges it covers. Helpers build detached subtrees, which the caller hangs on the
 * root; from then on the root owns them and frees them with itself. Times are written as seconds
 * and flash addresses as hexadecimal text.
 */
#include "sim/cli/run_summary.h"

#include <cjson/cJSON.h>

#include <algorithm>
#include <cstdio>
#include <memory>

namespace vsim {
namespace {

// Lets unique_ptr release the root with cJSON_Delete, which also frees every item attached to it.
struct JsonDeleter {
    void operator()(cJSON* item) const { cJSON_Delete(item); }
};

double seconds(vstm32::Picoseconds t) {
    return static_cast<double>(t) / static_cast<double>(vstm32::kPicosPerSecond);
}

// JSON has no hexadecimal numbers, so addresses go out as strings of fixed width: 4096 becomes
// 0x00001000.
std::string hex32(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(value));
    return text;
}

// The returned array has no owner yet; the caller must attach it to a tree or delete it. The same
// holds for the two builders below.
cJSON* stages_json(const std::vector<UpdateReport::StageTime>& stages) {
    cJSON* list = cJSON_CreateArray();
    for (const UpdateReport::StageTime& stage : stages) {
        cJSON* item = cJSON_CreateObject();
        cJSON_AddNumberToObject(item, "stage", stage.stage);
        cJSON_AddStringToObject(item, "name", stage.name.c_str());
        cJSON_AddNumberToObject(item, "start_s", seconds(stage.start));
        cJSON_AddNumberToObject(item, "end_s", seconds(stage.end));
        cJSON_AddNumberToObject(item, "duration_s", seconds(stage.end - stage.start));
        cJSON_AddItemToArray(list, item);
    }
    return list;
}

cJSON* flash_json(const RunSummary& summary) {
    cJSON* flash = cJSON_CreateObject();
    // This call creates the array already attached to flash, so items can still be added to it but
    // it must not be attached again.
    cJSON* erased = cJSON_AddArrayToObject(flash, "erased");
    for (const FlashRange& range : summary.flash_erased) {
        cJSON* item = cJSON_CreateObject();
        cJSON_AddStringToObject(item, "start", hex32(range.start).c_str());
        cJSON_AddStringToObject(item, "end", hex32(range.end).c_str());
        cJSON_AddNumberToObject(item, "bytes", range.end - range.start);
        cJSON_AddItemToArray(erased, item);
    }
    cJSON* skipped = cJSON_AddArrayToObject(flash, "dfu_skipped");
    for (const std::string& line : summary.dfu_skipped)
        cJSON_AddItemToArray(skipped, cJSON_CreateString(line.c_str()));
    // cJSON keeps numbers as doubles, so counts are exact up to 2^53.
    cJSON_AddNumberToObject(flash, "operations", static_cast<double>(summary.flash_operations));
    return flash;
}

cJSON* coprocessor_json(const RunSummary& summary) {
    cJSON* coprocessor = cJSON_CreateObject();
    cJSON* rates = cJSON_AddArrayToObject(coprocessor, "attempt_rates");
    for (uint32_t rate : summary.coprocessor_attempt_rates)
        cJSON_AddItemToArray(rates, cJSON_CreateNumber(rate));
    cJSON* images = cJSON_AddArrayToObject(coprocessor, "images");
    for (const CoprocessorImage& image : summary.coprocessor_images) {
        cJSON* item = cJSON_CreateObject();
        cJSON_AddStringToObject(item, "type", image.type.c_str());
        cJSON_AddStringToObject(item, "slot", image.slot.c_str());
        cJSON_AddNumberToObject(item, "bytes", static_cast<double>(image.bytes));
        cJSON_AddNumberToObject(item, "rate", image.rate);
        cJSON_AddBoolToObject(item, "installed", image.installed);
        cJSON_AddItemToArray(images, item);
    }
    return coprocessor;
}

} // namespace

// Gives sorted ranges that neither overlap nor touch, whatever the order or repetition of the
// erases. Erasing pages 4, 3 and 3 of one bank gives a single range from the start of page 3 to
// the start of page 5.
std::vector<FlashRange> erased_ranges(const std::vector<vstm32::FlashController::Erase>& erases) {
    using vstm32::FlashController;
    std::vector<FlashRange> ranges;
    for (const FlashController::Erase& erase : erases) {
        uint32_t bank = 0x08000000u + erase.bank * FlashController::kBankSize;
        // A negative page stands for the whole bank.
        if (erase.page < 0)
            ranges.push_back({bank, bank + FlashController::kBankSize});
        else
            ranges.push_back({bank + static_cast<uint32_t>(erase.page) * FlashController::kPageSize,
                              bank + static_cast<uint32_t>(erase.page + 1) * FlashController::kPageSize});
    }
    // Sorting by start means each range can only meet the last joined one, so a single pass is
    // enough.
    std::sort(ranges.begin(), ranges.end(),
              [](const FlashRange& a, const FlashRange& b) { return a.start < b.start; });
    std::vector<FlashRange> joined;
    for (const FlashRange& range : ranges) {
        // The <= also joins ranges that merely touch, as ends are exclusive. The max matters when
        // a page lies inside an erased bank: taking the page's end would shorten the range.
        if (!joined.empty() && range.start <= joined.back().end)
            joined.back().end = std::max(joined.back().end, range.end);
        else
            joined.push_back(range);
    }
    return joined;
}

std::string run_summary_json(const RunSummary& summary) {
    // The unique_ptr keeps the root; get() only lends it to the calls below.
    std::unique_ptr<cJSON, JsonDeleter> root(cJSON_CreateObject());
    cJSON_AddStringToObject(root.get(), "outcome", summary.outcome.c_str());
    cJSON_AddNumberToObject(root.get(), "exit_status", summary.exit_status);
    cJSON_AddStringToObject(root.get(), "cause", summary.cause.c_str());
    cJSON_AddStringToObject(root.get(), "final_status", summary.final_status.c_str());
    cJSON_AddItemToObject(root.get(), "stages", stages_json(summary.stages));
    cJSON_AddItemToObject(root.get(), "flash", flash_json(summary));
    cJSON_AddItemToObject(root.get(), "coprocessor", coprocessor_json(summary));
    cJSON* card = cJSON_AddObjectToObject(root.get(), "card");
    cJSON_AddNumberToObject(card, "blocks_written", static_cast<double>(summary.card_blocks_written));
    cJSON_AddNumberToObject(card, "block_transfers", static_cast<double>(summary.card_block_transfers));
    cJSON* remarks = cJSON_AddArrayToObject(root.get(), "remarks");
    for (const std::string& remark : summary.remarks)
        cJSON_AddItemToArray(remarks, cJSON_CreateString(remark.c_str()));
    cJSON* heap = cJSON_AddObjectToObject(root.get(), "heap");
    cJSON_AddNumberToObject(heap, "total_bytes", static_cast<double>(summary.heap_total));
    cJSON_AddNumberToObject(heap, "min_free_bytes", static_cast<double>(summary.heap_min_free));
    cJSON_AddNumberToObject(root.get(), "virtual_s", seconds(summary.virtual_time));
    cJSON_AddNumberToObject(root.get(), "wall_s", summary.wall_seconds);
    // The printed text is a separate allocation: it is copied into the string first, then given
    // back with cJSON_free. If printing fails, the result is just a newline.
    char* text = cJSON_Print(root.get());
    std::string json = std::string(text ? text : "") + "\n";
    cJSON_free(text);
    return json;
}

} // namespace vsim
