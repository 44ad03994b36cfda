// The built-in product, the product of the running install, and the product block's bytes.
#include "product.h"

#include "cpconv.h"
#include "crc.h"
#include "dosnames.h"
#include "pkglayout.h"
#include "pmmenu.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace {

// The fields of a product's texts in each language have the numbers its row gives them
// (languages.h: 7 to 10, 19 and 20 for German and English).
enum Tag : uint8_t {
    tagName = 1,
    tagProgram,
    tagDestination,
    tagVersion,
    tagCredit,
    tagCategory,
    tagIcon = 11,
    tagDigest,
    tagInstallerDigest, // version 2 on
    tagStartup,         // one byte, 0: the start-up box unticked; only then written
    tagTerminal,        // one byte, 1: the program runs in a terminal; only then written
    tagRelease,         // the release's dotted numbers; written when there is one
    tagConfig,          // a file the user may change, one field each
    tagLicense,         // the licence for every language; only when there is one
};

// Whether every language's fields have numbers of their own: none of a field that belongs to no
// language, none of another language's.
constexpr bool languageFieldsApart() {
    std::array<uint8_t, 16 + 3 * languages::count> taken = {
        tagName,   tagProgram,  tagDestination,     tagVersion, tagCredit,
        tagCategory, tagIcon,   tagDigest,          tagInstallerDigest,
        tagStartup, tagTerminal, tagRelease,        tagConfig,  tagLicense};
    size_t used = 14;
    for (const languages::Language &row : languages::table)
        for (const uint8_t field : {row.fields.welcome, row.fields.done, row.fields.license}) {
            for (size_t i = 0; i < used; ++i)
                if (taken[i] == field) return false;
            if (field == 0) return false;
            taken[used++] = field;
        }
    return true;
}
static_assert(languageFieldsApart(), "a language's block field has another field's number");

// Which text of which language the field `tag` holds: the text's place in `product`, or null
// when `tag` is no language's field.
std::string *languageText(Product &p, uint8_t tag) {
    for (size_t i = 0; i < languages::count; ++i) {
        const languages::Language::BlockFields &f = languages::table[i].fields;
        if (tag == f.welcome) return &p.welcome[i];
        if (tag == f.done) return &p.done[i];
        if (tag == f.license) return &p.licenses[i];
    }
    return nullptr;
}

uint32_t getBe32(const uint8_t *p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

// The chunks of a plain picture: header, palette, transparency, data, end, and the small ones
// that only describe the colours or the pixels' size. Anything else (compressed text, a colour
// profile, an animation's frames) a loader may expand far beyond the block's bytes.
bool isPlainPngChunk(const uint8_t *type) {
    static const char *const plain[] = {"IHDR", "PLTE", "tRNS", "IDAT", "IEND", "gAMA",
                                        "cHRM", "sRGB", "sBIT", "pHYs", "bKGD"};
    for (const char *t : plain)
        if (std::memcmp(type, t, 4) == 0) return true;
    return false;
}

void put32(std::vector<uint8_t> &out, uint32_t v) {
    out.resize(out.size() + 4);
    setLe32(out.data() + out.size() - 4, v);
}

void putField(std::vector<uint8_t> &out, Tag tag, const void *data, size_t size) {
    out.push_back(tag);
    put32(out, uint32_t(size));
    const auto *bytes = static_cast<const uint8_t *>(data);
    out.insert(out.end(), bytes, bytes + size);
}

void putText(std::vector<uint8_t> &out, Tag tag, const std::string &text) {
    if (!text.empty()) putField(out, tag, text.data(), text.size());
}

Product makeBuiltin() {
    Product p;
    p.name = builtinProductName;
    p.program = productProgramName;
    p.destination = "C:\\ZEFRIN";
    p.categories = {"Utility"};
    p.release = "2.1";
    return p;
}

Product current = makeBuiltin();

} // namespace

const Product &builtinProduct() {
    static const Product builtin = makeBuiltin();
    return builtin;
}

bool isReleaseText(const std::string &release) {
    size_t digits = 0;
    for (const char c : release) {
        if (c == '.' && digits > 0) {
            digits = 0;
        } else if (c >= '0' && c <= '9' && digits < 9) {
            ++digits;
        } else {
            return false;
        }
    }
    return digits > 0;
}

int compareReleases(const std::string &a, const std::string &b) {
    size_t i = 0, j = 0;
    while (i < a.size() || j < b.size()) {
        unsigned long x = 0, y = 0;
        for (; i < a.size() && a[i] != '.'; ++i)
            x = x * 10 + unsigned(a[i] - '0');
        for (; j < b.size() && b[j] != '.'; ++j)
            y = y * 10 + unsigned(b[j] - '0');
        if (x != y) return x < y ? -1 : 1;
        if (i < a.size()) ++i;
        if (j < b.size()) ++j;
    }
    return 0;
}

