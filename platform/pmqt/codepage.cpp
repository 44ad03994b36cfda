// Code page conversion through iconv. Both code pages are single-byte, so every byte has a
// character and every character has at most one byte.
#include "codepage.h"

#include <cerrno>
#include <cstring>
#include <iconv.h>
#include <string>

namespace pmqt {

namespace {

const char *iconvName(CodePage cp) {
    return cp == CodePage::cp437 ? "CP437" : "CP850";
}

// Converts all of `in`; an unconvertible input character becomes `replacement` in the output.
std::string convert(const char *to, const char *from, const std::string &in,
                    const char *replacement) {
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1)) return in;
    std::string out;
    char buffer[256];
    char *src = const_cast<char *>(in.data());
    size_t srcLeft = in.size();
    while (srcLeft > 0) {
        char *dst = buffer;
        size_t dstLeft = sizeof buffer;
        const size_t rc = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
        out.append(buffer, dst - buffer);
        if (rc == size_t(-1) && errno != E2BIG) {
            // EILSEQ or EINVAL: skip one input character (a whole UTF-8 sequence).
            size_t skip = 1;
            while (skip < srcLeft && (static_cast<unsigned char>(src[skip]) & 0xC0) == 0x80)
                ++skip;
            src += skip;
            srcLeft -= skip;
            out += replacement;
        }
    }
    iconv_close(cd);
    return out;
}

} // namespace

QString fromCodePage(CodePage cp, const char *bytes) {
    if (!bytes) return {};
    return QString::fromStdString(convert("UTF-8", iconvName(cp), bytes, "\xEF\xBF\xBD"));
}

QByteArray toCodePage(CodePage cp, const QString &text) {
    const std::string out = convert(iconvName(cp), "UTF-8", text.toStdString(), "?");
    return QByteArray(out.data(), qsizetype(out.size()));
}

} // namespace pmqt
