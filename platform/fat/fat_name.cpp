// Names: path segments, case folding, short-name generation and the checksums tied to names.
#include "platform/fat/fat_internal.h"

#include <cstring>

// 0xF7 is the division sign, not a letter, and 0xFF maps outside Latin-1. The result therefore
// fits a byte only if the input was checked first, as the callers that build short names and FAT
// labels do.
uint16_t fat_upcase(uint16_t c) {
    // Latin-1 as the standard exFAT up-case table maps it; other characters keep their case.
    if ((c >= 'a' && c <= 'z') || (c >= 0xE0 && c <= 0xFE && c != 0xF7)) {
        return static_cast<uint16_t>(c - 0x20);
    }
    if (c == 0xFF) {
        return 0x178;
    }
    return c;
}

namespace {

bool is_separator(char c) {
    return c == '/' || c == '\\';
}

bool is_invalid_long(uint8_t c) {
    return c < 0x20 || strchr("\"*:<>?|", c) != nullptr;
}

// The range test comes first so that strchr is given ASCII only.
bool is_invalid_short(uint16_t c) {
    return c >= 0x80 || (c < 0x80 && strchr("+,;=[]", c) != nullptr);
}

} // namespace

// Takes one segment into fs->name, moves *path to the next and tells whether it was the last:
// "/logs//a.txt" yields "logs", leaves "a.txt" and sets *last to false. On an error *path and
// *last are unchanged, but fs->name may already be overwritten.
FRESULT fat_name_parse(FatVolume* fs, const char** path, bool* last) {
    const char* p = *path;
    while (is_separator(*p)) {
        p++;
    }
    uint32_t n = 0;
    for (; *p != '\0' && !is_separator(*p); p++) {
        uint8_t c = static_cast<uint8_t>(*p);
        // The length is checked before trimming, so trailing dots and spaces count towards the
        // limit.
        if (is_invalid_long(c) || n >= FAT_NAME_MAX) {
            return FR_INVALID_NAME;
        }
        fs->name[n++] = c;
    }
    // Trailing dots and spaces are not part of a name ("." and ".." become empty: refused).
    while (n > 0 && (fs->name[n - 1] == '.' || fs->name[n - 1] == ' ')) {
        n--;
    }
    if (n == 0) {
        return FR_INVALID_NAME;
    }
    fs->name[n] = 0;
    // Skipping these here makes "dir/" end with *last true.
    while (is_separator(*p)) {
        p++;
    }
    *path = p;
    *last = (*p == '\0');
    return FR_OK;
}

// The terminator folds to itself, so names of different length differ where the shorter one ends
// and neither is read past its end.
bool fat_name_equal(const uint16_t* a, const uint16_t* b) {
    for (;; a++, b++) {
        if (fat_upcase(*a) != fat_upcase(*b)) {
            return false;
        }
        if (*a == 0) {
            return true;
        }
    }
}

uint32_t fat_name_length(const uint16_t* s) {
    uint32_t n = 0;
    while (s[n] != 0) {
        n++;
    }
    return n;
}

// Cuts the name to fit. out_len must be at least 1, since the terminator is written in any case.
void fat_name_to_latin1(const uint16_t* s, char* out, uint32_t out_len) {
    uint32_t i = 0;
    for (; s[i] != 0 && i + 1 < out_len; i++) {
        out[i] = static_cast<char>(s[i] <= 0xFF ? s[i] : '?');
    }
    out[i] = '\0';
}

// Rotates the sum right by one bit and adds the next byte, so the order of the characters matters.
// Long-name entries store the result to show which short entry they belong to.
uint8_t fat_sfn_checksum(const uint8_t* sfn) {
    uint8_t sum = 0;
    for (uint32_t i = 0; i < 11; i++) {
        sum = static_cast<uint8_t>(((sum & 1) << 7) + (sum >> 1) + sfn[i]);
    }
    return sum;
}

// Turns the padded 11 bytes into a terminated name of at most 8 + 1 + 3 characters, so out needs
// 13 units.
void fat_sfn_to_name(const uint8_t* entry, uint16_t* out, bool lower) {
    uint32_t n = 0;
    uint8_t nt = entry[SFN_NTRES];
    for (uint32_t i = 0; i < 11; i++) {
        uint16_t c = entry[i];
        if (c == ' ') {
            continue;
        }
        if (i == 0 && c == 0x05) {
            c = 0xE5; // stands for a leading 0xE5, which marks deleted entries
        }
        // Reached only if the extension's first byte is not a space, so a name without an
        // extension gets no dot.
        if (i == 8) {
            out[n++] = '.';
        }
        bool lower_part = (i < 8) ? (nt & NT_BODY_LOWER) : (nt & NT_EXT_LOWER);
        if (lower && lower_part && c >= 'A' && c <= 'Z') {
            c = static_cast<uint16_t>(c + 0x20);
        }
        out[n++] = c;
    }
    out[n] = 0;
}

