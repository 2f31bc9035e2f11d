/*
 * Hands a batch of streams to a node script through files and reads the decoded results back. Each
 * input record is a window byte, a look-ahead byte, a 32-bit little-endian length and the data;
 * each output record is a length and the data. Records carry no index, so their order alone ties a
 * result to its stream. The files live in a scratch folder that goes away on return or on an
 * exception.
 */
#include "tests/platform/heatshrink/heatshrink_ts.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <unistd.h>

namespace vantrel::test {
namespace {

namespace fs = std::filesystem;

// Lowest byte first: 333 is written as 4D 01 00 00.
void put_u32(std::vector<uint8_t>& out, uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        out.push_back(static_cast<uint8_t>(value >> (8 * i)));
    }
}

std::vector<uint8_t> read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A scratch folder removed on scope exit.
class ScratchDir {
  public:
    // The process id keeps parallel test processes apart, and the counter separates folders made
    // within one process.
    ScratchDir() {
        static int counter = 0;
        path_ = fs::temp_directory_path() /
                ("vantrel-heatshrink-ts-" + std::to_string(getpid()) + "-" + std::to_string(counter++));
        fs::create_directories(path_);
    }
    ~ScratchDir() {
        // The error_code overload reports failure without throwing, as an exception leaving a
        // destructor would end the program.
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    const fs::path& path() const { return path_; }

  private:
    fs::path path_;
};

} // namespace

std::vector<std::vector<uint8_t>> heatshrink_ts_decode(const std::vector<HeatshrinkStream>& streams) {
    const fs::path modules = fs::path(VANTREL_SOURCE_DIR) / "build/peers/node_modules";
    const fs::path script =
        fs::path(VANTREL_SOURCE_DIR) / "tests/platform/heatshrink/heatshrink_ts_decode.js";
    if (!fs::exists(modules / "heatshrink-ts")) {
        throw std::runtime_error("heatshrink-ts is not installed: run scripts/setup.sh");
    }
    ScratchDir scratch;
    const fs::path in_path = scratch.path() / "streams.bin";
    const fs::path out_path = scratch.path() / "decoded.bin";

    std::vector<uint8_t> batch;
    for (const HeatshrinkStream& stream : streams) {
        batch.push_back(static_cast<uint8_t>(stream.window_bits));
        batch.push_back(static_cast<uint8_t>(stream.lookahead_bits));
        put_u32(batch, static_cast<uint32_t>(stream.bytes.size()));
        batch.insert(batch.end(), stream.bytes.begin(), stream.bytes.end());
    }
    // The temporary stream closes at the end of this statement, so the data is flushed before node
    // opens the file.
    std::ofstream(in_path, std::ios::binary)
        .write(reinterpret_cast<const char*>(batch.data()), static_cast<std::streamsize>(batch.size()));

    // NODE_PATH lets the script load packages that are not installed beside it.
    const std::string command = "NODE_PATH='" + modules.string() + "' node '" + script.string() + "' '" +
                                in_path.string() + "' '" + out_path.string() + "'";
    if (std::system(command.c_str()) != 0) {
        throw std::runtime_error("heatshrink-ts failed: " + command);
    }

    const std::vector<uint8_t> decoded = read_file(out_path);
    std::vector<std::vector<uint8_t>> outputs;
    size_t at = 0;
    while (at + 4 <= decoded.size()) {
        // The top byte is widened before its shift; as an int, a value of 0x80 or more would reach
        // the sign bit.
        size_t length =
            decoded[at] | decoded[at + 1] << 8 | decoded[at + 2] << 16 | size_t{decoded[at + 3]} << 24;
        at += 4;
        // A record cut short ends the loop, and the count check below then turns it into an error.
        if (at + length > decoded.size()) {
            break;
        }
        outputs.emplace_back(decoded.begin() + static_cast<std::ptrdiff_t>(at),
                             decoded.begin() + static_cast<std::ptrdiff_t>(at + length));
        at += length;
    }
    if (outputs.size() != streams.size()) {
        throw std::runtime_error("heatshrink-ts: truncated output");
    }
    return outputs;
}

} // namespace vantrel::test
