// The user profile as a text file under the XDG configuration directory (see pmshl.h). Each call
// reads the file afresh and each write replaces it whole, so several programs may share it and
// the last writer wins; nothing is cached between calls.
#include "pmshl.h"
#include "xdg.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

struct Entry {
    std::string key;
    std::string value;
};
struct Application {
    std::string name;
    std::vector<Entry> entries; // in the order they were first written
};
using Profile = std::vector<Application>;

constexpr char profileName[] = "os2.ini";

std::string profileDirectory() {
    return xdg::configHome() + "/os2";
}

// ---------------------------------------------------------------------------------------------
// The file's text

std::string quote(const std::string &bytes) {
    std::string out = "\"";
    for (const unsigned char c : bytes) {
        if (c == '\\' || c == '"') {
            out += '\\';
            out += char(c);
        } else if (c >= 0x20 && c < 0x7F) {
            out += char(c);
        } else {
            char hex[5];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        }
    }
    return out + '"';
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Reads a quoted text at `p` and moves `p` behind it.
std::optional<std::string> unquote(const char *&p) {
    if (*p != '"') return std::nullopt;
    std::string out;
    for (++p; *p != '"'; ++p) {
        if (!*p) return std::nullopt;
        if (*p != '\\') {
            out += *p;
            continue;
        }
        ++p;
        if (*p == '\\' || *p == '"') {
            out += *p;
        } else if (*p == 'x' && hexValue(p[1]) >= 0 && hexValue(p[2]) >= 0) {
            out += char(hexValue(p[1]) * 16 + hexValue(p[2]));
            p += 2;
        } else {
            return std::nullopt;
        }
    }
    ++p;
    return out;
}

void skipBlanks(const char *&p) {
    while (*p == ' ' || *p == '\t')
        ++p;
}

// Parses one line into the profile; lines that make no sense are passed over.
void parseLine(const std::string &line, Profile &profile) {
    const char *p = line.c_str();
    skipBlanks(p);
    if (*p == '[') {
        ++p;
        auto name = unquote(p);
        if (name && *p == ']') profile.push_back({*name, {}});
        return;
    }
    auto key = unquote(p);
    if (!key || profile.empty()) return;
    skipBlanks(p);
    if (*p++ != '=') return;
    skipBlanks(p);
    auto value = unquote(p);
    if (value) profile.back().entries.push_back({*key, *value});
}

// The profile as stored; nullopt when a file is there but cannot be read, so that a write never
// replaces what it could not see. A profile that is no regular file (a FIFO, a device, a
// directory) counts as absent when read and is left alone when written (nullopt then): opening a
// FIFO would wait for a writer before any window shows. A link in its place, or a folder that the
// way to it makes no folder of this user's (home.h), is not read through (nullopt). `folder`
// receives the profile's folder when it is there.
std::optional<Profile> load(bool forWriting, xdg::Directory *folder = nullptr) {
    Profile profile;
    xdg::Directory dir = xdg::openDirectory(profileDirectory());
    if (!dir) return dir.missing() ? std::optional<Profile>(profile) : std::nullopt;
    const int fd =
        openat(dir.fd(), profileName, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW);
    if (folder) *folder = std::move(dir);
    if (fd < 0) return errno == ENOENT ? std::optional<Profile>(profile) : std::nullopt;
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return forWriting ? std::nullopt : std::optional<Profile>(profile);
    }
    FILE *f = fdopen(fd, "rb");
    if (!f) {
        close(fd);
        return std::nullopt;
    }
    std::string line;
    for (int c; (c = std::fgetc(f)) != EOF;) {
        if (c == '\n') {
            parseLine(line, profile);
            line.clear();
        } else {
            line += char(c);
        }
    }
    const bool failed = std::ferror(f);
    std::fclose(f);
    if (failed) return std::nullopt;
    parseLine(line, profile);
    return profile;
}

bool store(const Profile &profile) {
    const xdg::Directory directory = xdg::openDirectory(profileDirectory(), true, 0700);
    if (!directory) return false;
    std::string text = "; user profile: applications, keys and their values\n";
    for (const Application &app : profile) {
        text += "[" + quote(app.name) + "]\n";
        for (const Entry &e : app.entries)
            text += quote(e.key) + " = " + quote(e.value) + "\n";
    }
    return xdg::replaceFile(directory, profileName, text, 0600);
}

bool isUserProfile(HINI hini) {
    return hini == HINI_USERPROFILE || hini == HINI_PROFILE;
}

// Sets (value given), deletes the key (no value) or the application (no key).
BOOL change(HINI hini, PCSZ app, PCSZ key, const std::optional<std::string> &value) {
    if (!isUserProfile(hini) || !app) return FALSE;
    xdg::Directory folder;
    std::optional<Profile> profile = load(true, &folder);
    if (!profile) return FALSE;
    Application *found = nullptr;
    for (Application &a : *profile)
        if (a.name == app) found = &a;
    if (!key) {
        std::erase_if(*profile, [&](const Application &a) { return a.name == app; });
        if (!profile->empty()) return store(*profile);
        // The last application gone leaves no profile behind, and no folder made for it.
        if (folder && unlinkat(folder.fd(), profileName, 0) != 0 && errno != ENOENT) return FALSE;
        xdg::removeEmptyFolders(profileDirectory(), xdg::configHome());
        return TRUE;
    }
    if (!found) {
        if (!value) return store(*profile);
        profile->push_back({app, {}});
        found = &profile->back();
    }
    auto &entries = found->entries;
    const auto it =
        std::find_if(entries.begin(), entries.end(), [&](const Entry &e) { return e.key == key; });
    if (!value) {
        if (it != entries.end()) entries.erase(it);
    } else if (it != entries.end()) {
        it->value = *value;
    } else {
        entries.push_back({key, *value});
    }
    return store(*profile);
}

} // namespace

BOOL PrfQueryProfileData(HINI hini, PCSZ app, PCSZ key, PVOID buffer, ULONG *size) {
    if (!size) return FALSE;
    const ULONG room = *size;
    *size = 0;
    if (!isUserProfile(hini) || !app || !key) return FALSE;
    const std::optional<Profile> profile = load(false);
    if (!profile) return FALSE;
    for (const Application &a : *profile) {
        if (a.name != app) continue;
        for (const Entry &e : a.entries) {
            if (e.key != key) continue;
            const size_t n = buffer ? std::min(size_t(room), e.value.size()) : 0;
            if (n > 0) std::memcpy(buffer, e.value.data(), n);
            *size = ULONG(n);
            return TRUE;
        }
    }
    return FALSE;
}

BOOL PrfWriteProfileString(HINI hini, PCSZ app, PCSZ key, PCSZ text) {
    return change(hini, app, key,
                  text ? std::optional<std::string>(std::string(text, std::strlen(text) + 1))
                       : std::nullopt);
}

BOOL PrfWriteProfileData(HINI hini, PCSZ app, PCSZ key, const void *data, ULONG size) {
    return change(
        hini, app, key,
        data ? std::optional<std::string>(std::string(static_cast<const char *>(data), size))
             : std::nullopt);
}