// Fills sfn[0..10] with the padded name and sfn[11] with flags; true means the short name alone is
// enough. "My Notes.text" gives "MYNOTES TEX" and needs both a tail and a long name; "readme.txt"
// loses only its case, so it needs a long name but no tail.
bool fat_sfn_basis(FatVolume* fs) {
    const uint16_t* name = fs->name;
    uint8_t* sfn = fs->sfn;
    memset(sfn, ' ', 11);
    bool lossy = false; // characters dropped or replaced: the short name needs a ~N tail
    bool cased = false; // letters changed case: a long name keeps the original
    uint32_t len = fat_name_length(name);
    uint32_t start = 0;
    while (start < len && (name[start] == '.' || name[start] == ' ')) {
        start++;
        lossy = true;
    }
    // Without a dot this stays at len and every character counts as body. The search stops at
    // start, so ".profile" becomes "PROFILE" and not an extension.
    uint32_t dot = len;
    for (uint32_t i = len; i > start; i--) {
        if (name[i - 1] == '.') {
            dot = i - 1;
            break;
        }
    }
    uint32_t body = 0;
    uint32_t ext = 0;
    for (uint32_t i = start; i < len; i++) {
        uint16_t c = name[i];
        if (i == dot) {
            continue;
        }
        if (c == ' ' || c == '.') {
            lossy = true; // spaces and inner dots have no place in a short name
            continue;
        }
        uint8_t s;
        if (is_invalid_short(c)) {
            s = '_';
            lossy = true;
        } else {
            // The cast loses nothing: is_invalid_short has already diverted everything from 0x80
            // up.
            s = static_cast<uint8_t>(fat_upcase(c));
            cased |= (s != c);
        }
        if (i > dot) {
            if (ext < 3) {
                sfn[8 + ext++] = s;
            } else {
                lossy = true;
            }
        } else if (body < 8) {
            sfn[body++] = s;
        } else {
            lossy = true;
        }
    }
    if (body == 0) {
        sfn[0] = '_';
        lossy = true;
    }
    sfn[11] = static_cast<uint8_t>((lossy ? SFN_NEED_TAIL : 0) | ((lossy || cased) ? SFN_NEED_LFN : 0));
    return !(lossy || cased);
}

// Puts "~n" after the body, cutting the body where needed: "MYNOTES" becomes "MYNOTE~1" for 1 and
// "MYNOT~12" for 12, while "AB" becomes "AB~1". Pass a fresh basis each time, because a second
// call on "AB~1" would give "AB~1~2".
void fat_sfn_add_tail(uint8_t* sfn, uint32_t n) {
    char tail[8];
    uint32_t t = sizeof(tail);
    do {
        tail[--t] = static_cast<char>('0' + n % 10);
        // Stopping at t == 1 leaves room for the '~', so the tail never exceeds the eight body
        // bytes.
        n /= 10;
    } while (n != 0 && t > 1);
    tail[--t] = '~';
    uint32_t tail_len = sizeof(tail) - t;
    uint32_t body = 0;
    while (body < 8 && sfn[body] != ' ') {
        body++;
    }
    uint32_t at = (body + tail_len > 8) ? 8 - tail_len : body;
    memcpy(sfn + at, tail + t, tail_len);
}

// Hashes the folded name, low byte before high byte, so spellings that differ only in case get the
// same value. Equal hashes don't prove equal names; that takes fat_name_equal.
uint16_t fat_exfat_name_hash(const uint16_t* name) {
    uint16_t hash = 0;
    for (; *name != 0; name++) {
        uint16_t c = fat_upcase(*name);
        hash = static_cast<uint16_t>(((hash & 1) ? 0x8000 : 0) + (hash >> 1) + (c & 0xFF));
        hash = static_cast<uint16_t>(((hash & 1) ? 0x8000 : 0) + (hash >> 1) + (c >> 8));
    }
    return hash;
}

uint16_t fat_exfat_set_checksum(const uint8_t* set, uint32_t entries) {
    uint16_t sum = 0;
    for (uint32_t i = 0; i < entries * FAT_ENTRY_SIZE; i++) {
        // The checksum's own two bytes are skipped. i counts from the start of the set, so this
        // applies to the first entry only.
        if (i == XDIR_SUM || i == XDIR_SUM + 1) {
            continue;
        }
        sum = static_cast<uint16_t>(((sum & 1) ? 0x8000 : 0) + (sum >> 1) + set[i]);
    }
    return sum;
}

// One step of a rotate-and-add sum that wraps at 32 bits: a sum of 1 and a byte of 2 give
// 0x80000002. Callers start from 0 and choose which bytes to leave out.
uint32_t fat_exfat_boot_checksum_step(uint32_t sum, uint8_t byte) {
    return ((sum & 1) ? 0x80000000u : 0) + (sum >> 1) + byte;
}
