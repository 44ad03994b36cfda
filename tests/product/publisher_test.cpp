// What a publisher meets on the way to a package: each mistake that zefpack refuses, or warns
// of, with the message that says what to do instead; the start-up box's default and the terminal
// switch on their way from the description through the product block to the options dialog,
// --target and the menu entry; the menu categories against desktop-file-validate; and `zefpack t
// -q`, which prints only what fails and the last line.
#include "pmmenu.h"
#include "product.h"
#include "product_fixture.h"
#include "scratch_dir.h"
#include "tmux.h"

#include <png.h>

#include <cstdlib>
#include <functional>
#include <sstream>
#include <unistd.h>

namespace {

using namespace productfixture;

using testsupport::readText;

// A real picture of `size` x `size` pixels, which libpng reads whole.
void writePng(const fs::path &path, unsigned size) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = image.height = size;
    image.format = PNG_FORMAT_RGBA;
    const std::vector<uint8_t> pixels(size_t(size) * size * 4, 0x80);
    ASSERT_TRUE(png_image_write_to_file(&image, path.c_str(), 0, pixels.data(), 0, nullptr))
        << image.message;
}

// desktop-file-validate, where it is installed.
std::string validator() {
    const char *path = std::getenv("PATH");
    std::istringstream dirs(path ? path : "/usr/bin:/bin");
    for (std::string dir; std::getline(dirs, dir, ':');)
        if (::access((dir + "/desktop-file-validate").c_str(), X_OK) == 0)
            return dir + "/desktop-file-validate";
    return "";
}

// What desktop-file-validate says of `entry` that is more than a hint ("" when nothing); an
// error it calls not yet fatal counts.
std::string validationErrors(const std::string &entry) {
    const Result r = testsupport::runProgram(validator(), {entry});
    std::string errors;
    std::istringstream lines(r.out + r.err);
    for (std::string line; std::getline(lines, line);)
        if (line.find("hint:") == std::string::npos) errors += line + "\n";
    return r.status == 0 ? errors : "status " + std::to_string(r.status) + ": " + errors;
}

// ---- mistakes, each with its message -----------------------------------------------------------

struct Mistake {
    const char *name;
    std::map<std::string, std::string> change; // description lines, by key
    std::vector<std::string> args;             // beside --product hello.toml (none: no --product)
    std::vector<std::string> files = {"hello", "readme.txt"};
    int status = 1;
    std::string message;     // on standard error
    std::string absent = ""; // what the message must not say
    std::function<void()> prepare = [] {};
};

void PrintTo(const Mistake &m, std::ostream *out) {
    *out << m.name;
}

class PublisherMistake : public ProductTest, public ::testing::WithParamInterface<Mistake> {};

TEST_P(PublisherMistake, IsNamedWithWhatToDo) {
    const Mistake &m = GetParam();
    writeText("hello.toml", description(m.change));
    m.prepare();
    const Result r = package("p.exe", m.args, m.files);
    EXPECT_EQ(r.status, m.status) << r.err;
    EXPECT_NE(r.err.find(m.message), std::string::npos) << r.err;
    if (!m.absent.empty()) {
        EXPECT_EQ(r.err.find(m.absent), std::string::npos) << r.err;
    }
    EXPECT_EQ(fs::exists("p.exe"), m.status == 0);
}

const std::vector<std::string> withProduct = {"--product", "hello.toml"};

std::map<std::string, std::string> destination(const std::string &line) {
    return {{"destination", "destination = " + line}};
}

std::map<std::string, std::string> categories(const std::string &list) {
    return {{"categories", "categories = " + list}};
}