const Product &currentProduct() {
    return current;
}

void setCurrentProduct(const Product &product) {
    current = product;
}

std::string productLicenseText(const Product &p) {
    std::string text;
    const auto add = [&](const std::string &part) {
        if (part.empty()) return;
        if (!text.empty()) text += '\n';
        text += part;
        if (text.back() != '\n') text += '\n';
    };
    add(p.license);
    if (text.empty())
        for (const std::string &part : p.licenses)
            add(part);
    return text;
}

std::string productStem(const Product &product) {
    std::string stem = product.program.substr(0, product.program.rfind('.'));
    if (stem.empty()) stem = product.program;
    for (char &c : stem) {
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
        if (!isMenuNameCharacter(c)) c = '_';
    }
    return stem;
}

std::string productTextCp850(const std::string &utf8) {
    return cp::fromUnicode(cp::CodePage::cp850, cp::fromHostText(utf8.c_str()));
}

std::string productTextCp437(const std::string &utf8) {
    return cp::fromUnicode(cp::CodePage::cp437, cp::fromHostText(utf8.c_str()));
}

char32_t characterOutsideCodePages(const std::string &utf8) {
    std::u32string text;
    if (!cp::decodeUtf8(utf8, text)) return U'\uFFFD';
    for (const char32_t c : text)
        for (const cp::CodePage page : {cp::CodePage::cp437, cp::CodePage::cp850})
            if (cp::toUnicode(page, cp::fromUnicode(page, std::u32string(1, c)).c_str()) !=
                std::u32string(1, c))
                return c;
    return 0;
}

