// The second demo product (sample/greet), packed by the build with its own description, installed
// end to end through the terminal dialogs as a user would: its texts on the screen, its name in
// the window titles, the start-up and menu entries and the profile, its greeting at the end; then
// its uninstaller, which asks under the product's name.
#include "cpconv.h"
#include "run_program.h"
#include "scratch_dir.h"
#include "text_fit.h"
#include "tmux.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace {

namespace fs = std::filesystem;

using testsupport::readText;

class Greeter : public testsupport::ScratchDirTest {};

TEST_F(Greeter, InstallsThroughTheTerminalUnderItsOwnName) {
    if (!Tmux::available()) GTEST_SKIP() << "tmux is not installed";
    const fs::path home = dir() / "home";
    fs::create_directories(home);
    // Typing stops at 32 characters: a short destination.
    const fs::path dest = "/tmp/greet-" + std::to_string(getpid());
    fs::remove_all(dest);
    Tmux terminal(80, 25,
                  "env -i PATH=/usr/bin:/bin HOME=" + shellQuote(home.string()) +
                      " LANG=C.UTF-8 TERM=xterm " + shellQuote(GREET_PACKAGE) +
                      " --user; echo \"exit $?\" > " + shellQuote((home / "exit").string()) +
                      "; sleep 60");
    const auto shows = [&](const std::string &text) {
        return waitUntil([&] { return terminal.screen().find(text) != std::string::npos; });
    };
    ASSERT_TRUE(shows("Dieses Programm installiert den Grüßer auf Ihrem Rechner."))
        << terminal.screen();
    EXPECT_TRUE(shows("This program installs the greeter on your computer.")) << terminal.screen();
    terminal.key("Enter");
    ASSERT_TRUE(shows("Install - Grüßer")) << terminal.screen();
    EXPECT_TRUE(shows("z.B./e.g.: C:\\GREET")) << terminal.screen();
    EXPECT_TRUE(shows("Grüßer 1.0")) << terminal.screen();
    EXPECT_TRUE(shows("greet@example.org")) << terminal.screen();
    terminal.type(dest.string()); // replaces the proposed destination
    ASSERT_TRUE(shows(dest.string())) << terminal.screen();
    terminal.key("Enter");
    ASSERT_TRUE(shows("Der Grüßer grüßt Sie jetzt.")) << terminal.screen();
    terminal.key("Enter");
    ASSERT_TRUE(waitUntil([&] { return fs::exists(home / "exit"); })) << terminal.screen();
    EXPECT_EQ(readText(home / "exit"), "exit 0\n");

    EXPECT_TRUE(fs::exists(dest / "greet"));
    EXPECT_TRUE(fs::exists(dest / "greetings.de"));
    EXPECT_FALSE(fs::exists(dest / "greetings.en"));
    // The greeter greets in the language chosen (German, as proposed). (Where it was started, on
    // the terminal, the dialogs' screen may still cover what it printed.)
    const fs::path said = home / "said";
    ASSERT_EQ(std::system(
                  ("cd " + shellQuote(dest.string()) + " && ./greet > " + shellQuote(said.string()))
                      .c_str()),
              0);
    EXPECT_EQ(readText(said).rfind("Guten ", 0), 0u) << readText(said);
    const std::string menu = readText(home / ".local/share/applications/greet.desktop");
    EXPECT_NE(menu.find("Name=Grüßer\n"), std::string::npos) << menu;
    EXPECT_NE(menu.find("Icon=greet\n"), std::string::npos) << menu;
    EXPECT_TRUE(fs::exists(home / ".local/share/icons/hicolor/32x32/apps/greet.png"));
    std::string startup;
    for (const auto &e : fs::directory_iterator(home / ".config/autostart"))
        startup += readText(e.path());
    EXPECT_NE(startup.find("Name=Grüßer\n"), std::string::npos) << startup;
    EXPECT_NE(startup.find("X-OS2-ObjectID=<GREET_STARTUP>"), std::string::npos) << startup;
    // The profile's application, in the program's code page 850 (u-umlaut 0x81, sharp s 0xE1).
    const std::string profile = readText(home / ".config/os2/os2.ini");
    EXPECT_NE(profile.find("[\"Gr\\x81\\xE1er\"]"), std::string::npos) << profile;

    // The uninstaller left in the folder (the installer without the archive) still knows the
    // product: it asks and answers under the product's name.
    fs::remove(home / "exit");
    Tmux again(80, 25,
               "env -i PATH=/usr/bin:/bin HOME=" + shellQuote(home.string()) +
                   " LANG=C.UTF-8 TERM=xterm " + shellQuote((dest / "uninstall").string()) +
                   "; echo \"exit $?\" > " + shellQuote((home / "exit").string()) + "; sleep 60");
    ASSERT_TRUE(waitUntil([&] {
        return again.screen().find("Grüßer aus dem Ordner") != std::string::npos;
    })) << again.screen();
    again.key("Enter");
    ASSERT_TRUE(waitUntil([&] {
        return again.screen().find("Grüßer ist entfernt.") != std::string::npos;
    })) << again.screen();
    again.key("Enter");
    ASSERT_TRUE(waitUntil([&] { return fs::exists(home / "exit"); })) << again.screen();
    EXPECT_EQ(readText(home / "exit"), "exit 0\n");
    EXPECT_FALSE(fs::exists(dest));
    EXPECT_FALSE(fs::exists(home / ".local/share/applications/greet.desktop"));
    fs::remove_all(dest);
}

// A TOML basic string of `text` (no quotes, backslashes or control characters in it but '\n').
std::string tomlString(const std::string &text) {
    std::string out = "\"";
    for (const char c : text)
        out += c == '\n' ? std::string("\\n") : c == '\\' ? std::string("\\\\") : std::string(1, c);
    return out + "\"";
}

