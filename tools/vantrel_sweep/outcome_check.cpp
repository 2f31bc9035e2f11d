/*
 * Judges whether an update survived a fault by comparing what the runs left behind with the
 * expected outcome. check_outcome gathers findings into one problem list: the last run's exit
 * status, the flash bytes, the images the co-processor kept, the files on the card, and a file
 * system check of the two card volumes. The volume checks come last because they need the
 * partition entries and file system types that check_card reads from the card. Leaked clusters are
 * summed apart from the problems, so they do not fail an update by themselves.
 */
#include "tools/vantrel_sweep/outcome_check.h"

#include "tools/card_image/card_image.h"
#include "tools/vantrel_card/peer_fsck.h"
#include "tools/vantrel_sweep/card_lock.h"
#include "tools/vantrel_sweep/fsck_findings.h"

#include <cstdio>
#include <fstream>
#include <iterator>

namespace vsweep {
namespace {

namespace fs = std::filesystem;

constexpr uint32_t kFlashBase = 0x08000000;

// A file that cannot be opened gives an empty vector, not an error, so the callers notice a
// missing file through their size or content comparison.
std::vector<uint8_t> load(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string hex(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(value));
    return text;
}

void check_flash(const ExpectedOutcome& expected, const fs::path& flash, std::vector<std::string>& problems) {
    std::vector<uint8_t> memory = load(flash);
    for (const FlashElement& element : expected.flash) {
        // Turns a flash address into an offset in the dump: 0x08004000 becomes 0x4000, so a
        // 256-byte element needs a dump of at least 0x4100 bytes. The size test must stay ahead of
        // std::equal, which would otherwise read past the end of memory.
        size_t at = element.address - kFlashBase;
        if (memory.size() < at + element.data.size() ||
            !std::equal(element.data.begin(), element.data.end(),
                        memory.begin() + static_cast<std::ptrdiff_t>(at)))
            problems.push_back("flash at " + hex(element.address) + " does not hold the DFU payload");
    }
}

// The last installed image of the type over all runs, as --coproc-out kept it.
void check_image(const std::vector<RunRecord>& runs, const char* type, const char* prefix, const char* what,
                 const std::vector<uint8_t>& expected, std::vector<std::string>& problems) {
    // Runs and their images are both walked newest first, so the first installed match is the one
    // that counts and the search ends there, whether or not its bytes agree.
    for (auto run = runs.rbegin(); run != runs.rend(); ++run) {
        for (auto image = run->report.images.rbegin(); image != run->report.images.rend(); ++image) {
            if (image->type != type || !image->installed)
                continue;
            // The kept file is named by prefix and slot, such as "nwp-" + slot + ".rps". If it is
            // missing, load gives no bytes, which is a mismatch for a non-empty expected image.
            if (load(run->coprocessor_dir / (std::string(prefix) + image->slot + ".rps")) != expected)
                problems.push_back(std::string("the ") + what +
                                   " the co-processor installed is not the package's");
            return;
        }
    }
    problems.push_back(std::string("the co-processor never installed the ") + what);
}

// Appends to types in the same order as the returned partitions, backup first, so that the caller
// can pair them by index.
std::vector<vcard::PartitionEntry> check_card(const ExpectedOutcome& expected, const fs::path& card,
                                              std::vector<uint8_t>& types,
                                              std::vector<std::string>& problems) {
    vcard::CardImage image(card);
    if (expected.resources) {
        for (const TarEntry& entry : expected.resource_entries) {
            std::string path = "/ext/" + entry.path;
            if (!image.exists(path))
                problems.push_back(path + " is missing");
            else if (!entry.directory && image.read(path) != entry.data)
                problems.push_back(path + " differs from the archive's");
        }
        for (const std::string& path : expected.old_resources) {
            if (image.exists(path))
                problems.push_back(path + ", an old resource, is still there");
        }
    }
    // Checked even when the update carries no resources, since a session file left on the card is
    // a problem by itself.
    if (image.exists("/ext/.update_session.json"))
        problems.push_back("the session file /ext/.update_session.json is still there");
    std::vector<vcard::PartitionEntry> partitions;
    for (vcard::Volume volume : {vcard::Volume::Backup, vcard::Volume::External}) {
        partitions.push_back(image.partitions()[volume == vcard::Volume::Backup ? 0 : 1]);
        types.push_back(image.fs_type(volume));
    }
    return partitions;
}

} // namespace

// runs must not be empty, because the last report is read without a test.
OutcomeCheck check_outcome(const ExpectedOutcome& expected, const std::vector<RunRecord>& runs,
                           const fs::path& card, const fs::path& flash) {
    OutcomeCheck check;
    const SimReport& last = runs.back().report;
    if (last.exit_status != 0)
        check.problems.push_back(last.outcome + (last.cause.empty() ? "" : "; " + last.cause));
    check_flash(expected, flash, check.problems);
    if (expected.radio)
        check_image(runs, "radio", "nwp-", "radio stack", *expected.radio, check.problems);
    if (expected.firmware)
        check_image(runs, "firmware", "m4-", "firmware", *expected.firmware, check.problems);

    std::vector<uint8_t> types;
    std::vector<vcard::PartitionEntry> partitions;
    {
        // Held only while check_card works on the image; the block ends before the peer fsck is
        // started.
        std::lock_guard<std::mutex> hold(card_lock());
        try {
            partitions = check_card(expected, card, types, check.problems);
        } catch (const std::exception& error) {
            // When check_card throws, partitions stays empty and the fsck loop below is skipped,
            // but problems already found are kept.
            check.problems.push_back(std::string("the card: ") + error.what());
        }
    }
    const char* names[] = {"/bkp", "/ext"};
    for (size_t i = 0; i < partitions.size(); ++i) {
        if (types[i] == 0) {
            check.problems.push_back(std::string(names[i]) + ": does not mount");
            continue;
        }
        vcard::PeerCheck peer = vcard::run_peer_fsck(card, partitions[i], types[i]);
        // A missing checker counts as a problem, so a volume that was not checked cannot pass as
        // recovered.
        if (peer.outcome == vcard::PeerCheck::Outcome::NotInstalled) {
            check.problems.push_back(std::string(names[i]) + ": " + peer.tool + " is not installed");
            continue;
        }
        if (peer.outcome == vcard::PeerCheck::Outcome::Clean)
            continue;
        // Splits the checker's output: leaked clusters only raise the count, while the worse lines
        // become problems.
        FsckFindings findings = sort_fsck_output(peer.output);
        check.leaked_clusters += findings.leaked_clusters;
        for (const std::string& line : findings.worse)
            check.problems.push_back(std::string(names[i]) + ": " + peer.tool + ": " + line);
    }
    return check;
}

} // namespace vsweep
