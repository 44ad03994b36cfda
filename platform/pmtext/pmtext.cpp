// WinMessageBox without a window system: each box becomes one line of text on standard error, in
// the user's character set, or goes to the sink that a test installed.
#include "pmtext.h"
#include "cpconv.h"

#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <iconv.h>
#include <langinfo.h>

namespace {

PmTextSink sink = nullptr;
void *sinkContext = nullptr;

// The character set of LC_CTYPE as the environment sets it, without changing the program's
// own locale.
std::string localeCharset() {
    locale_t loc = newlocale(LC_CTYPE_MASK, "", nullptr);
    if (!loc) return "ANSI_X3.4-1968";
    std::string set = nl_langinfo_l(CODESET, loc);
    freelocale(loc);
    return set;
}

} // namespace

void pmtextSetSink(PmTextSink s, void *context) {
    sink = s;
    sinkContext = context;
}

std::string pmtextToLocale(PCSZ text) {
    if (!text) return std::string();
    const std::string utf8 = cp::toUtf8(cp::CodePage::cp850, text);
    const std::string charset = localeCharset();
    if (charset == "UTF-8") return utf8;
    std::string out;
    iconv_t cd = iconv_open((charset + "//TRANSLIT").c_str(), "UTF-8");
    if (cd == iconv_t(-1)) {
        // No converter: the ASCII part is the same in every set, the rest becomes '?'.
        for (const char *p = text; *p; ++p)
            out += (static_cast<unsigned char>(*p) < 0x80) ? *p : '?';
        return out;
    }
    char *in = const_cast<char *>(utf8.data());
    size_t inLeft = utf8.size();
    char buf[256];
    while (inLeft > 0) {
        char *o = buf;
        size_t oLeft = sizeof buf;
        size_t rc = iconv(cd, &in, &inLeft, &o, &oLeft);
        out.append(buf, size_t(o - buf));
        if (rc == size_t(-1) && errno != E2BIG) {
            // A character the target set cannot take even approximately: one '?' for all of
            // its bytes.
            out += '?';
            do {
                ++in;
                --inLeft;
            } while (inLeft > 0 && (static_cast<unsigned char>(*in) & 0xC0) == 0x80);
        }
    }
    char *o = buf;
    size_t oLeft = sizeof buf;
    iconv(cd, nullptr, nullptr, &o, &oLeft);
    out.append(buf, size_t(o - buf));
    iconv_close(cd);
    return out;
}

ULONG pmtextMessageBox(HWND owner, PCSZ text, PCSZ caption) {
    if (sink) {
        sink(owner, text ? text : "", caption ? caption : "", sinkContext);
        return MBID_OK;
    }
    std::string line = pmtextToLocale(text) + '\n';
    std::fputs(line.c_str(), stderr);
    return MBID_OK;
}
