// vantrel-pack: builds update packages.
#include "tools/vantrel_pack/command_line.h"
#include "tools/vantrel_pack/package_builder.h"
#include "tools/vantrel_pack/package_check.h"
#include "tools/vantrel_pack/package_listing.h"

#include <charconv>
#include <cstdlib>
#include <ctime>
#include <iostream>
#include <string_view>

namespace {

// SOURCE_DATE_EPOCH makes the archive reproducible; otherwise the package is dated now.
int64_t package_timestamp() {
    if (const char* epoch = std::getenv("SOURCE_DATE_EPOCH")) {
        std::string_view text(epoch);
        int64_t value = 0;
        auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
        // The whole text must be a number of at least 0: "", "12x", "-5" and a value too large for
        // int64_t lead to the warning and the current time.
        if (ec == std::errc() && end == text.data() + text.size() && value >= 0) {
            return value;
        }
        std::cerr << "vantrel-pack: warning: SOURCE_DATE_EPOCH '" << text << "' is not a time, using now\n";
    }
    return static_cast<int64_t>(std::time(nullptr));
}

// The result becomes the exit status of the program: 1 with the fault on standard error, or 0.
int verify(const std::filesystem::path& dir) {
    std::optional<vpack::PackageFault> fault = vpack::check_package(dir, VANTREL_DEFAULT_TARGET);
    if (fault) {
        std::cerr << "vantrel-pack: " << dir.string() << ": " << fault->error << ": " << fault->reason
                  << "\n";
        return 1;
    }
    std::cout << dir.string() << ": the updater takes this package\n";
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    // argv[0], the program's name, is left out.
    vpack::ParsedPack parsed =
        vpack::parse_pack_command(std::vector<std::string>(argv + 1, argv + argc), VANTREL_DEFAULT_TARGET);
    // Only a message is left to print: help or version text that was asked for goes to standard
    // output, usage errors to standard error.
    if (!parsed.options && !parsed.query) {
        (parsed.exit_code == 0 ? std::cout : std::cerr) << parsed.message;
        return parsed.exit_code;
    }
    try {
        if (parsed.query && parsed.query->kind == vpack::PackageQuery::Kind::List) {
            vpack::list_package(parsed.query->dir, std::cout);
        } else if (parsed.query) {
            return verify(parsed.query->dir);
        } else {
            // options is set here, since the test above let through only a query or options.
            vpack::build_package(*parsed.options, package_timestamp(), std::cout, std::cerr);
        }
        return 0;
    } catch (const std::exception& e) { // PackError, and host file errors (std::filesystem)
        // Brings out what was already printed, so the error text follows it when both streams go
        // to one place.
        std::cout.flush();
        std::cerr << "vantrel-pack: " << e.what() << "\n";
        return 1;
    }
}
