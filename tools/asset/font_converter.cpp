/*
 * Makes a binary font by running lv_font_conv as a child process and waiting for it. convert_font
 * puts the converter's path before the words of font_converter_arguments and passes them straight
 * to execv; with no shell between, spaces in paths need no quoting.
 */
#include "tools/asset/font_converter.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "tools/asset/asset_error.h"

namespace vasset {

std::filesystem::path font_converter_path(const std::optional<std::filesystem::path>& given) {
    if (given)
        return *given;
    // A variable that is set but empty counts as not set.
    if (const char* env = std::getenv("VANTREL_LV_FONT_CONV"); env && *env)
        return env;
    return std::filesystem::path(VANTREL_SOURCE_DIR) / "build/peers/node_modules/.bin/lv_font_conv";
}

std::vector<std::string> font_converter_arguments(const FontConversion& c) {
    std::vector<std::string> args = {"--font", c.in.string(),         "--size",   std::to_string(c.size),
                                     "--bpp",  std::to_string(c.bpp), "--format", "bin",
                                     "-o",     c.out.string()};
    for (const std::string& range : c.ranges) {
        args.push_back("-r");
        args.push_back(range);
    }
    args.push_back("--no-compress");
    return args;
}

void convert_font(const std::filesystem::path& converter, const FontConversion& conversion) {
    if (!std::filesystem::exists(converter))
        throw AssetError(converter.string() +
                         ": lv_font_conv is not there (scripts/setup.sh installs it; --lv-font-conv or "
                         "VANTREL_LV_FONT_CONV name another)");
    std::vector<std::string> words = font_converter_arguments(conversion);
    words.insert(words.begin(), converter.string());
    std::vector<char*> argv;
    // argv points into the strings of words, so words must stay alive and unchanged until execv.
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid < 0)
        throw AssetError(std::string("cannot start lv_font_conv: ") + std::strerror(errno));
    if (pid == 0) {
        // execv returns only on failure. _exit then ends the child without running the parent's
        // exit handlers or flushing its copied output buffers, and the parent sees status 127.
        execv(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    // A signal can interrupt the wait, which is then simply repeated.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A child ended by a signal has no exit code and is reported as -1.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw AssetError(conversion.in.string() + ": lv_font_conv failed (status " +
                         std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : -1) + ")");
}

} // namespace vasset
