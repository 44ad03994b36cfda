// The record of an installation: its text, its checks, and the measure of a file against it.
#include "manifest.h"

#include "crc.h"
#include "doscalls.h"

#include <cstdio>
#include <cstring>
#include <sstream>

namespace {

constexpr char header[] = "zefrin2-installed 1";

struct PlaceName {
    DesktopPlace place;
    const char *word;
};
constexpr PlaceName placeNames[] = {
    {DesktopPlace::startup, "startup"},
    {DesktopPlace::menu, "menu"},
    {DesktopPlace::icons, "icons"},
};

std::string escape(const std::string &bytes) {
    std::string out;
    for (const unsigned char c : bytes) {
        if (c < 0x21 || c == '%' || c == 0x7F) {
            char hex[4];
            std::snprintf(hex, sizeof hex, "%%%02X", c);
            out += hex;
        } else {
            out += char(c);
        }
    }
    return out;
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

bool unescape(const std::string &text, std::string *bytes) {
    bytes->clear();
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            *bytes += text[i];
            continue;
        }
        if (i + 2 >= text.size() || hexDigit(text[i + 1]) < 0 || hexDigit(text[i + 2]) < 0)
            return false;
        *bytes += char(hexDigit(text[i + 1]) * 16 + hexDigit(text[i + 2]));
        i += 2;
    }
    return !bytes->empty();
}

std::vector<std::string> fieldsOf(const std::string &line) {
    std::vector<std::string> fields;
    std::istringstream in(line);
    for (std::string f; in >> f;)
        fields.push_back(f);
    // Exactly one blank between fields and none around them: anything else is no record of ours.
    std::string joined;
    for (const std::string &f : fields)
        joined += (joined.empty() ? "" : " ") + f;
    if (joined != line) fields.clear();
    return fields;
}

bool parseSize(const std::string &text, uint64_t *size) {
    if (text.empty() || text.size() > 19 || (text.size() > 1 && text[0] == '0')) return false;
    uint64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + uint64_t(c - '0');
    }
    *size = value;
    return true;
}

bool parseCrc(const std::string &text, uint32_t *crc) {
    if (text.size() != 8) return false;
    uint32_t value = 0;
    for (const char c : text) {
        const int d = hexDigit(c);
        if (d < 0 || (c >= 'a' && c <= 'f')) return false;
        value = value << 4 | uint32_t(d);
    }
    *crc = value;
    return true;
}

std::string crcText(uint32_t crc) {
    char text[9];
    std::snprintf(text, sizeof text, "%08X", unsigned(crc));
    return text;
}

bool parseFile(const std::string &size, const std::string &crc, const std::string &name,
               RecordedFile *file) {
    return parseSize(size, &file->size) && parseCrc(crc, &file->crc) && unescape(name, &file->name);
}

void takeBytes(const void *data, ULONG length, void *context) {
    auto *m = static_cast<Measured *>(context);
    m->size += length;
    m->crc = arj::crc32_update(m->crc, static_cast<const uint8_t *>(data), length);
}

void collect(const void *data, ULONG length, void *context) {
    static_cast<std::string *>(context)->append(static_cast<const char *>(data), length);
}

} // namespace

bool isRecordableName(const std::string &name) {
    return !name.empty() && name != "." && name != ".." &&
           name.find_first_of(std::string("/\\*?\0", 5)) == std::string::npos;
}

std::string formatManifest(const Manifest &m) {
    std::string text = std::string(header) + "\n";
    if (!m.package.empty()) text += "package " + escape(m.package) + "\n";
    if (!m.date.empty()) text += "date " + escape(m.date) + "\n";
    if (!m.profileApplication.empty()) text += "profile " + escape(m.profileApplication) + "\n";
    for (const RecordedFile &f : m.files)
        text +=
            "file " + std::to_string(f.size) + " " + crcText(f.crc) + " " + escape(f.name) + "\n";
    for (const RecordedDesktopFile &d : m.desktopFiles) {
        for (const PlaceName &p : placeNames)
            if (p.place == d.place)
                text += std::string("desktop ") + p.word + " " + std::to_string(d.file.size) + " " +
                        crcText(d.file.crc) + " " + escape(d.file.name) + "\n";
    }
    return text;
}

bool parseManifest(const std::string &text, Manifest *manifest) {
    Manifest m;
    std::istringstream in(text);
    std::string line;
    if (!std::getline(in, line) || line != header) return false;
    while (std::getline(in, line)) {
        const std::vector<std::string> f = fieldsOf(line);
        if (f.empty()) return false;
        const std::string &kind = f[0];
        if (f.size() == 2 && (kind == "package" || kind == "date" || kind == "profile")) {
            std::string value;
            if (!unescape(f[1], &value)) return false;
            (kind == "package" ? m.package
             : kind == "date"  ? m.date
                               : m.profileApplication) = value;
        } else if (kind == "file" && f.size() == 4) {
            RecordedFile file;
            if (!parseFile(f[1], f[2], f[3], &file) || !isRecordableName(file.name)) return false;
            m.files.push_back(file);
        } else if (kind == "desktop" && f.size() == 5) {
            RecordedDesktopFile d{DesktopPlace::menu, {}};
            bool known = false;
            for (const PlaceName &p : placeNames)
                if (f[1] == p.word) d.place = p.place, known = true;
            if (!known || !parseFile(f[2], f[3], f[4], &d.file) ||
                desktopFilePath({d.place, d.file.name}).empty())
                return false;
            m.desktopFiles.push_back(d);
        } else {
            return false;
        }
    }
    // A record cut short before its last line end may have lost records: it is damaged.
    if (!text.empty() && text.back() != '\n') return false;
    *manifest = std::move(m);
    return true;
}

APIRET measureFile(PCSZ path, Measured *measured) {
    Measured m;
    m.crc = 0xFFFFFFFF;
    if (APIRET rc = dosReadEntry(path, takeBytes, &m, &m.id)) return rc;
    m.crc = ~m.crc;
    *measured = m;
    return NO_ERROR;
}

bool isAsRecorded(PCSZ path, const RecordedFile &recorded, Measured *measured) {
    return measureFile(path, measured) == NO_ERROR && measured->size == recorded.size &&
           measured->crc == recorded.crc;
}

APIRET readManifest(Manifest *manifest) {
    std::string text;
    DOSENTRYID id{};
    if (APIRET rc = dosReadEntry(manifestName, collect, &text, &id)) return rc;
    return parseManifest(text, manifest) ? NO_ERROR : ERROR_INVALID_DATA;
}

APIRET writeManifest(const Manifest &manifest) {
    FILE *out = dosCreateReplacementStream(manifestName, "wb");
    if (!out) return ERROR_ACCESS_DENIED;
    const std::string text = formatManifest(manifest);
    if (std::fwrite(text.data(), 1, text.size(), out) != text.size()) {
        dosDiscardStream(out);
        return ERROR_WRITE_FAULT;
    }
    return dosCloseStream(out) == 0 ? NO_ERROR : ERROR_WRITE_FAULT;
}
