/*
 * Pulls numbers of varying width out of packed bytes, moving a byte and bit cursor forward with
 * each read. Init only borrows the buffer, which must outlive the reads.
 */
#include "lib/toolbox/bit_queue/bit_queue.h"

#include "lib/runtime/check/check.h"

void bit_queue_init(BitQ* queue, const uint8_t* buffer, size_t size_bits) {
    mavo_check(queue);
    mavo_check(buffer);
    queue->buffer = buffer;
    queue->size_bits = size_bits;
    queue->size_bytes = (size_bits + 7) / 8;
    queue->byte_pos = 0;
    queue->bit_pos = 0;
    queue->bit_pos_total = 0;
}

size_t bit_queue_read(BitQ* queue, size_t width) {
    mavo_check(queue);
    mavo_check(width >= 1 && width <= 32);
    // The total never passes size_bits, so this subtraction cannot wrap.
    mavo_check(width <= queue->size_bits - queue->bit_pos_total);
    size_t value = 0;
    while (width > 0) {
        // As many bits as this byte still holds, at most what is left to read.
        size_t take = 8u - queue->bit_pos;
        if (take > width) {
            take = width;
        }
        uint8_t byte = queue->buffer[queue->byte_pos];
        // Shifts the wanted bits to the bottom and masks the rest. Reading 7 bits from bit 3 of
        // 0xB5, 0xC0 takes 5 bits (21), then 2 (3), giving 21 * 4 + 3 = 87.
        uint8_t bits = (uint8_t)((byte >> (8u - queue->bit_pos - take)) & ((1u << take) - 1u));
        value = (value << take) | bits;
        width -= take;
        queue->bit_pos_total += take;
        queue->bit_pos = (uint8_t)(queue->bit_pos + take);
        if (queue->bit_pos == 8) {
            queue->bit_pos = 0;
            queue->byte_pos++;
        }
    }
    return value;
}

bool bit_queue_end(BitQ* queue) {
    mavo_check(queue);
    return queue->bit_pos_total >= queue->size_bits;
}
