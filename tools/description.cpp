// Reading a product description (TOML, by toml++) and scaling its icon (PNG, by libpng).
#include "description.h"

#include "cpconv.h"
#include "dosnames.h"
#include "languages.h"
#include "pmmenu.h"
#include "resource.h"
#include "terminal.h"

#include <png.h>
#include <toml++/toml.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

namespace fs = std::filesystem;

namespace zefpack {
namespace {

std::string codePoint(char32_t c) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "U+%04X", unsigned(c));
    return buf;
}

// What a backslash in double quotes made of a Windows path ("C:\temp" holds a tab), said where a
// control character or an unknown escape is refused.
constexpr char singleQuotes[] =
    "in double quotes a backslash begins an escape: write a path such as C:\\HELLO in single "
    "quotes ('C:\\HELLO'), or double each backslash";

class Reader {
  public:
    Reader(const std::string &path, const toml::table &table) : path_(path), table_(table) {}

    [[noreturn]] void fail(const std::string &field, const std::string &what) const {
        throw DescriptionError{path_ + ": " + field + ": " + what};
    }
    void warning(const std::string &field, const std::string &what) const {
        warn(path_ + ": " + field + ": " + what);
    }

    // A text at `field` ("name", "de.welcome"); required unless `optional`.
    std::string text(const std::string &field, bool lines = false, bool optional = false) const {
        const toml::node *node = table_.at_path(field).node();
        if (!node) {
            if (optional) return "";
            fail(field, "missing");
        }
        const auto value = node->value<std::string>();
        if (!node->is_string() || !value) fail(field, "not a text");
        check(field, *value, lines);
        return *value;
    }

    // A list of texts, each a line of `field` in what the messages say.
    std::vector<std::string> texts(const std::string &field) const {
        std::vector<std::string> out;
        const toml::node *node = table_.at_path(field).node();
        if (!node) return out;
        const toml::array *array = node->as_array();
        if (!array) fail(field, "not a list of texts");
        for (const toml::node &element : *array) {
            const auto value = element.value<std::string>();
            if (!element.is_string() || !value) fail(field, "not a list of texts");
            check(field, *value, false, int(out.size() + 1));
            out.push_back(*value);
        }
        return out;
    }

    // Whether `field` is there.
    bool has(const std::string &field) const { return table_.at_path(field).node() != nullptr; }

    // A text of `field` that does not stand in the description (a file it names): checked as the
    // description's own texts are, where no escape of TOML can have put a control character.
    void checkText(const std::string &field, const std::string &value, bool lines) const {
        check(field, value, lines, 0, false);
    }

    // true or false at `field`, `otherwise` when it is not there.
    bool flag(const std::string &field, bool otherwise) const {
        const toml::node *node = table_.at_path(field).node();
        if (!node) return otherwise;
        if (!node->is_boolean()) fail(field, "neither true nor false");
        return node->value<bool>().value_or(otherwise);
    }

  private:
    // Names the first character that no dialog can show, and its line within the text (the
    // element of a list); for a text of the description itself (`inToml`), how an escape may
    // have made a control character of a path.
    void check(const std::string &field, const std::string &value, bool lines, int element = 0,
               bool inToml = true) const {
        int line = element ? element : 1;
        for (size_t from = 0; from <= value.size(); ++line) {
            const size_t end =
                lines ? std::min(value.find('\n', from), value.size()) : value.size();
            const std::string text = value.substr(from, end - from);
            from = end + 1;
            const std::string where = "line " + std::to_string(line) + " ";
            for (const unsigned char c : text)
                if (c < 0x20 || c == 0x7F)
                    fail(field, where + "holds the control character " + codePoint(c) +
                                    (inToml && c && std::strchr("\b\t\n\f\r", c)
                                         ? std::string("; ") + singleQuotes
                                         : ""));
            if (const char32_t c = characterOutsideCodePages(text))
                fail(field, where + "holds \"" + cp::encodeUtf8(std::u32string(1, c)) + "\" (" +
                                codePoint(c) +
                                "), which the installer's dialogs cannot show: they show the "
                                "characters of code pages 437 and 850");
        }
    }

    std::string path_;
    const toml::table &table_;
};

