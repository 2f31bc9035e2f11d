// vantrel-card: makes card images and reads and changes the files on them.
#include "tools/card_image/card_image.h"
#include "tools/vantrel_card/command_line.h"
#include "tools/vantrel_card/folder_copy.h"
#include "tools/vantrel_card/package_stage.h"
#include "tools/terminal_progress/terminal_progress.h"
#include "tools/vantrel_card/peer_fsck.h"

#include <cstdio>
#include <fstream>
#include <iostream>

namespace {

using vcard::CardCommand;
using vcard::CardError;
using vcard::CardImage;
using vcard::Volume;

// The codes are those of FatFs, where 0 stands for a volume that is not mounted; check() skips
// such a volume before asking for its name.
const char* type_name(uint8_t fs_type) {
    switch (fs_type) {
    case FS_FAT12:
        return "FAT12";
    case FS_FAT16:
        return "FAT16";
    case FS_FAT32:
        return "FAT32";
    case FS_EXFAT:
        return "exFAT";
    default:
        return "not mounted";
    }
}

// On a terminal, a progress line that follows the bytes the card's file reads and writes move, while it
// lives.
class CardProgress {
  public:
    CardProgress(CardImage& card, std::string label, uint64_t total_bytes)
        : card_(card), line_(std::move(label), total_bytes) {
        // The callback holds this object's address, which is why copying is deleted and the
        // destructor takes it off the card.
        card_.on_bytes = [this](uint64_t bytes) { line_.add(bytes); };
    }
    // Runs before line_ is destroyed, so the card cannot call into a dead line. It sets the
    // callback to null rather than back to an earlier one, so a card can have one CardProgress at
    // a time.
    ~CardProgress() { card_.on_bytes = nullptr; }
    CardProgress(const CardProgress&) = delete;
    CardProgress& operator=(const CardProgress&) = delete;