namespace {

// The Desktop Menu registry's main and additional categories, with the related category that
// desktop-file-validate requires beside Audio and Video. Those it only suggests are left to the
// publisher. The newest registrations (COSMIC, DDE, LXQt, GameTool, LauncherStore) are left out
// while the validator of today's distributions refuses them.
constexpr MenuCategory menuCategories[] = {
    {"AudioVideo", true, nullptr},
    {"Audio", true, "AudioVideo"},
    {"Video", true, "AudioVideo"},
    {"Development", true, nullptr},
    {"Education", true, nullptr},
    {"Game", true, nullptr},
    {"Graphics", true, nullptr},
    {"Network", true, nullptr},
    {"Office", true, nullptr},
    {"Science", true, nullptr},
    {"Settings", true, nullptr},
    {"System", true, nullptr},
    {"Utility", true, nullptr},
    // Additional categories.
    {"Building", false, nullptr},
    {"Debugger", false, nullptr},
    {"IDE", false, nullptr},
    {"GUIDesigner", false, nullptr},
    {"Profiling", false, nullptr},
    {"RevisionControl", false, nullptr},
    {"Translation", false, nullptr},
    {"Calendar", false, nullptr},
    {"ContactManagement", false, nullptr},
    {"Database", false, nullptr},
    {"Dictionary", false, nullptr},
    {"Chart", false, nullptr},
    {"Email", false, nullptr},
    {"Finance", false, nullptr},
    {"FlowChart", false, nullptr},
    {"PDA", false, nullptr},
    {"ProjectManagement", false, nullptr},
    {"Presentation", false, nullptr},
    {"Spreadsheet", false, nullptr},
    {"WordProcessor", false, nullptr},
    {"2DGraphics", false, nullptr},
    {"VectorGraphics", false, nullptr},
    {"RasterGraphics", false, nullptr},
    {"3DGraphics", false, nullptr},
    {"Scanning", false, nullptr},
    {"OCR", false, nullptr},
    {"Photography", false, nullptr},
    {"Publishing", false, nullptr},
    {"Viewer", false, nullptr},
    {"TextTools", false, nullptr},
    {"DesktopSettings", false, nullptr},
    {"HardwareSettings", false, nullptr},
    {"Printing", false, nullptr},
    {"PackageManager", false, nullptr},
    {"Dialup", false, nullptr},
    {"InstantMessaging", false, nullptr},
    {"Chat", false, nullptr},
    {"IRCClient", false, nullptr},
    {"Feed", false, nullptr},
    {"FileTransfer", false, nullptr},
    {"HamRadio", false, nullptr},
    {"News", false, nullptr},
    {"P2P", false, nullptr},
    {"RemoteAccess", false, nullptr},
    {"Telephony", false, nullptr},
    {"TelephonyTools", false, nullptr},
    {"VideoConference", false, nullptr},
    {"WebBrowser", false, nullptr},
    {"WebDevelopment", false, nullptr},
    {"Midi", false, nullptr},
    {"Mixer", false, nullptr},
    {"Sequencer", false, nullptr},
    {"Tuner", false, nullptr},
    {"TV", false, nullptr},
    {"AudioVideoEditing", false, nullptr},
    {"Player", false, nullptr},
    {"Recorder", false, nullptr},
    {"DiscBurning", false, nullptr},
    {"ActionGame", false, nullptr},
    {"AdventureGame", false, nullptr},
    {"ArcadeGame", false, nullptr},
    {"BoardGame", false, nullptr},
    {"BlocksGame", false, nullptr},
    {"CardGame", false, nullptr},
    {"KidsGame", false, nullptr},
    {"LogicGame", false, nullptr},
    {"RolePlaying", false, nullptr},
    {"Shooter", false, nullptr},
    {"Simulation", false, nullptr},
    {"SportsGame", false, nullptr},
    {"StrategyGame", false, nullptr},
    {"Art", false, nullptr},
    {"Construction", false, nullptr},
    {"Music", false, nullptr},
    {"Languages", false, nullptr},
    {"ArtificialIntelligence", false, nullptr},
    {"Astronomy", false, nullptr},
    {"Biology", false, nullptr},
    {"Chemistry", false, nullptr},
    {"ComputerScience", false, nullptr},
    {"DataVisualization", false, nullptr},
    {"Economy", false, nullptr},
    {"Electricity", false, nullptr},
    {"Geography", false, nullptr},
    {"Geology", false, nullptr},
    {"Geoscience", false, nullptr},
    {"History", false, nullptr},
    {"Humanities", false, nullptr},
    {"ImageProcessing", false, nullptr},
    {"Literature", false, nullptr},
    {"Maps", false, nullptr},
    {"Math", false, nullptr},
    {"NumericalAnalysis", false, nullptr},
    {"MedicalSoftware", false, nullptr},
    {"Physics", false, nullptr},
    {"Robotics", false, nullptr},
    {"Spirituality", false, nullptr},
    {"Sports", false, nullptr},
    {"ParallelComputing", false, nullptr},
    {"Amusement", false, nullptr},
    {"Archiving", false, nullptr},
    {"Compression", false, nullptr},
    {"Electronics", false, nullptr},
    {"Emulator", false, nullptr},
    {"Engineering", false, nullptr},
    {"FileTools", false, nullptr},
    {"FileManager", false, nullptr},
    {"TerminalEmulator", false, nullptr},
    {"Filesystem", false, nullptr},
    {"Monitor", false, nullptr},
    {"Security", false, nullptr},
    {"Accessibility", false, nullptr},
    {"Calculator", false, nullptr},
    {"Clock", false, nullptr},
    {"TextEditor", false, nullptr},
    {"Documentation", false, nullptr},
    {"Adult", false, nullptr},
    {"Core", false, nullptr},
    {"KDE", false, nullptr},
    {"GNOME", false, nullptr},
    {"XFCE", false, nullptr},
    {"GTK", false, nullptr},
    {"Qt", false, nullptr},
    {"Motif", false, nullptr},
    {"Java", false, nullptr},
    {"ConsoleOnly", false, nullptr},
};

} // namespace

const MenuCategory *registeredMenuCategory(const std::string &name) {
    for (const MenuCategory &category : menuCategories)
        if (name == category.name) return &category;
    return nullptr;
}

std::span<const MenuCategory> registeredMenuCategories() {
    return menuCategories;
}

bool isBareProgramName(const std::string &name) {
    return !unwritableNameReason(name) && !hasControlCharacter(name, false);
}

bool hasControlCharacter(const std::string &text, bool lines) {
    for (const unsigned char c : text)
        if ((c < 0x20 && !(lines && c == '\n')) || c == 0x7F) return true;
    return false;
}

