// Copying whole folders between the host and a card image (put -r, get -r).
#pragma once

#include "tools/card_image/card_image.h"

#include <filesystem>
#include <string>
#include <vector>

namespace vcard {

// What the host folder holds, every folder before what it holds and each level by name, so the card gets the
// same order on every run. Throws CardError for a symbolic link or a special file.
std::vector<std::filesystem::directory_entry> host_tree(const std::filesystem::path& dir);

// Copies what the host folder holds into the card folder card_dir, made when missing (parents: with its
// missing parents) and kept when it exists; files of the same names are replaced. Symbolic links and special
// files are refused before the card changes. Throws CardError.
void put_folder(CardImage& card, const std::filesystem::path& local_dir, const std::string& card_dir,
                bool parents);

// Copies what the card folder card_dir holds into the host folder out_dir, made when missing; files of the
// same names are replaced. Throws CardError.
void get_folder(const CardImage& card, const std::string& card_dir, const std::filesystem::path& out_dir);

} // namespace vcard