// What a destination may be: a folder on a drive ("C:\HELLO", "C:/Hello") or a host path
// ("/opt/hello") below the root, each folder's name one that a file may take. Nothing expands
// '~', and a relative path would be taken from wherever the installer runs. Else why not.
std::string destinationProblem(const std::string &destination) {
    const auto isSeparator = [](char c) { return c == '\\' || c == '/'; };
    const bool onDrive = destination.size() >= 3 && std::isalpha(uint8_t(destination[0])) &&
                         destination[1] == ':' && isSeparator(destination[2]);
    if (!onDrive && (destination.empty() || destination[0] != '/'))
        return "\"" + destination +
               "\" is no absolute path (nothing expands '~'); a destination is a folder on a "
               "drive, "
               "such as C:\\HELLO (C: is the user's home, Z: the root /), or a host path such as "
               "/opt/hello";
    size_t folders = 0;
    for (size_t from = onDrive ? 3 : 1; from < destination.size();) {
        size_t end = from;
        while (end < destination.size() && !isSeparator(destination[end]))
            ++end;
        const std::string name = destination.substr(from, end - from);
        from = end + 1;
        if (name.empty()) continue;
        if (const char *why = unwritableNameReason(name))
            return "the folder name \"" + name + "\" " + why;
        ++folders;
    }
    if (folders == 0)
        return "\"" + destination + "\" is a root; a destination is a folder below it";
    return "";
}

// Each category a registered one of the Desktop Menu (or an extension, "X-..."), with the one it
// needs beside it; a warning when none is a main category, which leaves the entry to a menu's
// catch-all section.
void checkCategories(const std::vector<std::string> &categories, const Reader &r) {
    bool main = false;
    for (const std::string &category : categories) {
        if (!isMenuName(category))
            r.fail("categories", "\"" + category + "\" is no menu category name");
        if (category.size() > 2 && category.compare(0, 2, "X-") == 0) continue;
        const MenuCategory *known = registeredMenuCategory(category);
        if (!known)
            r.fail("categories",
                   "\"" + category +
                       "\" is no registered category of the Desktop Menu (a main category such as "
                       "Utility, Game, Office, or an additional one such as TextEditor; names of "
                       "your own begin with X-)");
        if (known->needs &&
            std::find(categories.begin(), categories.end(), known->needs) == categories.end())
            r.fail("categories", "\"" + category + "\" needs \"" + known->needs + "\" beside it");
        main = main || known->main;
    }
    if (!main) {
        std::string mains;
        for (const MenuCategory &category : registeredMenuCategories())
            if (category.main) mains += std::string(mains.empty() ? "" : ", ") + category.name;
        r.warning("categories", "none is a main category (" + mains +
                                    "): menus may show the entry only among what they cannot "
                                    "place");
    }
}

struct Rgba {
    unsigned width = 0, height = 0;
    std::vector<uint8_t> pixels; // premultiplied alpha while scaled
};

Rgba readPng(const std::string &path, const Reader &reader) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str()))
        reader.fail("icon", path + " cannot be read as PNG: " + image.message);
    // The size from the header, before anything is reserved for the pixels: an icon is scaled
    // down to a few dozen pixels, so a larger source only costs memory, and a header may claim a
    // huge picture that the file does not hold.
    const std::string pixels = path + " is " + std::to_string(image.width) + "x" +
                               std::to_string(image.height) + " pixels";
    const std::string largest = std::to_string(productIconSourceMax);
    // A smaller picture would be scaled up, which adds no detail: the icon would show blurred
    // wherever it appears.
    const unsigned smallest =
        *std::min_element(std::begin(productIconSizes), std::end(productIconSizes));
    const std::string wrong =
        image.width != image.height          ? ", not square"
        : image.width > productIconSourceMax ? ", more than " + largest + "x" + largest
        : image.width < smallest
            ? ", fewer than the " + std::to_string(smallest) + "x" + std::to_string(smallest) +
                  " of the smallest place it is shown in; scaled up it would only blur"
            : "";
    if (!wrong.empty()) {
        png_image_free(&image);
        reader.fail("icon", pixels + wrong);
    }
    image.format = PNG_FORMAT_RGBA;
    Rgba out;
    out.width = image.width;
    out.height = image.height;
    out.pixels.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, out.pixels.data(), 0, nullptr))
        reader.fail("icon", path + " cannot be read as PNG: " + image.message);
    return out;
}

