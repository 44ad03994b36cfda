// The product a package installs: its names, texts, icon and menu categories, and the product
// block that carries them in the package between the installer and the archive.
//
// The block, right before the archive offset that the trailer names (the trailer and the archive
// stay as they are):
//
//   body       fields, each a tag byte, a 32-bit length and that many bytes (product.cpp)
//   signature  nothing, or the signer's Ed25519 public key (32 bytes) and the signature of the
//              body (64 bytes)
//   footer     productFooterSize bytes: the magic "ZEFPRDCT", the block format's version, the
//              body's length, the signature's length and the CRC-32 of everything before the CRC
//              from the body's first byte on (all 32-bit little-endian)
//
// so that the block is found from the archive offset alone, without a look into the archive. A
// package without a block installs the built-in product, Zefrin/2. Texts are UTF-8.
//
// What a signature covers: the body, and through the body's two SHA-256 fields every other byte
// of the package. Version 2 bodies name the SHA-256 of the installer part (every byte before the
// block) and of the archive; the trailer follows from where the block ends. So a package whose
// installer part, block or archive was replaced, lengthened or shortened no longer matches its
// signature. Version 1 bodies name only the archive's: their signature says nothing of the code
// that runs, and is reported so, never as good.
//
// Where a block must be: the installer is an ELF executable, whose headers say where it ends
// (executableEnd, package.h). Between that end and the archive offset lies exactly one block or
// nothing; bytes there that do not end in a footer with the magic are a damaged block, not an
// absent one, and a block that does not begin at the installer's end is damaged as well. A
// missing magic means that there is no block only before an installer part that is no ELF file
// (which no installer of ours is), and at the end of a file without a trailer (an uninstaller
// without a block, or a package whose trailer is damaged, which the trailer's check reports).
#pragma once

#include "languages.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

// The sizes of a product icon's pictures in a package: those of the menu entry and of the
// dialogs' icons. A block's picture is a PNG of exactly one of these sizes, told by its header
// before anything decodes it (isProductIconPng).
inline constexpr unsigned productIconSizes[] = {32, 40};
// The largest picture, pixels a side, that zefpack scales a description's icon down from.
inline constexpr unsigned productIconSourceMax = 4096;

struct ProductIcon {
    unsigned size = 0; // a square of size x size pixels
    std::string png;

    bool operator==(const ProductIcon &) const = default;
};

struct Product {
    std::string name;        // window titles, session title, start-up and menu entries, profile
    std::string program;     // the member the installer starts
    std::string destination; // the destination the options dialog proposes
    std::string version;     // the options dialog's credits box title
    std::vector<std::string> credits;    // the credits lines
    std::vector<std::string> categories; // the menu entry's categories
    // One text for each language, in the order of its rows (languages.h). The welcome text's
    // lines are separated by '\n'; empty texts keep the installer's own.
    std::array<std::string, languages::count> welcome;
    std::array<std::string, languages::count> done;
    // The licence the user accepts before the options dialog (productLicenseText): one text for
    // every language, or one for each; empty: none. Lines are separated by '\n'.
    std::string license;
    std::array<std::string, languages::count> licenses;
    std::vector<ProductIcon> icons; // empty: the installer's own icon
    // Whether the options dialog opens with its start-up box ticked and --target adds the
    // start-up entry without being asked (--startup, --no-startup).
    bool startup = true;
    bool terminal = false; // the program runs in a terminal, which its menu entry asks for
    // The release, dotted numbers ("1.0.2"; empty: none named), by which an install over an
    // earlier one tells an upgrade from a reinstall or a downgrade; and the files the user may
    // change (bare names), which an upgrade keeps when they were changed.
    std::string release;
    std::vector<std::string> config;
    bool hasDigest = false;
    std::array<uint8_t, 32> archiveDigest{};   // SHA-256 of the archive
    bool hasInstallerDigest = false;           // always in a version 2 block, never in version 1
    std::array<uint8_t, 32> installerDigest{}; // SHA-256 of the installer part

    bool operator==(const Product &) const = default;
};

// The product of a package without a block.
const Product &builtinProduct();

// Whether `release` is dotted numbers: one to nine digits, then more of them after single dots.
bool isReleaseText(const std::string &release);
// -1, 0 or 1 as release `a` is older than, the same as or newer than `b`, number by number (a
// missing number counts as 0: "1.0" is "1.0.0"). Both are release texts.
int compareReleases(const std::string &a, const std::string &b);

// The product of the package being installed (the built-in one until setCurrentProduct).
const Product &currentProduct();
void setCurrentProduct(const Product &product);

