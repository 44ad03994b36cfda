// WinMessageBox without a window system: each box becomes one line of text on standard error, in
// the user's character set, or goes to the sink that a test installed.
#include "pmtext.h"
#include "cpconv.h"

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

std::string pmtextToLocale(PCSZ text, bool hostText) {
    if (!text) return std::string();
    const std::u32string chars =
        hostText ? cp::fromHostText(text) : cp::toUnicode(cp::CodePage::cp850, text);
    const std::string charset = localeCharset();
    if (charset == "UTF-8") return cp::encodeUtf8(chars);
    // Character by character, so that each one the set lacks is spelt by the one rule for such
    // characters, whatever the C library's transliteration of the moment would make of it.
    iconv_t cd = iconv_open(charset.c_str(), "UTF-8");
    std::string out;
    for (const char32_t c : chars) {
        if (c < 0x80 || cd == iconv_t(-1)) {
            out += cp::asciiFallback(c);
            continue;
        }
        std::string utf8 = cp::encodeUtf8(std::u32string(1, c));
        char *in = utf8.data();
        size_t inLeft = utf8.size();
        char buf[16];
        char *o = buf;
        size_t oLeft = sizeof buf;
        if (iconv(cd, &in, &inLeft, &o, &oLeft) != size_t(-1) &&
            iconv(cd, nullptr, nullptr, &o, &oLeft) != size_t(-1))
            out.append(buf, size_t(o - buf));
        else
            out += cp::asciiFallback(c);
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
    if (cd != iconv_t(-1)) iconv_close(cd);
    return out;
}

ULONG pmtextMessageBox(HWND owner, PCSZ text, PCSZ caption, bool hostText) {
    if (sink) {
        const auto cp850 = [hostText](PCSZ s) {
            s = s ? s : "";
            return hostText ? cp::fromUnicode(cp::CodePage::cp850, cp::fromHostText(s))
                            : std::string(s);
        };
        sink(owner, cp850(text).c_str(), cp850(caption).c_str(), sinkContext);
        return MBID_OK;
    }
    std::string line = pmtextToLocale(text, hostText) + '\n';
    std::fputs(line.c_str(), stderr);
    return MBID_OK;
}
