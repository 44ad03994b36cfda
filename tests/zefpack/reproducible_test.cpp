// Reproducible packages: two builds from two copies of the same inputs, in other folders, with
// other modification times, umasks, orders of creation, time zones and thread counts, are the same
// byte for byte under SOURCE_DATE_EPOCH; --mtime sets every time; an unusable date is refused.
#include "run_program.h"
#include "writer_fixture.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

namespace writertest {
namespace {

namespace fs = std::filesystem;

constexpr std::time_t EPOCH = 1700000000; // 2023-11-14 22:13:20 UTC
constexpr uint32_t EPOCH_STAMP =
    (43u << 25) | (11u << 21) | (14u << 16) | (22u << 11) | (13u << 5) | 10u;
constexpr std::time_t DAY = 86400;

// The product's files below its folder, in the order a copy creates them.
const char *const productFiles[] = {"zefrin2.exe",     "files.lst",  "b.dat",          "a.dat",
                                    "docs/readme.txt", "docs/B.txt", "sub/z/deep.txt", "a-b.txt"};

class Reproducible : public ExtractorRunTest {
  protected:
    void SetUp() override {
        ExtractorRunTest::SetUp();
        ::unsetenv("SOURCE_DATE_EPOCH");
        // An executable that carries the marker of this project's installers.
        Bytes exe = randomBytes(5000, 4);
        const std::string marker = std::string("@(#)instzef installer 2.1") + '\0';
        exe.insert(exe.begin() + 2500, marker.begin(), marker.end());
        testarj::writeFile("installer.exe", exe);
    }

    // A copy of the inputs under `root`: the product folder and its description with an icon,
    // created in the order given (or its reverse) under the umask `mask`, every file modified at
    // `modified`.
    static void makeCopy(const fs::path &root, bool reversed, mode_t mask, std::time_t modified) {
        const mode_t saved = ::umask(mask);
        std::vector<std::string> order(std::begin(productFiles), std::end(productFiles));
        if (reversed) std::reverse(order.begin(), order.end());
        for (const std::string &name : order) {
            const fs::path path = root / "product" / name;
            fs::create_directories(path.parent_path());
            const size_t i =
                size_t(std::find(std::begin(productFiles), std::end(productFiles), name) -
                       std::begin(productFiles));
            testarj::writeFile(path, i % 2 ? textBytes(3000 + 1000 * i, uint32_t(i))
                                           : randomBytes(2000 + 500 * i, uint32_t(i), 20));
        }
        ::chmod((root / "product/zefrin2.exe").c_str(), 0777 & ~mask);
        testarj::writeFile(root / "icon.png", testarj::readFile(GREET_ICON));
        testarj::writeFile(root / "product.toml", description());
        ::umask(saved);
        for (const auto &e : fs::recursive_directory_iterator(root)) {
            const timespec times[2] = {{modified, 0}, {modified, 0}};
            ::utimensat(AT_FDCWD, e.path().c_str(), times, 0);
        }
    }

    static Bytes description() {
        const std::string text = "name = \"Repro\"\n"
                                 "program = \"zefrin2.exe\"\n"
                                 "destination = 'C:\\REPRO'\n"
                                 "version = \"Repro 1.0\"\n"
                                 "icon = \"icon.png\"\n"
                                 "[de]\nwelcome = \"Willkommen!\"\ndone = \"Fertig.\"\n"
                                 "[en]\nwelcome = \"Welcome!\"\ndone = \"Done.\"\n";
        return Bytes(text.begin(), text.end());
    }

    // Runs zefpack in `cwd` with the environment entries `env`.
    static testsupport::RunResult zefpack(const fs::path &cwd, const std::vector<std::string> &args,
                                          const std::vector<std::string> &env) {
        const fs::path saved = fs::current_path();
        fs::current_path(cwd);
        testsupport::RunResult r = testsupport::runProgram(ZEFPACK, args, {.env = env});
        fs::current_path(saved);
        return r;
    }