bool isProductIconPng(const std::string &png, unsigned size, std::string &why) {
    static const uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    const auto *bytes = reinterpret_cast<const uint8_t *>(png.data());
    if (std::find(std::begin(productIconSizes), std::end(productIconSizes), size) ==
        std::end(productIconSizes)) {
        why = "a product icon is " + std::to_string(size) + " pixels a side, no size of ours";
        return false;
    }
    if (png.size() < 8 + 25 || std::memcmp(bytes, signature, 8) != 0 || getBe32(bytes + 8) != 13 ||
        std::memcmp(bytes + 12, "IHDR", 4) != 0) {
        why = "a product icon is no PNG picture";
        return false;
    }
    const uint32_t width = getBe32(bytes + 16), height = getBe32(bytes + 20);
    if (width != size || height != size) {
        why = "a product icon of " + std::to_string(size) + " pixels is " + std::to_string(width) +
              "x" + std::to_string(height) + " pixels";
        return false;
    }
    for (size_t at = 8; at + 12 <= png.size();) {
        const uint32_t length = getBe32(bytes + at);
        const uint8_t *type = bytes + at + 4;
        if (length > png.size() - at - 12) break;
        if (!isPlainPngChunk(type) || (at > 8 && std::memcmp(type, "IHDR", 4) == 0)) {
            why = "a product icon holds a chunk that is no part of a plain picture";
            return false;
        }
        if (std::memcmp(type, "IEND", 4) == 0) return true;
        at += 12 + size_t(length);
    }
    why = "a product icon is cut short";
    return false;
}

uint32_t productBlockCrc(const uint8_t *block, size_t size) {
    return arj::crc32_update(0xFFFFFFFFu, block, size) ^ 0xFFFFFFFFu;
}

std::vector<uint8_t> encodeProductBody(const Product &p) {
    std::vector<uint8_t> out;
    putText(out, tagName, p.name);
    putText(out, tagProgram, p.program);
    putText(out, tagDestination, p.destination);
    putText(out, tagVersion, p.version);
    for (const std::string &line : p.credits)
        putField(out, tagCredit, line.data(), line.size());
    for (const std::string &category : p.categories)
        putField(out, tagCategory, category.data(), category.size());
    for (size_t i = 0; i < languages::count; ++i)
        putText(out, Tag(languages::table[i].fields.welcome), p.welcome[i]);
    for (size_t i = 0; i < languages::count; ++i)
        putText(out, Tag(languages::table[i].fields.done), p.done[i]);
    putText(out, tagLicense, p.license);
    for (size_t i = 0; i < languages::count; ++i)
        putText(out, Tag(languages::table[i].fields.license), p.licenses[i]);
    for (const ProductIcon &icon : p.icons) {
        std::vector<uint8_t> data;
        put32(data, icon.size);
        data.insert(data.end(), icon.png.begin(), icon.png.end());
        putField(out, tagIcon, data.data(), data.size());
    }
    if (p.hasDigest) putField(out, tagDigest, p.archiveDigest.data(), p.archiveDigest.size());
    if (p.hasInstallerDigest)
        putField(out, tagInstallerDigest, p.installerDigest.data(), p.installerDigest.size());
    const uint8_t no = 0, yes = 1;
    if (!p.startup) putField(out, tagStartup, &no, 1);
    if (p.terminal) putField(out, tagTerminal, &yes, 1);
    putText(out, tagRelease, p.release);
    for (const std::string &name : p.config)
        putField(out, tagConfig, name.data(), name.size());
    return out;
}

std::vector<uint8_t> assembleProductBlock(const std::vector<uint8_t> &body,
                                          const std::vector<uint8_t> &signature, uint32_t version) {
    std::vector<uint8_t> block(body);
    block.insert(block.end(), signature.begin(), signature.end());
    block.insert(block.end(), productMagic, productMagic + 8);
    put32(block, version);
    put32(block, uint32_t(body.size()));
    put32(block, uint32_t(signature.size()));
    put32(block, productBlockCrc(block.data(), block.size()));
    return block;
}

bool readProductFooter(const uint8_t *footer, uint32_t *version, uint32_t *bodyLength,
                       uint32_t *signatureLength) {
    if (std::memcmp(footer, productMagic, 8) != 0) return false;
    *version = getLe32(footer + 8);
    *bodyLength = getLe32(footer + 12);
    *signatureLength = getLe32(footer + 16);
    return true;
}

