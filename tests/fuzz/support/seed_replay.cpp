// Outside the fuzz build: runs a fuzzer's entry once on every file of the folders given, so its seeds and the
// inputs it once crashed on are tests. A crash or a sanitizer report fails the run.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

int main(int argc, char** argv) {
    size_t inputs = 0;
    for (int i = 1; i < argc; ++i) {
        for (const auto& entry : std::filesystem::directory_iterator(argv[i])) {
            std::ifstream in(entry.path(), std::ios::binary);
            std::vector<uint8_t> data{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
            LLVMFuzzerTestOneInput(data.data(), data.size());
            ++inputs;
        }
    }
    if (inputs == 0) {
        std::cerr << "no inputs to replay\n";
        return 1;
    }
    return 0;
}
