/*
 * Computes MD5 digests incrementally and turns them into hex text. update() gathers input in a
 * 64-byte buffer and hands each full buffer to block(), which mixes it into the four state words.
 * finish() sends the padding and the length through update() too, then reads the digest out of the
 * state. Nothing resets the state, so each message needs its own object.
 */
#include "tools/vantrel_pack/md5.h"

#include <bit>
#include <cmath>
#include <cstring>

namespace vpack {
namespace {

constexpr uint32_t SHIFTS[64] = {
    7,  12, 17, 22, 7,  12, 17, 22, 7,  12, 17, 22, 7,  12, 17, 22, 5,  9,  14, 20, 5,  9,
    14, 20, 5,  9,  14, 20, 5,  9,  14, 20, 4,  11, 16, 23, 4,  11, 16, 23, 4,  11, 16, 23,
    4,  11, 16, 23, 6,  10, 15, 21, 6,  10, 15, 21, 6,  10, 15, 21, 6,  10, 15, 21,
};

// K[i] = floor(2^32 * |sin(i + 1)|).
const std::array<uint32_t, 64>& sine_table() {
    // Built on the first call and shared by all later ones. The sine's magnitude stays below 1, so
    // the product stays below 2^32 and the cast cannot overflow.
    static const std::array<uint32_t, 64> table = [] {
        std::array<uint32_t, 64> t{};
        for (size_t i = 0; i < t.size(); ++i) {
            t[i] = static_cast<uint32_t>(std::floor(std::fabs(std::sin(double(i + 1))) * 4294967296.0));
        }
        return t;
    }();
    return table;
}

uint32_t load_le32(const uint8_t* p) {
    // Each byte is widened before its shift; as a plain int, p[3] << 24 could reach the sign bit.
    // Assembling by shifts gives the same word on any host byte order and alignment.
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

} // namespace

Md5::Md5() : state_{0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476} {}

void Md5::block(const uint8_t* data) {
    uint32_t m[16];
    for (int i = 0; i < 16; ++i) {
        m[i] = load_le32(data + 4 * i);
    }
    const std::array<uint32_t, 64>& k = sine_table();
    uint32_t a = state_[0], b = state_[1], c = state_[2], d = state_[3];
    for (uint32_t i = 0; i < 64; ++i) {
        uint32_t f;
        uint32_t g;
        if (i < 16) {
            f = (b & c) | (~b & d);
            g = i;
        } else if (i < 32) {
            f = (d & b) | (~d & c);
            // 5, 3 and 7 share no factor with 16, so each round of 16 steps uses every message
            // word once. Here i = 16 takes word 1 and i = 17 takes word 6.
            g = (5 * i + 1) % 16;
        } else if (i < 48) {
            f = b ^ c ^ d;
            g = (3 * i + 5) % 16;
        } else {
            f = c ^ (b | ~d);
            g = (7 * i) % 16;
        }
        uint32_t rotated = std::rotl(a + f + k[i] + m[g], static_cast<int>(SHIFTS[i]));
        a = d;
        d = c;
        c = b;
        b = b + rotated;
    }
    state_[0] += a;
    state_[1] += b;
    state_[2] += c;
    state_[3] += d;
}

void Md5::update(std::span<const uint8_t> bytes) {
    total_bytes_ += bytes.size();
    while (!bytes.empty()) {
        // pending_size_ is below 64 here, so each pass takes at least one byte. With 10 bytes
        // pending, a 100-byte input gives 54 to complete the block, and the other 46 stay pending.
        size_t take = std::min(bytes.size(), pending_.size() - pending_size_);
        std::memcpy(pending_.data() + pending_size_, bytes.data(), take);
        pending_size_ += take;
        bytes = bytes.subspan(take);
        if (pending_size_ == pending_.size()) {
            block(pending_.data());
            pending_size_ = 0;
        }
    }
}

std::array<uint8_t, 16> Md5::finish() {
    // Taken before the padding, because update() adds the padding bytes to total_bytes_ as well.
    uint64_t bit_count = total_bytes_ * 8;
    // A one bit, zeros up to 56 bytes into a block, then the message length in bits.
    static constexpr uint8_t kOne[1] = {0x80};
    static constexpr uint8_t kZeros[64] = {};
    update(kOne);
    // Leaves exactly 8 bytes for the length. A 3-byte message has 4 bytes pending after the one
    // bit and gets 52 zeros; a 60-byte message has 61 pending and gets 59, of which 3 close this
    // block and 56 open the next.
    update(std::span(kZeros, (pending_size_ <= 56 ? 56 : 120) - pending_size_));
    uint8_t length[8];
    for (int i = 0; i < 8; ++i) {
        length[i] = static_cast<uint8_t>(bit_count >> (8 * i));
    }
    update(length);
    std::array<uint8_t, 16> digest{};
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            digest[4 * i + j] = static_cast<uint8_t>(state_[i] >> (8 * j));
        }
    }
    return digest;
}

std::string md5_hex(const std::array<uint8_t, 16>& digest) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string hex;
    for (uint8_t byte : digest) {
        hex += kDigits[byte >> 4];
        hex += kDigits[byte & 0xF];
    }
    return hex;
}

} // namespace vpack