    // Builds `root`/out/setup.exe from the copy under `root`, run from `root`, or from its parent
    // with paths through it.
    Bytes build(const fs::path &root, bool from_parent, const std::string &threads,
                const std::vector<std::string> &env) {
        const std::string at = from_parent ? root.filename().string() + "/" : "";
        fs::create_directories(root / "out");
        const testsupport::RunResult r = zefpack(
            from_parent ? root.parent_path() : root,
            {"package", "-q", "-j", threads, "-o", at + "out/setup.exe", "--installer",
             (dir() / "installer.exe").string(), "--product", at + "product.toml", at + "product"},
            env);
        EXPECT_EQ(r.status, 0) << r.err;
        return testarj::readFile(root / "out/setup.exe");
    }

    // The members of a package as the extractor lists them.
    Extracted listing(const Bytes &package) {
        return run(package, arj::CMD_LIST, long(testarj::readFile("installer.exe").size()));
    }
};

TEST_F(Reproducible, TwoCopiesGiveTheSameBytes) {
    const fs::path one = dir() / "one", two = dir() / "two/deeper";
    makeCopy(one, false, 022, EPOCH + 1000 * DAY);
    makeCopy(two, true, 077, EPOCH + 5 * DAY);
    const std::string epoch = "SOURCE_DATE_EPOCH=" + std::to_string(EPOCH);
    const Bytes first = build(one, false, "1", {epoch, "TZ=UTC0"});
    const Bytes second = build(two, true, "4", {epoch, "TZ=JST-9"});
    ASSERT_FALSE(first.empty());
    EXPECT_TRUE(first == second) << "the copies give other packages";
    EXPECT_TRUE(build(two, false, "2", {epoch, "TZ=EST5"}) == first) << "on two threads";

    // What makes them equal: a folder's members by name, byte by byte; the times clamped; the
    // modes only executable or not.
    const Extracted x = listing(first);
    ASSERT_EQ(x.error, "");
    EXPECT_EQ(x.names, (std::vector<std::string>{"a-b.txt", "a.dat", "b.dat", "docs/B.txt",
                                                 "docs/readme.txt", "files.lst", "sub/z/deep.txt",
                                                 "zefrin2.exe"}));
    for (size_t i = 0; i < x.members.size(); ++i) {
        EXPECT_EQ(x.members[i].time_stamp, EPOCH_STAMP) << x.names[i];
        EXPECT_EQ(x.members[i].file_attr, x.names[i] == "zefrin2.exe" ? 0755u : 0644u)
            << x.names[i];
    }

    // Without SOURCE_DATE_EPOCH the copies' own times show.
    EXPECT_FALSE(build(one, false, "1", {"TZ=UTC0"}) == build(two, false, "1", {"TZ=UTC0"}));
}

// The main header's two times, at offsets 8 and 12 of its basic header.
std::pair<uint32_t, uint32_t> archiveTimes(const Bytes &archive) {
    auto at = [&](size_t i) {
        return uint32_t(archive[i]) | uint32_t(archive[i + 1]) << 8 |
               uint32_t(archive[i + 2]) << 16 | uint32_t(archive[i + 3]) << 24;
    };
    return {at(4 + 8), at(4 + 12)};
}

TEST_F(Reproducible, EpochClampsTimesLaterThanIt) {
    testarj::writeFile("old.txt", textBytes(100, 1));
    testarj::writeFile("new.txt", textBytes(100, 2));
    const timespec old_times[2] = {{EPOCH - 2 * DAY, 0}, {EPOCH - 2 * DAY, 0}};
    const timespec new_times[2] = {{EPOCH + 2 * DAY, 0}, {EPOCH + 2 * DAY, 0}};
    ::utimensat(AT_FDCWD, "old.txt", old_times, 0);
    ::utimensat(AT_FDCWD, "new.txt", new_times, 0);
    const testsupport::RunResult r =
        zefpack(dir(), {"a", "out.arj", "old.txt", "new.txt"},
                {"SOURCE_DATE_EPOCH=" + std::to_string(EPOCH), "TZ=JST-9"});
    ASSERT_EQ(r.status, 0) << r.err;
    const Bytes archive = testarj::readFile("out.arj");
    EXPECT_EQ(archiveTimes(archive), std::make_pair(EPOCH_STAMP, EPOCH_STAMP));
    const Extracted x = run(archive, arj::CMD_LIST);
    ASSERT_EQ(x.members.size(), 2u);
    EXPECT_EQ(x.members[0].time_stamp, EPOCH_STAMP - (2u << 16)) << "earlier: its own, in UTC";
    EXPECT_EQ(x.members[1].time_stamp, EPOCH_STAMP) << "later: the epoch";
}

struct MtimeCase {
    const char *name;
    const char *date;
};

class ReproducibleMtime : public Reproducible, public ::testing::WithParamInterface<MtimeCase> {};

TEST_P(ReproducibleMtime, SetsEveryTime) {
    testarj::writeFile("zefrin2.exe", textBytes(100, 1));
    testarj::writeFile("readme.txt", textBytes(100, 2));
    const timespec times[2] = {{EPOCH - 400 * DAY, 0}, {EPOCH - 400 * DAY, 0}};
    ::utimensat(AT_FDCWD, "readme.txt", times, 0);
    // The date holds even beside an epoch before it.
    const testsupport::RunResult r =
        zefpack(dir(),
                {"package", "-o", "setup", "--installer", "installer.exe", "--mtime",
                 GetParam().date, "zefrin2.exe", "readme.txt"},
                {"SOURCE_DATE_EPOCH=" + std::to_string(EPOCH - 1000 * DAY), "TZ=EST5"});
    ASSERT_EQ(r.status, 0) << r.err;
    const Bytes package = testarj::readFile("setup");
    const Bytes archive(package.begin() + ptrdiff_t(testarj::readFile("installer.exe").size()),
                        package.end());
    EXPECT_EQ(archiveTimes(archive), std::make_pair(EPOCH_STAMP, EPOCH_STAMP));
    const Extracted x = listing(package);
    ASSERT_EQ(x.members.size(), 2u);
    for (const arj::MemberInfo &m : x.members)
        EXPECT_EQ(m.time_stamp, EPOCH_STAMP);
}

INSTANTIATE_TEST_SUITE_P(Forms, ReproducibleMtime,
                         ::testing::Values(MtimeCase{"Seconds", "@1700000000"},
                                           MtimeCase{"Utc", "2023-11-14T22:13:20Z"},
                                           MtimeCase{"Offset", "2023-11-15T00:13:20+02:00"}),
                         [](const auto &info) { return std::string(info.param.name); });

struct Refusal {
    const char *name;
    std::vector<std::string> args;
    std::vector<std::string> env;
    int status;
    const char *message; // a part of standard error
};
void PrintTo(const Refusal &c, std::ostream *out) {
    *out << c.name;
}

class ReproducibleRefusals : public Reproducible, public ::testing::WithParamInterface<Refusal> {};

TEST_P(ReproducibleRefusals, NothingIsWritten) {
    testarj::writeFile("zefrin2.exe", textBytes(100, 1));
    const testsupport::RunResult r = zefpack(dir(), GetParam().args, GetParam().env);
    EXPECT_EQ(r.status, GetParam().status);
    EXPECT_NE(r.err.find(GetParam().message), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists("out.arj"));
    EXPECT_FALSE(fs::exists("setup"));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReproducibleRefusals,
    ::testing::Values(Refusal{"MtimeNotADate",
                              {"a", "--mtime", "yesterday", "out.arj", "zefrin2.exe"},
                              {},
                              2,
                              "not a date: yesterday"},
                      Refusal{"MtimeBadDay",
                              {"package", "-o", "setup", "--installer", "installer.exe", "--mtime",
                               "2023-02-29", "zefrin2.exe"},
                              {},
                              2,
                              "not a date"},
                      Refusal{"EpochNotSeconds",
                              {"a", "out.arj", "zefrin2.exe"},
                              {"SOURCE_DATE_EPOCH=17e8"},
                              1,
                              "SOURCE_DATE_EPOCH is not a number of seconds"},
                      Refusal{
                          "EpochNegative",
                          {"package", "-o", "setup", "--installer", "installer.exe", "zefrin2.exe"},
                          {"SOURCE_DATE_EPOCH=-1"},
                          1,
                          "SOURCE_DATE_EPOCH is not a number of seconds"}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
} // namespace writertest
