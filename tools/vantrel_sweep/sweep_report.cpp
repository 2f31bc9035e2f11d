/*
 * Formats the results of a sweep as table rows for people and as a JSON document for programs. A
 * cut counts as recovered when its problem list is empty, and the row, the summary line and the
 * JSON all apply that same test. The table shows only the first problem of a failed cut, while the
 * JSON carries the whole list. Nothing is kept between calls, so the caller writes the heading and
 * passes in the results.
 */
#include "tools/vantrel_sweep/sweep_report.h"

#include <cjson/cJSON.h>

#include <cstdio>
#include <memory>

namespace vsweep {
namespace {

struct JsonDeleter {
    void operator()(cJSON* item) const { cJSON_Delete(item); }
};

std::string verdict(const CutResult& result) {
    return result.check.problems.empty() ? "recovered" : "failed: " + result.check.problems.front();
}

// Longer text is not cut off; it pushes the later columns of its row to the right.
std::string padded(const std::string& text, size_t width) {
    return text.size() >= width ? text : text + std::string(width - text.size(), ' ');
}

} // namespace

// The widths 7, 10, 56 and 8 must match those in write_table_row, or the headings no longer stand
// over their columns.
void write_table_heading(std::ostream& out) {
    out << padded("cut", 7) << padded("at", 10) << padded("cut run", 56) << padded("leaked", 8) << "result\n";
}

void write_table_row(std::ostream& out, const CutResult& result) {
    out << padded(cut_name(result.cut.kind), 7) << padded(result.cut.value, 10)
        << padded(result.cut_outcome, 56) << padded(std::to_string(result.check.leaked_clusters), 8)
        << verdict(result) << "\n";
}

std::string summary_line(const std::vector<CutResult>& results) {
    size_t recovered = 0, not_reached = 0;
    uint64_t leaked = 0;
    for (const CutResult& result : results) {
        // Adds 1 for an empty problem list and 0 otherwise. With two such results out of three,
        // the line says 2 recovered and 1 failed.
        recovered += result.check.problems.empty();
        not_reached += !result.cut_reached;
        leaked += result.check.leaked_clusters;
    }
    return std::to_string(results.size()) + " cuts: " + std::to_string(recovered) + " recovered, " +
           std::to_string(results.size() - recovered) + " failed (" + std::to_string(not_reached) +
           " never reached); " + std::to_string(leaked) + " leaked clusters in all";
}

std::string summary_json(const std::vector<CutResult>& results, const std::string& shard) {
    // The root owns what is attached to it, so deleting it at the end of the function frees the
    // whole tree.
    std::unique_ptr<cJSON, JsonDeleter> root(cJSON_CreateObject());
    cJSON_AddStringToObject(root.get(), "shard", shard.c_str());
    size_t recovered = 0;
    for (const CutResult& result : results)
        recovered += result.check.problems.empty();
    // cJSON stores numbers as double, which is exact for whole numbers up to 2^53.
    cJSON_AddNumberToObject(root.get(), "cuts", static_cast<double>(results.size()));
    cJSON_AddNumberToObject(root.get(), "recovered", static_cast<double>(recovered));
    cJSON_AddNumberToObject(root.get(), "failed", static_cast<double>(results.size() - recovered));
    cJSON* list = cJSON_AddArrayToObject(root.get(), "results");
    for (const CutResult& result : results) {
        cJSON* item = cJSON_CreateObject();
        cJSON_AddStringToObject(item, "kind", cut_name(result.cut.kind));
        cJSON_AddStringToObject(item, "at", result.cut.value.c_str());
        cJSON_AddStringToObject(item, "cut_outcome", result.cut_outcome.c_str());
        cJSON_AddBoolToObject(item, "cut_reached", result.cut_reached);
        cJSON_AddStringToObject(item, "rerun_outcome", result.rerun_outcome.c_str());
        cJSON_AddBoolToObject(item, "recovered", result.check.problems.empty());
        cJSON* problems = cJSON_AddArrayToObject(item, "problems");
        for (const std::string& problem : result.check.problems)
            cJSON_AddItemToArray(problems, cJSON_CreateString(problem.c_str()));
        cJSON_AddNumberToObject(item, "leaked_clusters", static_cast<double>(result.check.leaked_clusters));
        // Passes ownership of item to the list, so it must not be deleted separately.
        cJSON_AddItemToArray(list, item);
    }
    // cJSON_Print allocates the text, which the root does not own. It is copied into a std::string
    // before cJSON_free releases it, and a null result gives just a newline.
    char* text = cJSON_Print(root.get());
    std::string json = std::string(text ? text : "") + "\n";
    cJSON_free(text);
    return json;
}

} // namespace vsweep
