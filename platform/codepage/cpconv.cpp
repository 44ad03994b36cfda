// The installer's two code pages as Unicode, from fixed tables, so that umlauts come out right
// also where the C library has no converters installed (a bare root directory).
#include "cpconv.h"

#include <array>

namespace cp {
namespace {

// Indexed by the byte minus 0x80, so the order of the entries is the mapping itself: byte 0x81 is
// entry 1, U+00FC. An entry added or dropped in the middle would shift every character after it.
constexpr char32_t cp437High[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF,
    0x00EE, 0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA,
    0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557,
    0x255D, 0x255C, 0x255B, 0x2510, 0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559,
    0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4,
    0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

// Same layout as the table above, but many entries differ: byte 0x9B (entry 27) is U+00F8 here and
// U+00A2 there, so text must be converted back with the page it was read with.
constexpr char32_t cp850High[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF,
    0x00EE, 0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00F8, 0x00A3, 0x00D8, 0x00D7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA,
    0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x00AE, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x00C1, 0x00C2, 0x00C0, 0x00A9, 0x2563, 0x2551, 0x2557,
    0x255D, 0x00A2, 0x00A5, 0x2510, 0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x00E3, 0x00C3,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x00A4, 0x00F0, 0x00D0, 0x00CA, 0x00CB,
    0x00C8, 0x0131, 0x00CD, 0x00CE, 0x00CF, 0x2518, 0x250C, 0x2588, 0x2584, 0x00A6, 0x00CC, 0x2580,
    0x00D3, 0x00DF, 0x00D4, 0x00D2, 0x00F5, 0x00D5, 0x00B5, 0x00FE, 0x00DE, 0x00DA, 0x00DB, 0x00D9,
    0x00FD, 0x00DD, 0x00AF, 0x00B4, 0x00AD, 0x00B1, 0x2017, 0x00BE, 0x00B6, 0x00A7, 0x00F7, 0x00B8,
    0x00B0, 0x00A8, 0x00B7, 0x00B9, 0x00B3, 0x00B2, 0x25A0, 0x00A0,
};

const char32_t *highHalf(CodePage page) {
    return page == CodePage::cp437 ? cp437High : cp850High;
}

} // namespace

// The result points into static storage: it stays valid for the life of the process and must not
// be freed. It can be two letters long, so replacing a character may widen the text.
const char *asciiFallback(char32_t c) {
    // Latin-1 letters from U+00C0 to U+00FF, each with its ASCII spelling.
    static constexpr const char *latin1Letters[64] = {
        "A", "A", "A", "A", "Ae", "A", "Ae", "C", "E", "E", "E", "E", "I",  "I", "I",  "I",
        "D", "N", "O", "O", "O",  "O", "Oe", "x", "O", "U", "U", "U", "Ue", "Y", "Th", "ss",
        "a", "a", "a", "a", "ae", "a", "ae", "c", "e", "e", "e", "e", "i",  "i", "i",  "i",
        "d", "n", "o", "o", "o",  "o", "oe", "/", "o", "u", "u", "u", "ue", "y", "th", "y",
    };
    // One zero-terminated string per ASCII character, built at compile time, so that a plain
    // character can be returned as a pointer too. Entry 0 is the empty string.
    static constexpr auto ascii = [] {
        std::array<std::array<char, 2>, 128> table{};
        for (size_t i = 0; i < table.size(); ++i)
            table[i] = {char(i), '\0'};
        return table;
    }();
    if (c < 0x80) return ascii[c].data();
    // U+00FC gives index 0x3C, which is 60, "ue". U+0080 to U+00BF lie below this range and end as
    // "?".
    if (c >= 0xC0 && c <= 0xFF) return latin1Letters[c - 0xC0];
    return "?";
}

std::u32string toUnicode(CodePage page, const char *bytes) {
    std::u32string out;
    if (!bytes) return out;
    // Read as unsigned, since a negative plain char would pass the ASCII test; this way the index
    // stays within 0 to 127.
    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(bytes); *p; ++p)
        out += *p < 0x80 ? char32_t(*p) : highHalf(page)[*p - 0x80];
    return out;
}

std::string fromUnicode(CodePage page, const std::u32string &text) {
    std::string out;
    for (const char32_t c : text) {
        char byte = '?';
        if (c < 0x80) {
            byte = char(c);
        } else {
            // A search backwards through the decoding table, so both directions cannot disagree:
            // U+00FC is found at 1 and gives byte 0x81. Without a match the '?' stays.
            for (int i = 0; i < 128; ++i)
                if (highHalf(page)[i] == c) {
                    byte = char(0x80 + i);
                    break;
                }
        }
        out += byte;
    }
    return out;
}

namespace {

void putUtf8(std::string &out, char32_t c) {
    // Replaced before the length is chosen, so a bad value is written as the three bytes of
    // U+FFFD.
    if (c >= 0xD800 && (c <= 0xDFFF || c > 0x10FFFF)) c = 0xFFFD;
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        // U+00FC becomes 0xC3 0xBC: the upper bits go into the lead byte, the low six into the
        // second.
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xF0 | (c >> 18));
        out += char(0x80 | ((c >> 12) & 0x3F));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
}

} // namespace

std::string toUtf8(CodePage page, const char *bytes) {
    return encodeUtf8(toUnicode(page, bytes));
}

bool decodeUtf8(std::string_view bytes, std::u32string &text) {
    text.clear();
    const auto *p = reinterpret_cast<const unsigned char *>(bytes.data());
    const auto *end = p + bytes.size();
    while (p < end) {
        const unsigned char c = *p;
        if (c < 0x80) {
            text += char32_t(c);
            ++p;
            continue;
        }
        const int length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 0;
        // The length is tested before any following byte is read, so a sequence cut off at the end
        // is refused, as is a stray continuation byte (length 0).
        if (length == 0 || c > 0xF4 || end - p < length) return false;
        // Keeps the lead byte's payload: mask 0x1F for two bytes, 0x0F for three, 0x07 for four.
        char32_t code = c & (0x7F >> length);
        for (int i = 1; i < length; ++i) {
            if ((p[i] & 0xC0) != 0x80) return false;
            code = code << 6 | (p[i] & 0x3F);
        }
        // The smallest code that needs each length, indexed by length. 0xC0 0x80 decodes to 0,
        // below 0x80, and is refused as overlong.
        constexpr char32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
        if (code < least[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            return false;
        text += code;
        p += length;
    }
    return true;
}

std::string encodeUtf8(const std::u32string &text) {
    std::string out;
    for (const char32_t c : text)
        putUtf8(out, c);
    return out;
}

std::u32string fromHostText(const char *bytes) {
    std::u32string text;
    if (!bytes) return text;
    // A lone 0x81 fails here and is read as U+00FC below. Bytes that happen to form valid UTF-8
    // are taken as UTF-8, whatever was meant.
    if (decodeUtf8(bytes, text)) return text;
    return toUnicode(CodePage::cp850, bytes);
}

std::string toHostText(const std::u32string &text, size_t capacity) {
    std::string out;
    for (const char32_t c : text) {
        const size_t before = out.size();
        putUtf8(out, c);
        // Undoes the whole character and stops, so the result is a prefix of the text: with
        // capacity 4, three two-byte characters give two. The capacity does not include a
        // terminating zero.
        if (out.size() > capacity) {
            out.resize(before);
            break;
        }
    }
    return out;
}

} // namespace cp
