/*
 * Holds one card image file in a scratch folder and opens it afresh through the card tool for each
 * host-side write, removal or read, so this class keeps no image open between calls. A board given
 * the card gets its own file object on the same path. Host access therefore belongs between runs,
 * and what a run stored in the file is what a later read finds.
 */
#include "tests/support/test_card.h"

#include <memory>

#include "platform/devices/sd_card/card_image.h"
#include "platform/devices/sd_card/sd_card.h"
#include "tests/support/host_files.h"
#include "tools/card_image/card_image.h"

namespace vtest {

// Members initialise in the order the class declares them, so folder_ exists by the time path_ is
// built from it. Keep that order.
TestCard::TestCard(uint64_t mib)
    : folder_(scratch_dir("vantrel_card")), path_(folder_ / "card.img"), mib_(mib) {
    reset();
}

// Takes the whole folder, including what a test placed there through folder().
TestCard::~TestCard() {
    std::filesystem::remove_all(folder_);
}

void TestCard::insert_into(vsim::Board& board) const {
    board.insert_card(std::make_unique<vdev::CardImageFile>(path_), vdev::CardKind::SdHighCapacity);
}

void TestCard::reset() {
    vcard::CardImage::create(path_, mib_);
}

void TestCard::put(const std::string& path, std::span<const uint8_t> data) {
    vcard::CardImage(path_).write(path, data, true);
}

void TestCard::put(const std::string& path, const std::string& text) {
    put(path, std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

void TestCard::remove(const std::string& path) {
    vcard::CardImage(path_).remove(path, true);
}

std::optional<std::vector<uint8_t>> TestCard::read(const std::string& path) {
    vcard::CardImage card(path_);
    // Asked first so that a missing path gives nullopt and is not handed to the card's read.
    if (!card.exists(path))
        return std::nullopt;
    return card.read(path);
}

} // namespace vtest
