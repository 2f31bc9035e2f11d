/*
 * Maps a window of 32 word registers onto an array by offset; anything outside that window reads
 * as 0 and ignores writes.
 */
#include "platform/stm32u5/tamp/tamp.h"

namespace vstm32 {

uint32_t Tamp::read(uint32_t offset, unsigned size) {
    if (offset >= kBackupOffset && offset < kBackupOffset + 4 * kBackupCount)
        return backup_[(offset - kBackupOffset) / 4];
    return 0;
}

void Tamp::write(uint32_t offset, uint32_t value, unsigned size) {
    if (offset >= kBackupOffset && offset < kBackupOffset + 4 * kBackupCount)
        backup_[(offset - kBackupOffset) / 4] = value;
}

} // namespace vstm32
