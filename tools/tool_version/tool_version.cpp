/*
 * Joins the tool's name, version text and git hash into one line.
 */
#include "tools/tool_version/tool_version.h"

namespace vtool {

std::string version_line(const std::string& tool) {
    return tool + " " + VANTREL_VERSION_TEXT + " (git " + VANTREL_GIT_HASH +
           (VANTREL_GIT_DIRTY ? "-dirty" : "") + ")\n";
}

} // namespace vtool