INSTANTIATE_TEST_SUITE_P(
    Package, PublisherMistake,
    ::testing::Values(
        Mistake{.name = "noProgramWithoutDescription",
                .files = {"readme.txt"},
                .message = "no member is named zefrin2.exe, the program the installer starts; to "
                           "ship another program, name it in a product description (--product "
                           "FILE, its key program); p.exe not written"},
        Mistake{.name = "noProgramOfTheDescription",
                .args = withProduct,
                .files = {"readme.txt", "zefrin2.exe"},
                .message = "no member is named hello, the program that hello.toml names; p.exe "
                           "not written"},
        Mistake{.name = "welcomeOfThirteenLines",
                .change = {{"de.welcome", "welcome = \"1\\n2\\n3\\n4\\n5\\n6\\n7\\n8\\n9\\n10\\n11"
                                          "\\n12\\n13\""}},
                .args = withProduct,
                .message = "hello.toml: de.welcome: has 13 lines; the welcome box holds 8; p.exe "
                           "not written",
                .absent = "line 9"},
        Mistake{.name = "fourCreditsLines",
                .change = {{"credits", R"(credits = ["a", "b", "c", "d"])"}},
                .args = withProduct,
                .message = "hello.toml: credits: has 4 lines; the credits box holds 3"},
        Mistake{.name = "euro",
                .change = {{"name", R"(name = "Hello €")"}},
                .args = withProduct,
                .message = "hello.toml: name: line 1 holds \"€\" (U+20AC), which the installer's "
                           "dialogs cannot show: they show the characters of code pages 437 and "
                           "850"},
        Mistake{.name = "cyrillicOnAWelcomeLine",
                .change = {{"en.welcome", "welcome = \"Welcome!\\nПривет\""}},
                .args = withProduct,
                .message = "hello.toml: en.welcome: line 2 holds \"П\" (U+041F)"},
        Mistake{.name = "cyrillicInACreditsLine",
                .change = {{"credits", R"(credits = ["Hello team", "Жук"])"}},
                .args = withProduct,
                .message = "hello.toml: credits: line 2 holds \"Ж\" (U+0416)"},
        Mistake{.name = "destinationInTheHome",
                .change = destination(R"("~/hello")"),
                .args = withProduct,
                .message = "hello.toml: destination: \"~/hello\" is no absolute path (nothing "
                           "expands '~'); a destination is a folder on a drive, such as C:\\HELLO "
                           "(C: is the user's home, Z: the root /), or a host path such as "
                           "/opt/hello"},
        Mistake{.name = "relativeDestination",
                .change = destination(R"("hello")"),
                .args = withProduct,
                .message = "destination: \"hello\" is no absolute path"},
        Mistake{.name = "driveWithoutSeparator",
                .change = destination(R"('C:HELLO')"),
                .args = withProduct,
                .message = "destination: \"C:HELLO\" is no absolute path"},
        Mistake{.name = "rootAsDestination",
                .change = destination(R"('C:\')"),
                .args = withProduct,
                .message = "destination: \"C:\\\" is a root; a destination is a folder below it"},
        Mistake{.name = "wildcardInDestination",
                .change = destination(R"('C:\HELLO\*')"),
                .args = withProduct,
                .message = "destination: the folder name \"*\" holds a wildcard"},
        Mistake{.name = "backslashInDoubleQuotes",
                .change = destination(R"("C:\HELLO")"),
                .args = withProduct,
                .message = "hello.toml:3:19: Error while parsing string: unknown escape sequence "
                           "'\\H' (in double quotes a backslash begins an escape: write a path "
                           "such as C:\\HELLO in single quotes ('C:\\HELLO'), or double each "
                           "backslash); p.exe not written"},
        Mistake{.name = "backslashUInDoubleQuotes",
                .change = destination(R"("C:\Users\hello")"),
                .args = withProduct,
                .message = "(in double quotes a backslash begins an escape: write a path such as "
                           "C:\\HELLO in single quotes"},
        Mistake{.name = "backslashTInDoubleQuotes",
                .change = destination(R"("C:\temp")"),
                .args = withProduct,
                .message = "hello.toml: destination: line 1 holds the control character U+0009; "
                           "in double quotes a backslash begins an escape"},
        Mistake{.name = "unregisteredCategory",
                .change = categories(R"(["Utility", "Foo"])"),
                .args = withProduct,
                .message = "hello.toml: categories: \"Foo\" is no registered category of the "
                           "Desktop Menu"},
        Mistake{.name = "reservedCategory",
                .change = categories(R"(["Utility", "Screensaver"])"),
                .args = withProduct,
                .message = "categories: \"Screensaver\" is no registered category"},
        Mistake{.name = "categoryInTheWrongCase",
                .change = categories(R"(["utility"])"),
                .args = withProduct,
                .message = "categories: \"utility\" is no registered category"},
        Mistake{.name = "audioWithoutAudioVideo",
                .change = categories(R"(["Audio"])"),
                .args = withProduct,
                .message = "categories: \"Audio\" needs \"AudioVideo\" beside it"},
        Mistake{.name = "startupNotABoolean",
                .change = {{"startup", R"(startup = "no")"}},
                .args = withProduct,
                .message = "hello.toml: startup: neither true nor false"},
        Mistake{.name = "signWithThePublicKey",
                .args = {"--product", "hello.toml", "--sign", "acme.pub"},
                .message = "acme.pub is a public key; sign with acme.key; p.exe not written",
                .prepare =
                    [] {
                        ASSERT_EQ(zefpack({"keygen", "acme"}).status, 0);
                    }},
        Mistake{.name = "signWithThePublicKeyKeptPrivate",
                .args = {"--product", "hello.toml", "--sign", "acme.pub"},
                .message = "acme.pub is a public key; sign with acme.key",
                .prepare =
                    [] {
                        ASSERT_EQ(zefpack({"keygen", "acme"}).status, 0);
                        fs::permissions("acme.pub", fs::perms(0600));
                    }},
        Mistake{.name = "iconOfEightPixels",
                .change = {{"icon", R"(icon = "art/small.png")"}},
                .args = withProduct,
                .message = "hello.toml: icon: art/small.png is 8x8 pixels, fewer than the 32x32 "
                           "of the smallest place it is shown in; scaled up it would only blur",
                .prepare = [] { writePng("art/small.png", 8); }},
        Mistake{.name = "iconOneBelowTheSmallest",
                .change = {{"icon", R"(icon = "art/small.png")"}},
                .args = withProduct,
                .message = "is 31x31 pixels, fewer than the 32x32",
                .prepare = [] { writePng("art/small.png", 31); }},
        // What passes, some of it with a warning.
        Mistake{.name = "iconOfTheSmallestSize",
                .change = {{"icon", R"(icon = "art/small.png")"}},
                .args = withProduct,
                .status = 0,
                .message = "",
                .absent = "icon",
                .prepare = [] { writePng("art/small.png", 32); }},
        Mistake{.name = "noMainCategory",
                .change = categories(R"(["TextEditor"])"),
                .args = withProduct,
                .status = 0,
                .message = "zefpack: warning: hello.toml: categories: none is a main category "
                           "(AudioVideo, Audio, Video, Development, Education, Game, Graphics, "
                           "Network, Office, Science, Settings, System, Utility)"},
        Mistake{.name = "categoryOfOnesOwn",
                .change = categories(R"(["Utility", "X-Hello", "TextEditor"])"),
                .args = withProduct,
                .status = 0,
                .message = "",
                .absent = "categories"},
        Mistake{.name = "driveOutsideTheDefaultTable",
                .change = destination(R"('D:\HELLO')"),
                .args = withProduct,
                .status = 0,
                .message = "zefpack: warning: hello.toml: destination: the drive D: is there only "
                           "where INSTZEF_DRIVES names it"},
        Mistake{.name = "hostPath",
                .change = destination(R"("/opt/hello")"),
                .args = withProduct,
                .status = 0,
                .message = "",
                .absent = "destination"}),
    [](const auto &info) { return std::string(info.param.name); });

