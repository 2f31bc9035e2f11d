/*
 * Turns the counts of an uncut run into the list of faults to try, and maps the kinds of cut to
 * their option and table names. plan_cuts lists the points kind by kind, thins them by a stride,
 * and only then takes one shard. Shards planned from the same counts and options therefore do not
 * overlap and together cover the list.
 */
#include "tools/vantrel_sweep/sweep_plan.h"

#include <cstdio>

namespace vsweep {

const char* cut_option(CutKind kind) {
    switch (kind) {
    case CutKind::CardWrites:
        return "--card-power-cut-after";
    case CutKind::FlashOperations:
        return "--power-cut-after-flash-ops";
    case CutKind::Time:
        return "--power-cut-at";
    case CutKind::CardCrcError:
        return "--card-crc-error-at";
    }
    return "";
}

const char* cut_name(CutKind kind) {
    switch (kind) {
    case CutKind::CardWrites:
        return "writes";
    case CutKind::FlashOperations:
        return "flash";
    case CutKind::Time:
        return "time";
    case CutKind::CardCrcError:
        return "crc";
    }
    return "";
}

// Searches by cut_name, so parsing and printing cannot drift apart. A new kind must also be added
// to this list to be found.
std::optional<CutKind> cut_kind_named(const std::string& name) {
    for (CutKind kind : {CutKind::CardWrites, CutKind::FlashOperations, CutKind::Time, CutKind::CardCrcError})
        if (name == cut_name(kind))
            return kind;
    return std::nullopt;
}

namespace {

// Pads the milliseconds to three digits: 1050 becomes "1.050", not "1.50".
std::string seconds_of_ms(uint64_t ms) {
    char text[32];
    std::snprintf(text, sizeof text, "%llu.%03llu", static_cast<unsigned long long>(ms / 1000),
                  static_cast<unsigned long long>(ms % 1000));
    return text;
}

uint64_t counted_points(const RunCounts& counts, CutKind kind) {
    switch (kind) {
    case CutKind::CardWrites:
        return counts.card_blocks_written;
    case CutKind::FlashOperations:
        return counts.flash_operations;
    case CutKind::CardCrcError:
        return counts.card_block_transfers;
    case CutKind::Time:
        break;
    }
    return 0;
}

} // namespace

// Strides, time step and shards must be at least 1, and shard must be from 1 to shards; a zero
// step would keep these loops from advancing.
std::vector<Cut> plan_cuts(const RunCounts& counts, const PlanOptions& options) {
    std::vector<Cut> all;
    for (CutKind kind : options.kinds) {
        auto own = options.kind_strides.find(kind);
        uint64_t stride = own == options.kind_strides.end() ? options.stride : own->second;
        if (kind == CutKind::Time) {
            auto end_ms = static_cast<uint64_t>(counts.virtual_seconds * 1000);
            // With 1.7 virtual seconds, a 500 ms step and a stride of 2, the steps are 500, 1000
            // and 1500, and n keeps 500 and 1500.
            for (uint64_t n = 0, ms = options.time_step_ms; ms < end_ms; ms += options.time_step_ms, ++n) {
                if (n % stride == 0)
                    all.push_back({kind, ms, seconds_of_ms(ms)});
            }
            continue;
        }
        uint64_t points = counted_points(counts, kind);
        // Starts at 0, a cut before the first operation. Ten points with a stride of 4 give 0, 4
        // and 8.
        for (uint64_t point = 0; point < points; point += stride)
            all.push_back({kind, point, std::to_string(point)});
    }
    std::vector<Cut> shard;
    // Shard 2 of 3 takes the indexes 1, 4, 7 and so on.
    for (size_t i = options.shard - 1; i < all.size(); i += options.shards)
        shard.push_back(all[i]);
    return shard;
}

} // namespace vsweep
