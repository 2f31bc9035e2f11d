#pragma once
// Which faults a sweep makes: the points of each kind of cut, thinned by a stride and split into shards. A
// cut is a power cut, or a card's transient CRC error on one block transfer, which the run itself must
// survive.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace vsweep {

enum class CutKind { CardWrites, FlashOperations, Time, CardCrcError };

// The option of vantrel-sim that makes the cut, and the name the table and the summary give it.
const char* cut_option(CutKind kind);
const char* cut_name(CutKind kind);
// The kind of that name, or none.
std::optional<CutKind> cut_kind_named(const std::string& name);

struct Cut {
    CutKind kind;
    uint64_t point;    // block writes, flash operations or block transfers done before the cut; for Time,
                       // milliseconds
    std::string value; // the option's value
};

// What the uncut run counted.
struct RunCounts {
    uint64_t card_blocks_written = 0;
    uint64_t flash_operations = 0;
    double virtual_seconds = 0;
    uint64_t card_block_transfers = 0; // blocks read and written
};

struct PlanOptions {
    std::vector<CutKind> kinds;
    uint64_t stride = 1;         // every stride-th point of each kind, from the first
    uint64_t time_step_ms = 500; // time cuts every step, from the first step, before the run's end
    unsigned shard = 1;          // this shard, 1..shards
    unsigned shards = 1;
    std::map<CutKind, uint64_t> kind_strides = {}; // a kind's own stride, in place of `stride`
};

// Every point at which the uncut run did the counted thing, for each kind in order; a shard takes every
// shards-th cut of that list, starting at its own number.
std::vector<Cut> plan_cuts(const RunCounts& counts, const PlanOptions& options);

} // namespace vsweep
