/*
 * Decodes a latched byte into the columns it lights, with blanking overriding the decoder enables.
 */
#include "platform/devices/led_matrix/row_register.h"

namespace vdev {

SelectedColumns RowRegister::selected_columns(uint8_t outputs) {
    SelectedColumns columns;
    if (outputs & kBlank)
        return columns;
    // For 0x51 the address is 1 and decoders 0 and 2 are on: columns 1 and 17.
    unsigned address = ((outputs >> 4) & 1u) | (((outputs >> 3) & 1u) << 1) | (((outputs >> 2) & 1u) << 2);
    const unsigned enables[] = {0, 1, 6};
    for (unsigned decoder = 0; decoder < 3; ++decoder)
        if (outputs & (1u << enables[decoder]))
            columns.columns[columns.count++] = decoder * 8 + address;
    return columns;
}

} // namespace vdev