// An installer that is a package already would carry its archive into the new package.
TEST_F(ProductTest, APackageIsNoInstaller) {
    ASSERT_EQ(package("first.exe", {"--product", "hello.toml"}).status, 0);
    uint32_t archiveOffset = 0;
    blockOf("first.exe", &archiveOffset);
    const Result r = zefpack(
        {"package", "-q", "-o", "p.exe", "--installer", "first.exe", "zefrin2.exe", "readme.txt"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("first.exe is already a package (its archive begins at byte " +
                         std::to_string(archiveOffset) +
                         "); give the installer as built; p.exe not written"),
              std::string::npos)
        << r.err;
    EXPECT_FALSE(fs::exists("p.exe"));
}

// ---- startup and terminal ----------------------------------------------------------------------

TEST(ProductSwitches, TravelInTheBlockAndLeaveOlderBlocksAsTheyWere) {
    Product p = builtinProduct();
    p.hasDigest = p.hasInstallerDigest = true;
    const std::vector<uint8_t> plain = encodeProductBody(p);
    const std::pair<bool, bool> switches[] = {{false, false}, {true, true}, {false, true}};
    for (const auto &[startup, terminal] : switches) {
        Product q = p;
        q.startup = startup;
        q.terminal = terminal;
        const std::vector<uint8_t> block = assembleProductBlock(encodeProductBody(q), {});
        ProductBlock read;
        decodeProductBlock(block.data(), block.size(), read);
        ASSERT_EQ(read.state, ProductBlock::valid) << read.fault;
        EXPECT_EQ(read.product.startup, startup);
        EXPECT_EQ(read.product.terminal, terminal);
    }
    // The defaults add nothing, so a product that keeps them has the block it had before; a
    // block from before the switches reads with the defaults.
    Product ticked = p;
    ticked.startup = true;
    ticked.terminal = false;
    EXPECT_EQ(encodeProductBody(ticked), plain);
    const Bytes old = testarj::readFile(OLD_BLOCK);
    ProductBlock read;
    decodeProductBlock(old.data(), old.size(), read);
    ASSERT_EQ(read.state, ProductBlock::valid) << read.fault;
    EXPECT_TRUE(read.product.startup);
    EXPECT_FALSE(read.product.terminal);

    // A switch of another length or value is damage.
    for (const std::vector<uint8_t> &field :
         {std::vector<uint8_t>{14, 1, 0, 0, 0, 2}, std::vector<uint8_t>{15, 0, 0, 0, 0},
          std::vector<uint8_t>{15, 2, 0, 0, 0, 1, 1}}) {
        std::vector<uint8_t> body = plain;
        body.insert(body.end(), field.begin(), field.end());
        const std::vector<uint8_t> block = assembleProductBlock(body, {});
        decodeProductBlock(block.data(), block.size(), read);
        EXPECT_EQ(read.state, ProductBlock::damaged);
        EXPECT_NE(read.fault.find("switch"), std::string::npos) << read.fault;
    }
}

TEST_F(ProductTest, TheDescriptionsSwitchesReachTheBlock) {
    writeText("hello.toml",
              description({{"startup", "startup = false"}, {"terminal", "terminal = true"}}));
    ASSERT_EQ(package("p.exe", {"--product", "hello.toml"}).status, 0);
    ProductBlock block = blockOf("p.exe");
    ASSERT_EQ(block.state, ProductBlock::valid) << block.fault;
    EXPECT_FALSE(block.product.startup);
    EXPECT_TRUE(block.product.terminal);
    writeText("hello.toml", description());
    ASSERT_EQ(package("q.exe", {"--product", "hello.toml"}).status, 0);
    block = blockOf("q.exe");
    EXPECT_TRUE(block.product.startup);
    EXPECT_FALSE(block.product.terminal);
}

// An install into a home of its own, with the package's command line.
class Installed : public ProductTest {
  protected:
    void SetUp() override {
        ProductTest::SetUp();
        home = dir() / "home";
        fs::create_directory(home);
    }
    Result install(const std::string &package, const std::vector<std::string> &options) {
        std::vector<std::string> args = {"--user", "--target", (home / "hello").string(),
                                         "--no-start"};
        args.insert(args.end(), options.begin(), options.end());
        return testsupport::runProgram((dir() / package).string(), args,
                                       {.env = {"HOME=" + home.string(), "XDG_CONFIG_HOME=",
                                                "XDG_DATA_HOME=", "INSTZEF_DRIVES="}});
    }
    size_t startupEntries() const {
        const fs::path autostart = home / ".config/autostart";
        if (!fs::exists(autostart)) return 0;
        return size_t(std::distance(fs::directory_iterator(autostart), fs::directory_iterator()));
    }
    fs::path home;
};

struct StartupCase {
    const char *name;
    const char *description; // the line, or "" for none
    std::vector<std::string> options;
    size_t entries;
};

void PrintTo(const StartupCase &c, std::ostream *out) {
    *out << c.name;
}

class TargetStartup : public Installed, public ::testing::WithParamInterface<StartupCase> {};

// --target adds the start-up entry as the options dialog's box would: unless the description
// unticks the box, and then only when --startup asks.
TEST_P(TargetStartup, AddsTheEntryAsTheBoxWouldBeTicked) {
    const StartupCase &c = GetParam();
    std::map<std::string, std::string> change;
    if (*c.description) change["startup"] = c.description;
    writeText("hello.toml", description(change));
    ASSERT_EQ(package("p.exe", {"--product", "hello.toml"}).status, 0);
    const Result r = install("p.exe", c.options);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(startupEntries(), c.entries);
}

INSTANTIATE_TEST_SUITE_P(
    Description, TargetStartup,
    ::testing::Values(StartupCase{"tickedByDefault", "", {}, 1},
                      StartupCase{"tickedNoStartup", "", {"--no-startup"}, 0},
                      StartupCase{"unticked", "startup = false", {}, 0},
                      StartupCase{"untickedStartup", "startup = false", {"--startup"}, 1},
                      StartupCase{
                          "untickedLastWins", "startup = false", {"--startup", "--no-startup"}, 0},
                      StartupCase{"tickedExplicitly", "startup = true", {}, 1}),
    [](const auto &info) { return std::string(info.param.name); });

// The package's --help says which of the two is the default.
TEST_F(ProductTest, HelpNamesTheStartupDefault) {
    writeText("hello.toml", description({{"startup", "startup = false"}}));
    ASSERT_EQ(package("p.exe", {"--product", "hello.toml"}).status, 0);
    Result r = testsupport::runProgram((dir() / "p.exe").string(), {"--help"});
    EXPECT_NE(r.out.find("--startup          start Hällo at log-in\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("--no-startup       do not start Hällo at log-in (the default)\n"),
              std::string::npos)
        << r.out;
    r = testsupport::runProgram(INSTALLER, {"--help"});
    EXPECT_NE(r.out.find("--startup          show the watch word at log-in (the default)\n"),
              std::string::npos)
        << r.out;
}

TEST_F(Installed, ATerminalProgramsMenuEntryAsksForATerminal) {
    for (const bool terminal : {true, false}) {
        fs::remove_all(home);
        fs::create_directory(home);
        writeText("hello.toml",
                  description({{"terminal", terminal ? "terminal = true" : "terminal = false"}}));
        fs::remove("p.exe");
        ASSERT_EQ(package("p.exe", {"--product", "hello.toml"}).status, 0);
        const Result r = install("p.exe", {});
        ASSERT_EQ(r.status, 0) << r.err;
        const fs::path entry = home / ".local/share/applications/hello.desktop";
        const std::string text = readText(entry);
        EXPECT_NE(text.find(terminal ? "\nTerminal=true\n" : "\nTerminal=false\n"),
                  std::string::npos)
            << text;
        if (validator().empty()) GTEST_SKIP() << "desktop-file-validate is not installed";
        EXPECT_EQ(validationErrors(entry.string()), "") << text;
    }
}

// The options dialog opens with the box as the description says, and "~Install" adds the
// start-up entry only when it is ticked (the terminal dialogs, driven through tmux).
class OptionsDialogStartup : public Installed, public ::testing::WithParamInterface<bool> {};

TEST_P(OptionsDialogStartup, OpensWithTheBoxAsTheDescriptionSays) {
    if (!Tmux::available()) GTEST_SKIP() << "tmux is not installed";
    const bool startup = GetParam();
    writeText("hello.toml",
              description({{"startup", startup ? "startup = true" : "startup = false"}}));
    ASSERT_EQ(package("p.exe", {"--product", "hello.toml"}).status, 0);
    Tmux terminal(80, 25,
                  "env -i PATH=/usr/bin:/bin HOME=" + shellQuote(home.string()) +
                      " LANG=C.UTF-8 TERM=xterm " + shellQuote((dir() / "p.exe").string()) +
                      " --user; echo \"exit $?\" > " + shellQuote((home / "exit").string()) +
                      "; sleep 60");
    const auto shows = [&](const std::string &text) {
        return waitUntil([&] { return terminal.screen().find(text) != std::string::npos; });
    };
    ASSERT_TRUE(shows("Dieses Programm installiert Hällo.")) << terminal.screen();
    terminal.key("Enter");
    ASSERT_TRUE(shows("Beim Rechnerstart Hällo starten/")) << terminal.screen();
    EXPECT_TRUE(shows(std::string(startup ? "[x]" : "[ ]") + "Beim Rechnerstart Hällo starten/"))
        << terminal.screen();
    terminal.key("Enter"); // "~Install" into the proposed destination, C:\HELLO in the home
    ASSERT_TRUE(shows("Hällo startet jetzt.")) << terminal.screen();
    terminal.key("Enter");
    ASSERT_TRUE(waitUntil([&] { return fs::exists(home / "exit"); })) << terminal.screen();
    EXPECT_EQ(readText(home / "exit"), "exit 0\n");
    EXPECT_TRUE(fs::exists(home / "HELLO" / "hello"));
    EXPECT_EQ(startupEntries(), startup ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(Box, OptionsDialogStartup, ::testing::Values(true, false),
                         [](const auto &info) { return info.param ? "ticked" : "unticked"; });

// ---- the registered categories -----------------------------------------------------------------

// Every category zefpack takes makes a menu entry that desktop-file-validate passes, each with the
// one it needs beside it; one it refuses fails the check (so that the check can fail).
TEST_F(Installed, EveryRegisteredCategoryPassesTheValidator) {
    if (validator().empty()) GTEST_SKIP() << "desktop-file-validate is not installed";
    ::setenv("XDG_DATA_HOME", (dir() / "data").c_str(), 1);
    const std::string program = (dir() / "hello").string(), folder = dir().string();
    const auto entryWith = [&](const std::string &categories, bool terminal) {
        const MenuProgram menu{"Hello", "hello", program.c_str(),    folder.c_str(), nullptr,
                               nullptr, 0,       categories.c_str(), terminal};
        std::vector<DesktopFile> written;
        EXPECT_TRUE(menuCreateEntry(menu, &written)) << categories;
        return (dir() / "data/applications/hello.desktop").string();
    };
    size_t main = 0, index = 0;
    for (const MenuCategory &c : registeredMenuCategories()) {
        main += c.main;
        const std::string categories =
            std::string(c.name) + ";" + (c.needs ? std::string(c.needs) + ";" : "");
        // Every other one for a program that runs in a terminal.
        const std::string entry = entryWith(categories, index++ % 2 == 1);
        EXPECT_EQ(validationErrors(entry), "") << categories << "\n" << readText(entry);
    }
    EXPECT_EQ(main, 13u); // the Desktop Menu's main categories
    EXPECT_NE(validationErrors(entryWith("Screensaver;", false)), "");
    EXPECT_NE(validationErrors(entryWith("Audio;", false)), "");
    ::unsetenv("XDG_DATA_HOME");
}

// ---- t -q
// -----------------------------------------------------------------------------------------

TEST_F(ProductTest, QuietTestPrintsWhatFailsAndTheLastLine) {
    ASSERT_EQ(zefpack({"keygen", "acme"}).status, 0);
    ASSERT_EQ(package("p.exe", {"--product", "hello.toml", "--sign", "acme.key"}).status, 0);
    Result r = zefpack({"t", "-q", "--key", "acme.pub", "p.exe"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    ASSERT_EQ(r.out.find('\n'), r.out.size() - 1) << r.out; // one line
    EXPECT_EQ(r.out.rfind("2 members tested, all OK; installer SHA-256 OK; archive SHA-256 OK; "
                          "signature OK, key ",
                          0),
              0u)
        << r.out;
    // Without -q the same checks, each on a line of its own, after every member's.
    r = zefpack({"t", "--key", "acme.pub", "p.exe"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("Testing hello"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("2 members tested, all OK\nInstaller SHA-256 OK\nArchive SHA-256 OK\n"
                         "Signature OK, key "),
              std::string::npos)
        << r.out;

    // A member that fails its CRC is named, the whole ones are not.
    std::vector<testarj::Member> members(3);
    for (size_t i = 0; i < members.size(); ++i) {
        members[i].name = "member" + std::to_string(i);
        members[i].data = testarj::bytesOf("data of member " + std::to_string(i));
    }
    members[1].crc = 0x12345678;
    testarj::writeFile("damaged.arj", testarj::archive(members));
    r = zefpack({"t", "-q", "damaged.arj"});
    EXPECT_EQ(r.status, 8);
    std::string name = "member1";
    name.resize(40, ' ');
    EXPECT_EQ(r.out, "Testing " + name + " CRC error\n3 members tested, 1 failed\n");
}

} // namespace