// Each target pixel is the average of the source area it covers, weighted by the share of each
// source pixel and by its opacity, so that transparent pixels lend no colour to the edges.
Rgba scaled(const Rgba &from, unsigned size) {
    Rgba to;
    to.width = to.height = size;
    to.pixels.resize(size_t(size) * size * 4);
    const double sx = double(from.width) / size, sy = double(from.height) / size;
    for (unsigned y = 0; y < size; ++y)
        for (unsigned x = 0; x < size; ++x) {
            double sum[4] = {}, weight = 0;
            const double x0 = x * sx, x1 = (x + 1) * sx, y0 = y * sy, y1 = (y + 1) * sy;
            for (unsigned v = unsigned(y0); v < from.height && v < y1; ++v)
                for (unsigned u = unsigned(x0); u < from.width && u < x1; ++u) {
                    const double w = (std::min(x1, u + 1.0) - std::max(x0, double(u))) *
                                     (std::min(y1, v + 1.0) - std::max(y0, double(v)));
                    if (w <= 0) continue;
                    const uint8_t *p = &from.pixels[(size_t(v) * from.width + u) * 4];
                    const double alpha = p[3] / 255.0;
                    for (int c = 0; c < 3; ++c)
                        sum[c] += w * alpha * p[c];
                    sum[3] += w * p[3];
                    weight += w;
                }
            uint8_t *q = &to.pixels[(size_t(y) * size + x) * 4];
            const double alpha = weight > 0 ? sum[3] / weight : 0;
            for (int c = 0; c < 3; ++c)
                q[c] =
                    alpha > 0
                        ? uint8_t(std::lround(std::min(255.0, sum[c] / weight / (alpha / 255.0))))
                        : 0;
            q[3] = uint8_t(std::lround(alpha));
        }
    return to;
}

std::string writePng(const Rgba &picture) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = picture.width;
    image.height = picture.height;
    image.format = PNG_FORMAT_RGBA;
    png_alloc_size_t size = 0;
    png_image_write_to_memory(&image, nullptr, &size, 0, picture.pixels.data(), 0, nullptr);
    std::string out(size, '\0');
    if (!png_image_write_to_memory(&image, out.data(), &size, 0, picture.pixels.data(), 0, nullptr))
        throw DescriptionError{std::string("cannot write the icon as PNG: ") + image.message};
    out.resize(size);
    return out;
}

// The licence file `name` (UTF-8, relative to the description's folder) as its page shows it:
// without a byte order mark, each line ended by a line feed alone.
std::string readLicense(const std::string &description, const std::string &field,
                        const std::string &name, const Reader &r) {
    const fs::path file = fs::path(description).parent_path() / name;
    std::error_code error;
    if (fs::is_directory(file, error)) r.fail(field, file.string() + " is a folder, not a text");
    std::ifstream in(file, std::ios::binary);
    if (!in) r.fail(field, file.string() + " cannot be read: " + std::strerror(errno));
    std::string bytes;
    char buffer[65536];
    while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
        bytes.append(buffer, size_t(in.gcount()));
        if (bytes.size() > productLicenseMax)
            r.fail(field, file.string() + " is longer than " +
                              std::to_string(productLicenseMax / 1024) +
                              " KiB, more than a licence page shows");
    }
    if (bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) bytes.erase(0, 3);
    std::string text;
    for (size_t i = 0; i < bytes.size(); ++i)
        if (!(bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n')) text += bytes[i];
    std::u32string characters;
    if (!cp::decodeUtf8(text, characters)) r.fail(field, file.string() + " is not UTF-8");
    if (text.find_first_not_of(" \n") == std::string::npos)
        r.fail(field, file.string() + " is empty");
    r.checkText(field + " (" + file.string() + ")", text, true);
    return text;
}

// The licence for every language (`license`), or one for each (`license` in every language's
// table): not both, and not for some languages only.
void readLicenses(const std::string &path, const Reader &r, Product &p) {
    const auto fieldOf = [](const languages::Language &language) {
        return std::string(language.code) + ".license";
    };
    const languages::Language *given = nullptr, *missing = nullptr;
    for (const languages::Language &language : languages::table) {
        if (r.has(fieldOf(language)) && !given) given = &language;
        if (!r.has(fieldOf(language)) && !missing) missing = &language;
    }
    if (!given) {
        if (!r.has("license")) return;
        const std::string name = r.text("license");
        if (name.empty()) r.fail("license", "empty; name a file (UTF-8) beside the description");
        p.license = readLicense(path, "license", name, r);
        return;
    }
    if (r.has("license"))
        r.fail(fieldOf(*given), std::string("a licence for every language (license) and one for ") +
                                    given->code + " exclude each other");
    if (missing)
        r.fail(fieldOf(*missing), "missing beside " + fieldOf(*given) +
                                      ": with a licence for each language, every language names "
                                      "its own (or license names one for all)");
    for (size_t i = 0; i < languages::count; ++i) {
        const std::string field = fieldOf(languages::table[i]), name = r.text(field);
        if (name.empty()) r.fail(field, "empty; name a file (UTF-8) beside the description");
        p.licenses[i] = readLicense(path, field, name, r);
    }
}

} // namespace