// The text as a terminal without the letter shows it: in the letter's ASCII spelling.
std::string spelt(const std::string &utf8) {
    std::u32string text;
    if (!cp::decodeUtf8(utf8, text)) return utf8;
    std::string out;
    for (const char32_t c : text)
        out += cp::asciiFallback(c);
    return out;
}

// A terminal's character set and the letters of texts at their limit in it.
struct TerminalCase {
    const char *name;
    const char *lang;
    const char *letter, *mark;
    bool ascii; // the character set lacks the letters: they show in their ASCII spelling
};

void PrintTo(const TerminalCase &c, std::ostream *out) {
    *out << c.name;
}

class TerminalFit : public Greeter, public ::testing::WithParamInterface<TerminalCase> {};

// Texts at the very length zefpack accepts show whole in the terminal dialogs of 80 x 25, which
// give every four dialog units a column: each welcome line, the example destination, the
// version, the credits and the name where the options dialog shows it; in a terminal without
// the letters, in their longer ASCII spelling.
TEST_P(TerminalFit, TextsAtTheirLimitShowWhole) {
    if (!Tmux::available()) GTEST_SKIP() << "tmux is not installed";
    const TerminalCase &c = GetParam();
    const Product p = textfit::productAtTheLimits(c.letter, c.mark);
    {
        std::ofstream toml(dir() / "limits.toml");
        toml << "name = " << tomlString(p.name) << "\nprogram = \"greet\"\n"
             << "destination = " << tomlString(p.destination) << "\n"
             << "version = " << tomlString(p.version) << "\ncredits = [";
        for (size_t i = 0; i < p.credits.size(); ++i)
            toml << (i ? ", " : "") << tomlString(p.credits[i]);
        toml << "]\n[de]\nwelcome = " << tomlString(p.welcome[0])
             << "\ndone = \"Fertig.\"\n[en]\nwelcome = " << tomlString(p.welcome[1])
             << "\ndone = \"Done.\"\n";
    }
    const fs::path package = dir() / "limits-setup";
    const testsupport::RunResult packed = testsupport::runProgram(
        ZEFPACK, {"package", "-q", "-o", package.string(), "--installer", INSTALLER, "--product",
                  (dir() / "limits.toml").string(), GREET_PROGRAM, GREET_DIR "/greetings.de",
                  GREET_DIR "/greetings.en", GREET_DIR "/files.lst"});
    ASSERT_EQ(packed.status, 0) << packed.err;

    const fs::path home = dir() / "home";
    fs::create_directories(home);
    Tmux terminal(80, 25,
                  "env -i PATH=/usr/bin:/bin HOME=" + shellQuote(home.string()) + " LANG=" +
                      c.lang + " TERM=xterm " + shellQuote(package.string()) + "; sleep 60");
    // Once a dialog is up, its texts are there or cut: a short wait each.
    const auto shows = [&](const std::string &text, std::chrono::milliseconds limit) {
        return waitUntil([&] { return terminal.screen().find(text) != std::string::npos; }, limit);
    };
    const auto showsWhole = [&](const std::string &text) {
        return shows(c.ascii ? spelt(text) : text, std::chrono::seconds(2));
    };
    ASSERT_TRUE(shows("< Stop >", std::chrono::seconds(15))) << terminal.screen();
    std::vector<std::string> expected;
    for (const std::string &welcome : p.welcome)
        for (size_t from = 0, end = 0; end != std::string::npos; from = end + 1) {
            end = welcome.find('\n', from);
            expected.push_back(welcome.substr(from, end - from));
        }
    for (const std::string &line : expected)
        EXPECT_TRUE(showsWhole(line)) << line << "\n" << terminal.screen();
    terminal.key("Enter");
    ASSERT_TRUE(shows("destination path", std::chrono::seconds(15))) << terminal.screen();
    expected = {"Install - " + p.name, "Beim Rechnerstart " + p.name + " starten/",
                " start " + p.name + " at system start", "z.B./e.g.: " + p.destination, p.version};
    expected.insert(expected.end(), p.credits.begin(), p.credits.end());
    for (const std::string &text : expected)
        EXPECT_TRUE(showsWhole(text)) << text << "\n" << terminal.screen();
    terminal.key("Escape");
}

INSTANTIATE_TEST_SUITE_P(Terminals, TerminalFit,
                         ::testing::Values(TerminalCase{"utf8", "C.UTF-8", "m", textfit::block,
                                                        false},
                                           TerminalCase{"ascii", "C", "m", "\xC3\xBC", true}),
                         [](const auto &info) { return std::string(info.param.name); });

// The package's own command line speaks of the product, and its list names it.
TEST(GreeterPackage, CommandLineNamesTheProduct) {
    struct Case {
        const char *option;
        const char *shown;
    } cases[] = {
        {"--help", "Installs Grüßer. Without options"},
        {"--help", "do not start Grüßer at log-in"},
        {"--version", "(Grüßer installer) "},
        {"--list", "Product: Grüßer (program greet, Grüßer 1.0)\nSignature: none\n"},
        {"--check", "Archive SHA-256 OK"},
    };
    for (const Case &c : cases) {
        const testsupport::RunResult r = testsupport::runProgram(GREET_PACKAGE, {c.option});
        EXPECT_EQ(r.status, 0) << c.option << "\n" << r.err;
        EXPECT_NE(r.out.find(c.shown), std::string::npos) << c.option << "\n" << r.out;
        EXPECT_EQ(r.out.find("Zefrin"), std::string::npos) << c.option << "\n" << r.out;
    }
}

} // namespace
