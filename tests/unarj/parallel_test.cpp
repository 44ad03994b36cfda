// Members decoded side by side: on any number of threads a run ends as on one, with the same
// outcomes in the same order, the same message, the same files (none behind a fatal error), on
// the thread that started it, with progress that only rises; and the member decoder on its own.
// Under ThreadSanitizer (ZEF_TSAN) these runs are the race test of the decode-write-commit path.
#include "arjwriter.h"
#include "decode.h"
#include "fixture.h"

#include <fcntl.h>
#include <random>
#include <thread>
#include <unistd.h>

namespace {

using namespace testarj;
namespace fs = std::filesystem;

// Text-like bytes: words from a small vocabulary, so that every method finds matches.
Bytes sampleData(size_t size, uint32_t seed) {
    static const char *const words[] = {"alpha ", "beta ", "gamma\n", "delta ", "epsilon ",
                                        "zeta ",  "eta\n", "theta ",  "iota ",  "kappa "};
    std::mt19937 rng(seed);
    Bytes out;
    while (out.size() < size) {
        const char *w = words[rng() % std::size(words)];
        out.insert(out.end(), w, w + std::strlen(w));
        if (rng() % 7 == 0) out.push_back(uint8_t(rng()));
    }
    out.resize(size);
    return out;
}

Member packedMember(const std::string &name, const Bytes &data, int method) {
    Member m{.name = name, .data = data};
    if (method != 0) {
        m.method = uint8_t(method);
        m.packed = arjw::compress(data, method).value();
    }
    return m;
}

// Members of every method and of sizes from nothing to larger than the input block, three rounds
// of the same sizes and a large last one, so that small members are decoded while large ones are
// under way. Round r holds the members 12r to 12r + 11. Made once: packing takes a while.
std::vector<Member> makeMixedMembers() {
    struct Spec {
        size_t size;
        int method;
    };
    const Spec specs[] = {{300000, 1}, {0, 0},      {1, 1},    {17, 4},    {20000, 0}, {70000, 1},
                          {5, 4},      {140000, 4}, {3000, 1}, {26624, 1}, {26625, 0}, {900, 4}};
    std::vector<Member> members;
    for (int round = 0; round < 3; ++round)
        for (const Spec &spec : specs) {
            const int i = int(members.size());
            members.push_back(packedMember("m" + std::to_string(i),
                                           sampleData(spec.size, uint32_t(i)), spec.method));
        }
    members.push_back(packedMember("last", sampleData(400000, 99), 1));
    return members;
}

std::vector<Member> mixedMembers() {
    static const std::vector<Member> members = makeMixedMembers();
    return members;
}

// A block head whose code-length code is incomplete: "Bad Huffman code".
void breakCodes(Member &m) {
    const uint8_t head[] = {0x00, 0x01, 0x11, 0x40};
    std::copy(std::begin(head), std::end(head), m.packed->begin());
}

struct Damage {
    const char *name;
    Bytes (*make)();
};

void PrintTo(const Damage &d, std::ostream *out) {
    *out << d.name;
}

const Damage damages[] = {
    {"Whole", [] { return archive(mixedMembers()); }},
    {"CrcErrors",
     [] {
         auto ms = mixedMembers();
         ms[5].crc = 1; // a packed member and a stored one fail their check
         ms[10].crc = 2;
         return archive(ms);
     }},
    {"BadCodeInTheMiddle",
     [] {
         auto ms = mixedMembers();
         breakCodes(ms[20]); // 3000 bytes: decoded by the walk
         breakCodes(ms[24]); // 300000 bytes: decoded elsewhere, and failing first
         breakCodes(ms[32]);
         return archive(ms);
     }},
    {"BadCodeInALargeMember",
     [] {
         auto ms = mixedMembers();
         breakCodes(ms[24]);
         return archive(ms);
     }},
    {"DataEndBeforeTheirSize",
     [] {
         // The data of a large member end well before its compressed size: the one-thread walk
         // reads the next header inside them, where a member hides.
         auto ms = mixedMembers();
         Member &big = ms[12];
         const Bytes hidden = member(stored("hidden", "not at its size's end"));
         big.packed->push_back(0);
         big.packed->push_back(0);
         big.packed->insert(big.packed->end(), hidden.begin(), hidden.end());
         return archive(ms);
     }},
    {"Truncated",
     [] {
         Bytes arc = archive(mixedMembers());
         arc.resize(arc.size() * 2 / 3);
         return arc;
     }},
    {"Unsupported",
     [] {
         auto ms = mixedMembers();
         ms[7].min_version = 4;
         ms[8].method = 5;
         return archive(ms);
     }},
    // Stored members large enough to be copied from the archive's pages.
    {"LargeStoredMembers",
     [] {
         auto ms = mixedMembers();
         ms.insert(ms.begin() + 5, Member{.name = "big1", .data = sampleData(3 << 20, 7)});
         ms.push_back(Member{.name = "big2", .data = sampleData((1 << 20) + 1, 8)});
         return archive(ms);
     }},
    {"LargeStoredMemberCutShort",
     [] {
         auto ms = mixedMembers();
         ms.push_back(Member{.name = "big", .data = sampleData(3 << 20, 9)});
         Bytes arc = archive(ms);
         arc.resize(arc.size() - (1 << 20));
         return arc;
     }},
};

// What a run shows.
struct Outcome {
    std::string error;
    std::vector<std::pair<std::string, arj::MemberOutcome>> members;
    std::map<std::string, std::string> tree; // of the output directory
    bool onOwnThread = true;
    bool progressRises = true;
    uint64_t lastDecoded = 0;
    bool operator==(const Outcome &) const = default;
};

void PrintTo(const Outcome &o, std::ostream *out) {
    *out << "error \"" << o.error << "\", " << o.members.size() << " members, " << o.tree.size()
         << " files, " << o.lastDecoded << " bytes shown decoded"
         << (o.progressRises ? "" : ", progress falling") << (o.onOwnThread ? "" : ", off thread");
}

struct Watch {
    Outcome *o;
    std::thread::id thread;
    uint64_t decoded = 0, read = 0;
};

Outcome runWith(const std::string &archivePath, arj::Command command, unsigned threads) {
    Outcome o;
    Watch w{&o, std::this_thread::get_id()};
    arj::setWatcher({.decoded =
                         [](const char *, uint64_t bytes, void *c) {
                             auto &w = *static_cast<Watch *>(c);
                             w.o->onOwnThread &= std::this_thread::get_id() == w.thread;
                             w.o->progressRises &= bytes > w.decoded;
                             w.decoded = bytes;
                         },
                     .context = &w,
                     .read =
                         [](const arj::ReadProgress &p, void *c) {
                             auto &w = *static_cast<Watch *>(c);
                             w.o->onOwnThread &= std::this_thread::get_id() == w.thread;
                             w.o->progressRises &= p.done >= w.read && p.done <= p.total;
                             w.read = p.done;
                         }});
    const arj::MemberObserver observe = [](const arj::MemberInfo &m, arj::MemberOutcome outcome,
                                           void *c) {
        auto &w = *static_cast<Watch *>(c);
        w.o->onOwnThread &= std::this_thread::get_id() == w.thread;
        w.o->members.emplace_back(m.name, outcome);
    };
    fs::create_directory("out");
    fs::current_path("out");
    try {
        arj::unarj_run(("../" + archivePath).c_str(), {.command = command,
                                                       .observer = observe,
                                                       .context = &w,
                                                       .threads = threads,
                                                       .parallel_from = 4096});
    } catch (const arj::ExtractError &e) {
        o.error = e.what();
    }
    fs::current_path("..");
    arj::setWatcher({});
    o.tree = treeOf("out");
    o.lastDecoded = w.decoded;
    fs::remove_all("out");
    return o;
}

class SideBySide : public ExtractorTest, public ::testing::WithParamInterface<Damage> {};

TEST_P(SideBySide, EveryThreadCountEndsAsOneThread) {
    writeFile("a.arj", GetParam().make());
    for (arj::Command command : {arj::CMD_EXTRACT, arj::CMD_TEST, arj::CMD_CHECK}) {
        const Outcome one = runWith("a.arj", command, 1);
        EXPECT_TRUE(one.progressRises && one.onOwnThread);
        for (unsigned threads : {2u, 3u, 8u}) {
            const Outcome many = runWith("a.arj", command, threads);
            EXPECT_EQ(many, one) << char(command) << " on " << threads << " threads";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Archives, SideBySide, ::testing::ValuesIn(damages),
                         [](const auto &info) { return std::string(info.param.name); });

// The cases above mean what they say: on one thread, the damage shows as intended.
TEST_F(ExtractorTest, TheDamagedArchivesFailAsMeant) {
    auto outcome = [&](const Damage &d) {
        writeFile("a.arj", d.make());
        return runWith("a.arj", arj::CMD_EXTRACT, 1);
    };
    const Outcome whole = outcome(damages[0]);
    EXPECT_EQ(whole.error, "");
    EXPECT_EQ(whole.members.size(), 37u);
    EXPECT_EQ(whole.tree.size(), 37u);
    EXPECT_EQ(outcome(damages[1]).error, "Found     2 error(s)!");
    const Outcome bad = outcome(damages[2]);
    EXPECT_EQ(bad.error, "Bad Huffman code");
    EXPECT_EQ(bad.members.size(), 20u) << "the members before the first bad one";
    EXPECT_EQ(bad.tree.size(), 20u) << "no file of the bad member or behind it";
    EXPECT_EQ(outcome(damages[3]).members.size(), 24u);
    const Outcome hidden = outcome(damages[4]);
    EXPECT_TRUE(hidden.tree.count("hidden")) << "read where the data ended";
    EXPECT_NE(outcome(damages[5]).error, "");
    EXPECT_EQ(outcome(damages[6]).error, "Found     2 error(s)!");
}

// A member decoder from memory and from a file range, against the run's outcome, and given up.
TEST_F(ExtractorTest, MemberDecoderReadsMemoryAndFileRangesAlike) {
    const Bytes data = sampleData(200000, 7);
    for (int method : {0, 1, 4}) {
        const Member m = packedMember("x", data, method);
        const Bytes packed = m.packed ? *m.packed : data;
        const Bytes file = [&] {
            Bytes b(1234, 0x55); // the member's data lie at 1234 in the file
            b.insert(b.end(), packed.begin(), packed.end());
            return b;
        }();
        writeFile("data", file);
        const int fd = ::open("data", O_RDONLY);
        ASSERT_GE(fd, 0);
        arj::MemberInfo info{};
        info.method = uint16_t(method);
        info.arj_version = 6;
        info.min_version = 1;
        info.compsize = int32_t(packed.size());
        info.origsize = int32_t(data.size());
        info.file_crc = crc32(data);

        arj::MemberDecoder decoder;
        Bytes out;
        const arj::MemberSink collect = [](const uint8_t *p, size_t n, void *c) {
            auto &o = *static_cast<Bytes *>(c);
            o.insert(o.end(), p, p + n);
            return true;
        };
        arj::MemberData memory{.bytes = packed.data(), .available = packed.size()};
        const arj::MemberResult inMemory = decoder.decode(info, memory, collect, &out);
        EXPECT_EQ(inMemory.outcome, arj::MEMBER_OK) << method;
        EXPECT_EQ(inMemory.used, packed.size());
        EXPECT_EQ(out, data);

        out.clear();
        arj::MemberData range{.fd = fd, .offset = 1234};
        const arj::MemberResult fromFile = decoder.decode(info, range, collect, &out);
        EXPECT_EQ(fromFile.outcome, arj::MEMBER_OK) << method;
        EXPECT_EQ(fromFile.crc, inMemory.crc);
        EXPECT_EQ(out, data);

        std::atomic<bool> cancel{true};
        const arj::MemberResult givenUp = decoder.decode(info, range, collect, &out, &cancel);
        EXPECT_TRUE(givenUp.cancelled);
        EXPECT_NE(givenUp.outcome, arj::MEMBER_OK);

        const arj::MemberSink full = [](const uint8_t *, size_t, void *) { return false; };
        EXPECT_STREQ(decoder.decode(info, memory, full, nullptr).error,
                     "Can't write file. Disk full?");
        ::close(fd);
    }
}

// Several runs at once, each on several threads.
TEST_F(ExtractorTest, RunsOnSeveralThreadsAtOnce) {
    const Bytes arc = archive(mixedMembers());
    std::vector<std::thread> runs;
    std::atomic<int> passed{0};
    for (int i = 0; i < 4; ++i)
        runs.emplace_back([&] {
            try {
                arj::unarj_run_memory(arc.data(), arc.size(), "mem",
                                      {.command = arj::CMD_TEST, .threads = 3, .parallel_from = 0});
                ++passed;
            } catch (const arj::ExtractError &) {
            }
        });
    for (std::thread &t : runs)
        t.join();
    EXPECT_EQ(passed, 4);
}

} // namespace