Product readDescription(const std::string &path) {
    toml::table table;
    try {
        table = toml::parse_file(path);
    } catch (const toml::parse_error &e) {
        const auto &where = e.source().begin;
        const std::string what(e.description());
        const bool escape = what.find("escape sequence") != std::string::npos ||
                            what.find("unicode scalar sequence") != std::string::npos;
        throw DescriptionError{path + ":" + std::to_string(where.line) + ":" +
                               std::to_string(where.column) + ": " + what +
                               (escape ? std::string(" (") + singleQuotes + ")" : "")};
    }
    const Reader r(path, table);
    std::vector<std::string> known = {"name",     "program", "destination", "version",
                                      "credits",  "icon",    "categories",  "startup",
                                      "terminal", "release", "config",      "license"};
    for (const languages::Language &language : languages::table)
        known.push_back(language.code);
    for (const auto &[key, node] : table)
        if (std::find(known.begin(), known.end(), key.str()) == known.end())
            r.fail(std::string(key.str()), "unknown key");
    for (const languages::Language &language : languages::table) {
        const toml::table *texts = table[language.code].as_table();
        if (!texts)
            r.fail(language.code, "missing, or not a table of welcome and done (the texts in " +
                                      std::string(language.englishName) + ")");
        for (const auto &[key, node] : *texts)
            if (key.str() != "welcome" && key.str() != "done" && key.str() != "license")
                r.fail(std::string(language.code) + "." + std::string(key.str()), "unknown key");
    }
    Product p;
    p.name = r.text("name");
    p.program = r.text("program");
    p.destination = r.text("destination");
    p.version = r.text("version");
    p.credits = r.texts("credits");
    p.categories = r.texts("categories");
    if (p.categories.empty()) p.categories = builtinProduct().categories;
    checkCategories(p.categories, r);
    p.startup = r.flag("startup", builtinProduct().startup);
    p.terminal = r.flag("terminal", builtinProduct().terminal);
    p.release = r.text("release", false, true);
    if (!p.release.empty() && !isReleaseText(p.release))
        r.fail("release", "\"" + p.release + "\" is no release of dotted numbers (1.0.2)");
    p.config = r.texts("config");
    for (const std::string &name : p.config)
        if (!isBareProgramName(name)) r.fail("config", "\"" + name + "\" is no bare file name");
    for (size_t lang = 0; lang < languages::count; ++lang) {
        const std::string code = languages::table[lang].code;
        p.welcome[lang] = r.text(code + ".welcome", true);
        p.done[lang] = r.text(code + ".done");
    }
    if (p.name.empty()) r.fail("name", "empty");
    if (!isBareProgramName(p.program)) r.fail("program", "not the bare name of a file");
    if (const std::string why = destinationProblem(p.destination); !why.empty())
        r.fail("destination", why);
    if (const char drive = char(std::toupper(uint8_t(p.destination[0])));
        p.destination[1] == ':' && drive != 'C' && drive != 'Z')
        r.warning("destination", std::string("the drive ") + drive +
                                     ": is there only where INSTZEF_DRIVES names it (C: is the "
                                     "user's home, Z: the root /)");
    for (std::string &welcome : p.welcome)
        if (!welcome.empty() && welcome.back() == '\n') welcome.pop_back();
    readLicenses(path, r, p);

    // A problem of the whole field (too many lines) names no line.
    for (const TextProblem &problem : productTextProblems(p))
        r.fail(problem.field,
               (problem.line ? "line " + std::to_string(problem.line) + " " : "") + problem.what);

    const std::string icon = r.text("icon", false, true);
    if (!icon.empty()) {
        const fs::path file = fs::path(path).parent_path() / icon;
        const Rgba picture = readPng(file.string(), r);
        for (unsigned size : productIconSizes) {
            p.icons.push_back({size, writePng(scaled(picture, size))});
            // What an installer accepts of a block's icon, so that no package is made that every
            // installer refuses.
            if (std::string why; !isProductIconPng(p.icons.back().png, size, why))
                throw DescriptionError{"the icon as written cannot be used: " + why};
        }
    }
    return p;
}

} // namespace zefpack