void decodeProductBlock(const uint8_t *block, size_t size, ProductBlock &result) {
    result.state = ProductBlock::damaged;
    result.product = Product{};
    result.version = 0;
    result.faultInBlock = true;
    auto damaged = [&](const std::string &why) { result.fault = why; };
    uint32_t version = 0, bodyLength = 0, signatureLength = 0;
    if (size < productFooterSize || !readProductFooter(block + size - productFooterSize, &version,
                                                       &bodyLength, &signatureLength))
        return damaged("no product block footer");
    if (version < productBlockOldestVersion || version > productBlockVersion)
        return damaged("product block of version " + std::to_string(version) + ", not " +
                       std::to_string(productBlockOldestVersion) + " to " +
                       std::to_string(productBlockVersion));
    result.version = version;
    if (bodyLength > productBodyMax ||
        (signatureLength != 0 && signatureLength != productSignedSize) ||
        size != size_t(bodyLength) + signatureLength + productFooterSize)
        return damaged("the product block's lengths do not fit");
    const uint32_t crc = productBlockCrc(block, size - 4);
    if (crc != getLe32(block + size - 4)) return damaged("the product block's CRC does not match");
    result.body.assign(block, block + bodyLength);
    result.signature.assign(block + bodyLength, block + bodyLength + signatureLength);

    Product &p = result.product;
    for (size_t at = 0; at < bodyLength;) {
        if (bodyLength - at < 5) return damaged("a product block field is cut short");
        const uint8_t tag = block[at];
        const uint32_t length = getLe32(block + at + 1);
        at += 5;
        if (length > bodyLength - at) return damaged("a product block field is cut short");
        const std::string value(reinterpret_cast<const char *>(block + at), length);
        at += length;
        switch (tag) {
        case tagName:
            p.name = value;
            break;
        case tagProgram:
            p.program = value;
            break;
        case tagDestination:
            p.destination = value;
            break;
        case tagVersion:
            p.version = value;
            break;
        case tagCredit:
            p.credits.push_back(value);
            break;
        case tagCategory:
            p.categories.push_back(value);
            break;
        case tagLicense:
            p.license = value;
            break;
        case tagIcon:
            if (length < 4) return damaged("a product icon is cut short");
            p.icons.push_back({getLe32(block + at - length), value.substr(4)});
            break;
        case tagDigest:
            if (length != p.archiveDigest.size()) return damaged("the archive digest is cut short");
            std::memcpy(p.archiveDigest.data(), value.data(), length);
            p.hasDigest = true;
            break;
        case tagInstallerDigest:
            // Unknown to version 1, whose readers would refuse it: a field of version 2 only.
            if (version < 2) return damaged("unknown product block field " + std::to_string(tag));
            if (length != p.installerDigest.size())
                return damaged("the installer digest is cut short");
            std::memcpy(p.installerDigest.data(), value.data(), length);
            p.hasInstallerDigest = true;
            break;
        case tagStartup:
        case tagTerminal:
            if (length != 1 || uint8_t(value[0]) > 1)
                return damaged("a product block's switch is neither 0 nor 1");
            (tag == tagStartup ? p.startup : p.terminal) = value[0] == 1;
            break;
        case tagRelease:
            if (!isReleaseText(value)) return damaged("the product block's release is no release");
            p.release = value;
            break;
        case tagConfig:
            if (!isBareProgramName(value))
                return damaged("the product block's configuration file is no bare file name");
            p.config.push_back(value);
            break;
        default:
            if (std::string *text = languageText(p, tag)) {
                *text = value;
                break;
            }
            return damaged("unknown product block field " + std::to_string(tag));
        }
    }
    if (p.name.empty() || p.program.empty())
        return damaged("the product block names no product or program");
    // From version 2 on a block always names both digests, so that its signature always covers
    // the whole package.
    if (version >= 2 && (!p.hasDigest || !p.hasInstallerDigest))
        return damaged("the product block names no SHA-256 of the installer part and the archive");
    for (const ProductIcon &icon : p.icons)
        if (std::string why; !isProductIconPng(icon.png, icon.size, why)) return damaged(why);
    // The block is read before anything checks it against a key: what it names must stay a file
    // in the destination and a menu entry's plain value, whoever made it.
    if (!isBareProgramName(p.program))
        return damaged("the product block's program is no bare file name");
    for (const std::string &category : p.categories)
        if (!isMenuName(category))
            return damaged("the product block's menu category is no category name");
    std::vector<const std::string *> lines = {&p.license},
                                     single = {&p.name, &p.destination, &p.version};
    for (size_t i = 0; i < languages::count; ++i) {
        single.push_back(&p.done[i]);
        lines.push_back(&p.welcome[i]);
        lines.push_back(&p.licenses[i]);
    }
    for (const std::string &text : p.credits)
        single.push_back(&text);
    for (const std::string *text : single)
        if (hasControlCharacter(*text, false))
            return damaged("the product block's texts hold control characters");
    for (const std::string *text : lines)
        if (hasControlCharacter(*text, true))
            return damaged("the product block's texts hold control characters");
    // The licence goes to its page as it is, host text: the toolkits take nothing but UTF-8.
    std::u32string characters;
    bool utf8 = cp::decodeUtf8(p.license, characters);
    for (const std::string &text : p.licenses)
        utf8 = utf8 && cp::decodeUtf8(text, characters);
    if (!utf8) return damaged("the product block's licence is no UTF-8 text");
    result.state = ProductBlock::valid;
    result.fault.clear();
}
