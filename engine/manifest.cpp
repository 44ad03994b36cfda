// The record of an installation: its text, its checks, and the measure of a file against it.
#include "manifest.h"

#include "crc.h"
#include "doscalls.h"
#include "product.h"

#include "dosnames.h"

#include <cstdio>
#include <cstring>
#include <unordered_map>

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
    {DesktopPlace::systemStartup, "system-startup"},
    {DesktopPlace::systemMenu, "system-menu"},
    {DesktopPlace::systemIcons, "system-icons"},
};

// A signer's public key: 64 lower-case hexadecimal digits.
bool isKeyText(std::string_view text) {
    if (text.size() != 2 * 32) return false;
    for (const char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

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

bool unescape(std::string_view text, std::string *bytes) {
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

// The fields of a line: exactly one blank between fields and none around them, and no byte a
// record never writes unescaped; an empty result for anything else.
std::vector<std::string_view> fieldsOf(std::string_view line) {
    std::vector<std::string_view> fields;
    size_t at = 0;
    for (;;) {
        const size_t blank = line.find(' ', at);
        const std::string_view f =
            line.substr(at, blank == std::string_view::npos ? line.npos : blank - at);
        if (f.empty()) return {};
        for (const char c : f)
            if (static_cast<unsigned char>(c) < 0x21) return {};
        fields.push_back(f);
        if (blank == std::string_view::npos) return fields;
        at = blank + 1;
    }
}

bool parseSize(std::string_view text, uint64_t *size) {
    if (text.empty() || text.size() > 19 || (text.size() > 1 && text[0] == '0')) return false;
    uint64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + uint64_t(c - '0');
    }
    *size = value;
    return true;
}

bool parseCrc(std::string_view text, uint32_t *crc) {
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

bool parseFile(std::string_view size, std::string_view crc, std::string_view name,
               RecordedFile *file) {
    return parseSize(size, &file->size) && parseCrc(crc, &file->crc) && unescape(name, &file->name);
}

// The record's bytes, up to its largest size.
BOOL collect(const void *data, ULONG length, void *context) {
    auto *text = static_cast<std::string *>(context);
    if (text->size() + length > manifestMax) return FALSE;
    text->append(static_cast<const char *>(data), length);
    return TRUE;
}

// One entry per name, the later line's, in the place of the first.
template <class Entry, class Key>
void addOnce(std::vector<Entry> *entries, std::unordered_map<Key, size_t> *index, Key key,
             Entry entry) {
    const auto [it, fresh] = index->emplace(std::move(key), entries->size());
    if (fresh)
        entries->push_back(std::move(entry));
    else
        (*entries)[it->second] = std::move(entry);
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
    if (m.hasWriter) text += "user " + std::to_string(m.writer) + "\n";
    if (!m.profileApplication.empty()) text += "profile " + escape(m.profileApplication) + "\n";
    if (!m.product.empty()) text += "product " + escape(m.product) + "\n";
    if (!m.release.empty()) text += "release " + m.release + "\n";
    if (!m.signer.empty()) text += "signer " + m.signer + "\n";
    if (!m.license.empty()) text += "license " + m.license + "\n";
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

bool parseManifest(std::string_view text, Manifest *manifest) {
    // A record cut short before its last line end may have lost records: it is damaged.
    if (text.size() > manifestMax || text.empty() || text.back() != '\n') return false;
    Manifest m;
    std::unordered_map<std::string, size_t> fileIndex, desktopIndex;
    size_t at = text.find('\n');
    if (text.substr(0, at) != header) return false;
    for (++at; at < text.size();) {
        const size_t end = text.find('\n', at);
        const std::vector<std::string_view> f = fieldsOf(text.substr(at, end - at));
        at = end + 1;
        if (f.empty()) return false;
        const std::string_view kind = f[0];
        if (f.size() == 2 &&
            (kind == "package" || kind == "date" || kind == "profile" || kind == "product")) {
            std::string value;
            if (!unescape(f[1], &value)) return false;
            (kind == "package"   ? m.package
             : kind == "date"    ? m.date
             : kind == "product" ? m.product
                                 : m.profileApplication) = value;
        } else if (kind == "release" && f.size() == 2) {
            if (!isReleaseText(std::string(f[1]))) return false;
            m.release = f[1];
        } else if (kind == "signer" && f.size() == 2) {
            if (!isKeyText(f[1])) return false;
            m.signer = f[1];
        } else if (kind == "license" && f.size() == 2) {
            if (!isKeyText(f[1])) return false; // a SHA-256, written as a key is
            m.license = f[1];
        } else if (kind == "user" && f.size() == 2) {
            uint64_t uid = 0;
            if (!parseSize(f[1], &uid) || uid > 0xFFFFFFFFu) return false;
            m.hasWriter = true;
            m.writer = ULONG(uid);
        } else if (kind == "file" && f.size() == 4) {
            RecordedFile file;
            if (!parseFile(f[1], f[2], f[3], &file) || !isRecordableName(file.name)) return false;
            std::string key = foldedName(file.name);
            addOnce(&m.files, &fileIndex, std::move(key), std::move(file));
        } else if (kind == "desktop" && f.size() == 5) {
            RecordedDesktopFile d{DesktopPlace::menu, {}};
            bool known = false;
            for (const PlaceName &p : placeNames)
                if (f[1] == p.word) d.place = p.place, known = true;
            if (!known || !parseFile(f[2], f[3], f[4], &d.file) ||
                desktopFilePath({d.place, d.file.name}).empty())
                return false;
            std::string key = std::string(f[1]) + " " + d.file.name;
            addOnce(&m.desktopFiles, &desktopIndex, std::move(key), std::move(d));
        } else {
            return false;
        }
    }
    *manifest = std::move(m);
    return true;
}

BOOL measureBytes(const void *data, ULONG length, void *context) {
    auto *m = static_cast<Measured *>(context);
    m->size += length;
    m->crc = arj::crc32_update(m->crc, static_cast<const uint8_t *>(data), length);
    return TRUE;
}

void finishMeasure(Measured *m) {
    m->crc = ~m->crc;
}

APIRET measureEntry(HFILE folder, PCSZ name, Measured *measured) {
    Measured m;
    m.crc = 0xFFFFFFFF;
    if (APIRET rc = dosReadEntryIn(folder, name, measureBytes, &m, &m.id)) return rc;
    finishMeasure(&m);
    *measured = m;
    return NO_ERROR;
}

bool isAsRecorded(HFILE folder, PCSZ name, const RecordedFile &recorded, Measured *measured) {
    return measureEntry(folder, name, measured) == NO_ERROR && measured->size == recorded.size &&
           measured->crc == recorded.crc;
}

APIRET openDesktopFolder(const DesktopFile &file, HFILE *folder, std::string *name) {
    const std::string path = desktopFilePath(file);
    const size_t slash = path.rfind('/');
    if (path.empty() || slash == std::string::npos) return ERROR_INVALID_NAME;
    *name = path.substr(slash + 1);
    return dosOpenFolder(slash == 0 ? "/" : path.substr(0, slash).c_str(), folder);
}

APIRET measureDesktopFile(const DesktopFile &file, Measured *measured) {
    HFILE folder = 0;
    std::string name;
    if (APIRET rc = openDesktopFolder(file, &folder, &name)) return rc;
    const APIRET rc = measureEntry(folder, name.c_str(), measured);
    dosCloseFolder(folder);
    return rc;
}

APIRET readManifest(HFILE folder, Manifest *manifest, DOSENTRYID *pId) {
    std::string text;
    DOSENTRYID id{};
    if (APIRET rc = dosReadEntryIn(folder, manifestName, collect, &text, &id))
        return rc == ERROR_FILE_NOT_FOUND ? rc : ERROR_INVALID_DATA;
    if (pId) *pId = id;
    return parseManifest(text, manifest) ? NO_ERROR : ERROR_INVALID_DATA;
}

APIRET writeManifest(const Manifest &manifest) {
    Manifest m = manifest;
    m.hasWriter = true;
    m.writer = dosQueryProcessUser();
    const std::string text = formatManifest(m);
    // A record that no uninstall would read is not written.
    if (text.size() > manifestMax) return ERROR_BUFFER_OVERFLOW;
    FILE *out = dosCreateReplacementStream(manifestName, "wb");
    if (!out) return ERROR_ACCESS_DENIED;
    if (std::fwrite(text.data(), 1, text.size(), out) != text.size()) {
        dosDiscardStream(out);
        return ERROR_WRITE_FAULT;
    }
    return dosCloseStream(out) == 0 ? NO_ERROR : ERROR_WRITE_FAULT;
}

bool writtenByThisUser(const Manifest &manifest, const DOSENTRYID &id) {
    const ULONG me = dosQueryProcessUser();
    return id.owner == me && (!manifest.hasWriter || manifest.writer == me);
}

std::string foldedName(std::string_view name) {
    std::string out(name);
    for (char &c : out)
        c = asciiUpper(c);
    return out;
}
