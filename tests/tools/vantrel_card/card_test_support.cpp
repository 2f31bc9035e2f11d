/*
 * Gives the card tests one kind of scratch folder and runs vantrel-card from the build tree, the
 * caller's words after the program path.
 */
#include "tests/tools/vantrel_card/card_test_support.h"

std::filesystem::path card_test_dir() {
    return vtest::scratch_dir("vantrel_card_tests");
}

CardRun run_card(const std::vector<std::string>& arguments) {
    std::vector<std::string> words = {std::string(VANTREL_BINARY_DIR) + "/bin/vantrel-card"};
    words.insert(words.end(), arguments.begin(), arguments.end());
    return vtest::run_command(words);
}