  private:
    CardImage& card_;
    vtools::TerminalProgress line_;
};

// What a host folder's files hold; 0 for what is not a folder, which the copy then refuses by name.
uint64_t host_folder_bytes(const std::filesystem::path& dir) {
    std::error_code ec;
    if (!std::filesystem::is_directory(dir, ec)) {
        return 0;
    }
    uint64_t bytes = 0;
    // host_tree throws for a symbolic link or special file, so such a folder is refused already
    // while its size is counted.
    for (const std::filesystem::directory_entry& e : vcard::host_tree(dir)) {
        bytes += e.is_regular_file() ? e.file_size() : 0;
    }
    return bytes;
}

// An image holds a card's files: replace one only when asked to.
void create(const CardCommand& c) {
    const std::string& image = c.operands[0];
    std::error_code ec;
    // symlink_status looks at the link itself, so a dangling link counts as existing. A path that
    // cannot be examined has type none, not not_found, and is refused as well.
    if (!c.force &&
        std::filesystem::symlink_status(image, ec).type() != std::filesystem::file_type::not_found) {
        throw CardError(image + ": exists (give --force to replace it)");
    }
    CardImage::create(image, c.size_mib);
}

void list(const CardCommand& c) {
    CardImage card(c.operands[0]);
    for (const vcard::CardEntry& e : card.list(c.operands[1], c.recursive)) {
        if (e.directory) {
            std::printf("%12s  %s/\n", "-", e.path.c_str());
        } else {
            std::printf("%12llu  %s\n", static_cast<unsigned long long>(e.size), e.path.c_str());
        }
    }
}

void get(const CardCommand& c) {
    CardImage card(c.operands[0]);
    if (c.recursive) {
        uint64_t bytes = 0;
        // The tree is listed here for the total and again inside get_folder for the copy.
        for (const vcard::CardEntry& e : card.list(c.operands[1], true)) {
            bytes += e.size;
        }
        CardProgress progress(card, "vantrel-card: get", bytes);
        vcard::get_folder(card, c.operands[1], c.operands[2]);
        return;
    }
    if (c.operands.size() == 2) {
        card.read(c.operands[1], std::cout);
        std::cout.flush();
        return;
    }
    // Into a scratch file beside OUT, so a failure leaves OUT as it was.
    const std::string& out_path = c.operands[2];
    std::string scratch = out_path + ".vantrel-card-partial";
    try {
        std::ofstream out(scratch, std::ios::binary | std::ios::trunc);
        if (!out) {
            throw CardError(out_path + ": cannot create the file");
        }
        card.read(c.operands[1], out);
        // Closed first, so that the last buffered bytes are written and a failure is seen before
        // the rename.
        out.close();
        if (!out) {
            throw CardError(out_path + ": cannot write the file");
        }
        // The scratch file lies in the same folder as OUT, so the rename needs no copy between
        // file systems and replaces an existing OUT in one step.
        std::filesystem::rename(scratch, out_path);
    } catch (...) {
        // Removal goes through an error_code so that a failed cleanup cannot replace the exception
        // being rethrown.
        std::error_code ignored;
        std::filesystem::remove(scratch, ignored);
        throw;
    }
}

void put(const CardCommand& c) {
    const std::string& local = c.operands[1];
    if (c.recursive) {
        CardImage card(c.operands[0]);
        CardProgress progress(card, "vantrel-card: put", host_folder_bytes(local));
        vcard::put_folder(card, local, c.operands[2], c.parents);
        return;
    }
    std::error_code ec;
    // On Linux a folder can be opened as an input stream and fails only when read, so it is sorted
    // out first.
    if (std::filesystem::is_directory(local, ec)) {
        throw CardError(local + ": is a directory (put -r copies a folder)");
    }
    std::ifstream in(local, std::ios::binary);
    if (!in) {
        throw CardError(local + ": no such file");
    }
    // The local file is open by now, so a wrong name fails before the image is opened.
    CardImage card(c.operands[0]);
    CardProgress progress(card, "vantrel-card: put", std::filesystem::file_size(local));
    card.write(c.operands[2], in, c.parents);
}

// Gathers problems from two sources, the card layer's own reading and an outside fsck, and returns
// 1 when either found something. A tool that is not installed adds no problem and does not change
// the status.
int check(const CardCommand& c) {
    const std::string& image = c.operands[0];
    std::array<uint8_t, 2> types{};
    std::array<vcard::PartitionEntry, 2> partitions;
    std::vector<std::string> problems;
    {
        // The card lives only in this block, so this object is gone when run_peer_fsck is given
        // the same image; types and partitions are copied out for that later step.
        CardImage card(image);
        {
            // The amount to read is not known ahead, hence the total of 0. The inner block ends
            // the progress line before the volumes are printed.
            CardProgress progress(card, "vantrel-card: fsck: read", 0);
            problems = card.check();
        }
        partitions = card.partitions();
        for (Volume v : {Volume::Backup, Volume::External}) {
            // A volume's value is its index: Backup is 0 and prints as partition 1, External is 1
            // and prints as partition 2.
            uint8_t t = types[static_cast<int>(v)] = card.fs_type(v);
            if (t != 0) {
                std::printf("%s: %s, label \"%s\", partition %d from sector %u, %u sectors\n",
                            vcard::volume_root(v), type_name(t), card.label(v).c_str(),
                            static_cast<int>(v) + 1, partitions[static_cast<int>(v)].first,
                            partitions[static_cast<int>(v)].sectors);
            }
        }
    }
    for (const std::string& p : problems) {
        std::printf("problem: %s\n", p.c_str());
    }
    for (Volume v : {Volume::Backup, Volume::External}) {
        int i = static_cast<int>(v);
        if (types[i] == 0) {
            continue;
        }
        vcard::PeerCheck peer = vcard::run_peer_fsck(image, partitions[i], types[i]);
        const char* root = vcard::volume_root(v);
        switch (peer.outcome) {
        case vcard::PeerCheck::Outcome::NotInstalled:
            std::printf("%s: %s not installed, skipped\n", root, peer.tool.c_str());
            break;
        case vcard::PeerCheck::Outcome::Clean:
            std::printf("%s: %s: clean\n", root, peer.tool.c_str());
            break;
        case vcard::PeerCheck::Outcome::Errors:
            // The loop that prints problems has already run, so this one is printed here and
            // pushed for the count and the exit status.
            problems.push_back(std::string(root) + ": " + peer.tool + " found errors");
            std::printf("problem: %s: %s found errors:\n%s", root, peer.tool.c_str(), peer.output.c_str());
            break;
        }
    }
    // The temporary string behind c_str() lives until the end of the whole printf call.
    std::printf("%s: %s\n", image.c_str(),
                problems.empty() ? "clean" : (std::to_string(problems.size()) + " problem(s)").c_str());
    return problems.empty() ? 0 : 1;
}

void stage(const CardCommand& c) {
    std::optional<std::string> session;
    if (c.session) {
        // Read before the image is opened, so a missing session file fails without touching the
        // card.
        session = vcard::session_text(*c.session);
    }
    CardImage card(c.operands[0]);
    // Declared outside the block, so the result outlives the progress line, which is cleared
    // before the list is printed.
    vcard::StagedPackage staged;
    {
        CardProgress progress(card, "vantrel-card: stage", host_folder_bytes(c.operands[1]));
        staged = vcard::stage_package(card, c.operands[1], session);
    }
    for (const vcard::StagedFile& f : staged.files) {
        std::printf("%12llu  %s\n", static_cast<unsigned long long>(f.size), f.path.c_str());
    }
    if (staged.session_removed) {
        std::printf("removed %s of an earlier staging\n", vcard::SESSION_FILE);
    }
    std::printf("Saving '%s' to pointer file\n", staged.manifest.c_str());
}

int run(const CardCommand& c) {
    if (c.name == "create") {
        create(c);
    } else if (c.name == "ls") {
        list(c);
    } else if (c.name == "get") {
        get(c);
    } else if (c.name == "put") {
        put(c);
    } else if (c.name == "rm") {
        CardImage(c.operands[0]).remove(c.operands[1], c.recursive);
    } else if (c.name == "mkdir") {
        CardImage(c.operands[0]).make_dir(c.operands[1], c.parents);
    } else if (c.name == "stage") {
        stage(c);
    } else {
        // The parser lets through only names from its table, so fsck is what remains.
        return check(c);
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    vcard::ParsedCommand parsed = vcard::parse_card_command(std::vector<std::string>(argv + 1, argv + argc));
    if (!parsed.command) {
        (parsed.exit_code == 0 ? std::cout : std::cerr) << parsed.message;
        return parsed.exit_code;
    }
    try {
        return run(*parsed.command);
    } catch (const std::exception& e) { // CardError, and host file errors (std::filesystem)
        // Output already printed is flushed first, so the message follows it when both streams go
        // to one place.
        std::cout.flush();
        std::cerr << "vantrel-card: " << e.what() << "\n";
        return 1;
    }
}
