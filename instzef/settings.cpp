// The installer's settings in the user profile, under the product's name ("Zefrin/2"): "Path"
// (profile string), "Version" (profile string "1", its presence marks an earlier installation),
// "LangID" and "NewInstalled" (4-byte little-endian integers; the second is never read here).
#include "frontend.h"
#include "pmshl.h"
#include "record.h"

#include <cstring>

namespace {

void putLong(unsigned char (&bytes)[4], LONG value) {
    for (int i = 0; i < 4; ++i)
        bytes[i] = static_cast<unsigned char>(ULONG(value) >> (8 * i));
}

LONG getLong(const unsigned char (&bytes)[4]) {
    ULONG value = 0;
    for (int i = 0; i < 4; ++i)
        value |= ULONG(bytes[i]) << (8 * i);
    return LONG(value);
}

} // namespace

int readProfileData() {
    const std::string app = programTitle();
    destPath[0] = '\0';
    langId = 0;

    char version[5];
    ULONG size = sizeof version;
    if (!PrfQueryProfileData(HINI_USERPROFILE, app.c_str(), "Version", version, &size) || size == 0)
        return 0;

    size = sizeof destPath;
    if (!PrfQueryProfileData(HINI_USERPROFILE, app.c_str(), "Path", destPath, &size)) {
        destPath[0] = '\0';
        return 0;
    }
    // A value written by other means may lack its terminator. Up to 255 bytes it is whole and
    // is taken as it is; from 256 bytes on it may have been cut short, and a path cut short would
    // name another directory, so it counts as no stored path.
    if (!std::memchr(destPath, '\0', size)) {
        if (size >= sizeof destPath) {
            destPath[0] = '\0';
            return 0;
        }
        destPath[size] = '\0';
    }

    unsigned char language[4] = {};
    size = sizeof language;
    if (PrfQueryProfileData(HINI_USERPROFILE, app.c_str(), "LangID", language, &size))
        langId = getLong(language);
    return 1;
}

void writeProfileData() {
    const std::string app = programTitle();
    unsigned char language[4], fresh[4];
    putLong(language, langId);
    putLong(fresh, 1);
    PrfWriteProfileString(HINI_USERPROFILE, app.c_str(), "Path", destPath);
    PrfWriteProfileString(HINI_USERPROFILE, app.c_str(), "Version", "1");
    PrfWriteProfileData(HINI_USERPROFILE, app.c_str(), "LangID", language, sizeof language);
    PrfWriteProfileData(HINI_USERPROFILE, app.c_str(), "NewInstalled", fresh, sizeof fresh);
}