// The licence as the licence page shows it and --show-license prints it: the one for every
// language, or each language's in the order of the rows, a blank line between; every text ends
// with a line end. Empty when the product has none, which shows no licence page.
std::string productLicenseText(const Product &product);
// The longest licence text (each of them) that zefpack takes: far more than any licence, far
// less than a block may hold.
inline constexpr size_t productLicenseMax = 256 * 1024;

// The stem of the product's desktop file names and of its start-up entry's object identifier:
// the program's name without its extension, lower case, every character but ASCII letters,
// digits, '-' and '_' made '_' ("zefrin2.exe" gives "zefrin2").
std::string productStem(const Product &product);

// A product text in the code page of the window layer's program texts (850) or of the dialog
// templates (437); zefpack refuses a description whose texts those cannot hold.
std::string productTextCp850(const std::string &utf8);
std::string productTextCp437(const std::string &utf8);

// The first character of `utf8` (well-formed UTF-8) that code page 437 or 850 lacks; 0 when both
// hold every one.
char32_t characterOutsideCodePages(const std::string &utf8);

// The categories of the Desktop Menu registry that a menu entry may list: its main categories
// and its additional ones as desktop-file-validate knows them (the reserved ones are for a
// desktop's own entries). `needs` names a category that must be listed beside this one, or is
// null.
struct MenuCategory {
    const char *name;
    bool main;
    const char *needs;
};
// The registered category of that name (case matters), or null.
const MenuCategory *registeredMenuCategory(const std::string &name);
// Every registered category, main categories first.
std::span<const MenuCategory> registeredMenuCategories();

// The rules for what a product names, which zefpack applies to a description and the installer
// to a block: the program is a name a file can take (dosnames.h) without control characters; a menu
// category is a menu name (pmmenu.h isMenuName); texts hold no control characters (a welcome
// text's lines are separated by '\n').
bool isBareProgramName(const std::string &name);
bool hasControlCharacter(const std::string &text, bool lines);

// Whether `png` is a PNG picture of `size` x `size` pixels, by its signature and header, made of
// nothing but the chunks of a plain picture (no compressed text or colour profile, no
// animation): what a block's icon may be, so that no picture a back end would spend more than a
// few kilobytes on decoding reaches one. Else false with the reason in `why`.
bool isProductIconPng(const std::string &png, unsigned size, std::string &why);

// The block's fixed parts. A reader refuses a field it does not know, so a field that says
// something a default says as well (startup, terminal, no licence) is written only when it
// differs: the block of a product that keeps the defaults is what it was before the field
// existed.
inline constexpr char productMagic[] = "ZEFPRDCT"; // 8 bytes, without the terminator
// The version zefpack writes; version 1 blocks (no installer digest) are still read.
inline constexpr uint32_t productBlockVersion = 2;
inline constexpr uint32_t productBlockOldestVersion = 1;
inline constexpr size_t productFooterSize = 24;
inline constexpr size_t productKeySize = 32;
inline constexpr size_t productSignatureSize = 64;
inline constexpr size_t productSignedSize = productKeySize + productSignatureSize;
// Far more than a description with its icon needs: a larger length is damage.
inline constexpr size_t productBodyMax = 1 << 20;

// The CRC-32 that a block's footer ends with, over the `size` bytes of the block before it.
uint32_t productBlockCrc(const uint8_t *block, size_t size);

// The body of a block for `product`.
std::vector<uint8_t> encodeProductBody(const Product &product);

// A whole block: `body`, the signature part (empty, or productSignedSize bytes) and the footer
// naming `version`.
std::vector<uint8_t> assembleProductBlock(const std::vector<uint8_t> &body,
                                          const std::vector<uint8_t> &signature,
                                          uint32_t version = productBlockVersion);

// What a package's bytes before its archive say of a block.
struct ProductBlock {
    enum State { absent, valid, damaged } state = absent;
    std::string fault; // for `damaged`: what is wrong
    // For `damaged`: whether the fault lies in the block's own bytes (at `offset`), or in what
    // they say of the rest of the package (the installer part does not match its digest).
    bool faultInBlock = true;
    uint64_t offset = 0;            // where the block begins in the package
    uint32_t version = 0;           // the footer's, for `valid`
    std::vector<uint8_t> body;      // as stored, which the signature covers
    std::vector<uint8_t> signature; // empty, or the public key and the signature
    Product product;
};

// The lengths that the footer at `footer` (productFooterSize bytes) names; false when it does not
// begin with the magic.
bool readProductFooter(const uint8_t *footer, uint32_t *version, uint32_t *bodyLength,
                       uint32_t *signatureLength);

// Checks the `size` bytes at `block` (the block as located by its footer, its last bytes) and
// decodes its body into `result`.
void decodeProductBlock(const uint8_t *block, size_t size, ProductBlock &result);
