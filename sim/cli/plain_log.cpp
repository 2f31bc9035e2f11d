/*
 * Filters one byte per call, holding the escape state between calls, so bytes must arrive in
 * order.
 */
#include "sim/cli/plain_log.h"

namespace vsim {

bool PlainLog::keeps(char byte) {
    if (in_escape_) {
        in_escape_ = !((byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z'));
        return false;
    }
    if (byte == '\x1b') {
        in_escape_ = true;
        return false;
    }
    return byte != '\r';
}

} // namespace vsim
