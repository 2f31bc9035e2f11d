// The card's consistency check through our own layer: every folder listed, every file read to
// its end, the free space counted, and the backup partition measured as the device measures it.
#include "tools/card_image/card_image.h"

namespace vcard {

namespace {

// The device refuses a backup volume larger than this (a card of an older layout).
constexpr uint64_t BACKUP_MAX_BYTES = 537919487;

// Counts bytes and drops them.
class CountingBuffer : public std::streambuf {
  public:
    uint64_t count = 0;

  protected:
    std::streamsize xsputn(const char*, std::streamsize n) override {
        count += static_cast<uint64_t>(n);
        return n;
    }
    int_type overflow(int_type c) override {
        count++;
        return c;
    }
};

} // namespace

void CardImage::check_tree(const CardPath& dir, std::vector<std::string>& problems) const {
    std::vector<CardEntry> entries;
    try {
        list_into(dir, "", false, entries);
    } catch (const CardError& e) {
        problems.push_back(e.what());
        return;
    }
    for (const CardEntry& e : entries) {
        CardPath path = dir.child(e.path);
        if (e.directory) {
            check_tree(path, problems);
            continue;
        }
        CountingBuffer counter;
        std::ostream sink(&counter);
        try {
            read(path.text, sink);
        } catch (const CardError& error) {
            problems.push_back(error.what());
            continue;
        }
        if (counter.count != e.size) {
            problems.push_back(path.text + ": read " + std::to_string(counter.count) + " bytes of " +
                               std::to_string(e.size));
        }
    }
}

std::vector<std::string> CardImage::check() const {
    std::vector<std::string> problems;
    for (Volume v : {Volume::Backup, Volume::External}) {
        std::string root = volume_root(v);
        if (!unmounted_[static_cast<int>(v)].empty()) {
            problems.push_back(unmounted_[static_cast<int>(v)]);
            continue;
        }
        check_tree(parse_card_path(root), problems);
        FatSpace space{};
        FRESULT res = f_getfree((std::to_string(static_cast<int>(v)) + ":").c_str(), &space);
        if (res != FR_OK) {
            problems.push_back(root + ": free space: " + fat_reason(res));
            continue;
        }
        uint64_t total = static_cast<uint64_t>(space.n_fatent - 2) * space.csize * FAT_SECTOR_SIZE;
        if (v == Volume::Backup && total > BACKUP_MAX_BYTES) {
            problems.push_back(root + ": backup partition is too big (" + std::to_string(total >> 20) +
                               " MiB): the device refuses a backup volume over 513 MiB");
        }
    }
    return problems;
}

} // namespace vcard
