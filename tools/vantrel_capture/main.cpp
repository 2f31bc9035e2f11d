// vantrel-capture: prints a serial capture written by vantrel-sim --capture-uart as a timeline.
#include <fstream>
#include <iostream>
#include <string>

#include "sim/serial_capture/capture_timeline.h"
#include "tools/tool_version/tool_version.h"

namespace {

// 1 is for a file that cannot be opened or parsed; 64, the EX_USAGE of sysexits.h, is for a wrong
// command line.
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 64;

constexpr const char* kHelp =
    "usage: vantrel-capture FILE\n"
    "Prints a capture of vantrel-sim --capture-uart as a timeline: one line per stretch of text a side\n"
    "sent and one per Kermit packet (type, sequence, data length, block check), each with the virtual time\n"
    "its first word started, tx (sent by the board) or rx, and the sender's rate.\n"
    "\n"
    "  -h, --help   this text\n"
    "  --version    the version and git commit of this build\n"
    "\n"
    "exit status: 0 printed, 1 the file cannot be read or is not a capture, 64 usage error\n";

// Returns the exit status, so main can report a problem and leave in one return statement.
int usage(const std::string& problem) {
    std::cerr << "vantrel-capture: " << problem << "\nTry 'vantrel-capture --help'.\n";
    return kExitUsage;
}

} // namespace

int main(int argc, char** argv) {
    std::string file;
    // Arguments are taken in order, so --help after an unknown option is not reached and the usage
    // error wins.
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "-h" || arg == "--help") {
            std::cout << kHelp;
            return 0;
        }
        if (arg == "--version") {
            std::cout << vtool::version_line("vantrel-capture");
            return 0;
        }
        // There is no "--" here, so a file whose name starts with a dash has to be given as
        // "./-name".
        if (arg.starts_with("-"))
            return usage("unknown option '" + arg + "'");
        if (!file.empty())
            return usage("takes one FILE");
        file = arg;
    }
    if (file.empty())
        return usage("needs a capture FILE");
    // Binary mode keeps newline translation on some platforms from changing bytes of the capture.
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        std::cerr << "vantrel-capture: " << file << ": cannot read the file\n";
        return kExitFailed;
    }
    vsim::CaptureParse parsed = vsim::read_capture(in);
    // parsed.error is printed only in this case, when no capture came out.
    if (!parsed.capture) {
        std::cerr << "vantrel-capture: " << file << ": " << parsed.error << "\n";
        return kExitFailed;
    }
    std::cout << vsim::capture_timeline(*parsed.capture);
    return 0;
}
