// vantrel-reference-package DIR: writes the update benchmark's reference package into DIR/package (its inputs
// beside it), for runs of the simulator or the sweep on the same package.
#include "bench/reference_package.h"
#include "lib/runtime/version/version.h"

#include <exception>
#include <iostream>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: vantrel-reference-package DIR\n";
        return 64;
    }
    try {
        std::filesystem::path package =
            vbench::make_reference_package(argv[1], SCREEN_RESOURCES, version_get()->target);
        std::cout << package.string() << "\n";
    } catch (const std::exception& e) {
        std::cerr << "vantrel-reference-package: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
