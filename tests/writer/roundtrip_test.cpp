// Members compressed with every method come back byte for byte through the extractor, over
// inputs chosen for the format's edges: tiny members, the window size, runs, repeats at every
// offset class, text, a program, random bytes (stored instead), members of many blocks, and
// archives of many members.
#include "writer_fixture.h"

#include "format.h"
#include "pieces.h"

#include <fstream>
#include <functional>
#include <iterator>

namespace writertest {
namespace {

struct Input {
    const char *name;
    std::function<Bytes()> make;
    bool compressible = true;    // false: every method must fall back to storing
    bool beyond_method4 = false; // repeats farther back than method 4 reaches
};

// The program running this test: a real executable image.
Bytes programImage() {
    std::ifstream in("/proc/self/exe", std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

const Input inputs[] = {
    {"empty", [] { return Bytes(); }, false},
    {"one_byte", [] { return Bytes{'x'}; }, false},
    {"two_bytes",
     [] {
         return Bytes{'x', 'y'};
     },
     false},
    {"three_equal_bytes",
     [] {
         return Bytes{'a', 'a', 'a'};
     },
     false},
    {"three_bytes",
     [] {
         return Bytes{1, 2, 3};
     },
     false},
    {"window_minus_one", [] { return textBytes(arjw::WINDOW_SIZE - 1, 1); }},
    {"window", [] { return textBytes(arjw::WINDOW_SIZE, 2); }},
    {"window_plus_one", [] { return textBytes(arjw::WINDOW_SIZE + 1, 3); }},
    {"run_of_zeros", [] { return Bytes(100000, 0); }},
    {"runs_of_two_bytes",
     [] {
         return concat({Bytes(70000, 'A'), Bytes(70001, 'B')});
     }},
    {"repeat_at_distance_1", [] { return periodic(5000, 1, 11); }},
    {"repeat_at_distance_2", [] { return periodic(5000, 2, 12); }},
    {"repeat_at_distance_3", [] { return periodic(5000, 3, 13); }},
    {"repeat_at_distance_5", [] { return periodic(5000, 5, 14); }},
    {"repeat_at_distance_9", [] { return periodic(5000, 9, 15); }},
    {"repeat_at_distance_17", [] { return periodic(5000, 17, 16); }},
    {"repeat_at_distance_33", [] { return periodic(6000, 33, 17); }},
    {"repeat_at_distance_65", [] { return periodic(6000, 65, 18); }},
    {"repeat_at_distance_129", [] { return periodic(6000, 129, 19); }},
    {"repeat_at_distance_257", [] { return periodic(8000, 257, 20); }},
    {"repeat_at_distance_513", [] { return periodic(8000, 513, 21); }},
    {"repeat_at_distance_1025", [] { return periodic(10000, 1025, 22); }},
    {"repeat_at_distance_2049", [] { return periodic(12000, 2049, 23); }},
    {"repeat_at_distance_4097", [] { return periodic(20000, 4097, 24); }},
    {"repeat_at_distance_8193", [] { return periodic(40000, 8193, 25); }},
    {"repeat_at_distance_15872", [] { return periodic(60000, 15872, 26); }},
    {"repeat_at_distance_16385", [] { return periodic(60000, 16385, 27); }, true, true},
    {"repeat_at_distance_26624", [] { return periodic(90000, 26624, 28); }, true, true},
    {"text", [] { return textBytes(300000, 4); }},
    {"program", programImage},
    {"random", [] { return randomBytes(50000, 5); }, false},
    // Few matches, so every block holds 65536 symbols and the member needs several.
    {"many_blocks_of_literals", [] { return randomBytes(400000, 6, 17); }},
    // Text, binary and text again: the statistics change twice.
    {"changing_statistics",
     [] {
         return concat({textBytes(150000, 7), randomBytes(150000, 8, 40), textBytes(150000, 9)});
     }},
    {"matches_ending_at_the_member_end",
     [] {
         return concat({textBytes(1000, 10), textBytes(1000, 10)});
     }},
};

using Param = std::tuple<int, size_t>; // method, index into inputs

class RoundTrip : public ExtractorRunTest, public ::testing::WithParamInterface<Param> {};

TEST_P(RoundTrip, ExtractsTheSameBytes) {
    const auto [method, index] = GetParam();
    const Input &input = inputs[index];
    const Bytes data = input.make();
    std::vector<arjw::MemberResult> results;
    const Bytes archive =
        writeArchive({{.name = "dir/member.bin", .data = data, .method = method}}, &results);
    ASSERT_EQ(results.size(), 1u);
    const arjw::MemberResult &r = results[0];

    if (!input.compressible || method == 0) {
        EXPECT_EQ(r.method, 0);
        EXPECT_EQ(r.compsize, data.size());
    } else if (method == 4 && input.beyond_method4) {
        // Stored, or coded as literals: either is right.
        EXPECT_LE(r.compsize, data.size());
    } else {
        EXPECT_EQ(r.method, method);
        EXPECT_LT(r.compsize, data.size());
    }

    const Extracted x = run(archive, arj::CMD_EXTRACT);
    ASSERT_EQ(x.error, "");
    ASSERT_EQ(x.outcomes, std::vector<arj::MemberOutcome>{arj::MEMBER_OK});
    EXPECT_EQ(x.names[0], "dir/member.bin");
    EXPECT_EQ(x.members[0].method, r.method);
    EXPECT_EQ(x.members[0].entry_pos, 4);
    const Bytes out = testarj::readFile("member.bin");
    ASSERT_EQ(out.size(), data.size());
    EXPECT_TRUE(out == data) << "first difference at byte "
                             << std::mismatch(out.begin(), out.end(), data.begin()).first -
                                    out.begin();
}

INSTANTIATE_TEST_SUITE_P(AllMethods, RoundTrip,
                         ::testing::Combine(::testing::Values(0, 1, 2, 3, 4),
                                            ::testing::Range(size_t(0), std::size(inputs))),
                         [](const auto &info) {
                             return std::string(inputs[std::get<1>(info.param)].name) + "_m" +
                                    std::to_string(std::get<0>(info.param));
                         });

// Members compressed side by side give the archive that one thread gives, byte for byte: every
// input above as a member (the program's first one and a half pieces), all of them as one member
// of several pieces, and members that end just before, at and just after the end of a piece,
// queued so that the small ones are compressed beside each other and beside the pieces of the
// large ones; some stored (method 0) and some that do not pay in between. The large ones come
// back whole, and every member is reported in order with the result that adding it alone gives.
class Parallel : public ExtractorRunTest, public ::testing::WithParamInterface<int> {};

TEST_P(Parallel, SameArchiveAsOneThread) {
    const int method = GetParam();
    const size_t piece = arjw::PIECE_SIZE;
    std::vector<Bytes> data;
    for (const Input &input : inputs) {
        data.push_back(input.make());
        if (data.back().size() > piece + piece / 2) data.back().resize(piece + piece / 2);
    }
    Bytes all;
    for (const Bytes &d : data)
        all.insert(all.end(), d.begin(), d.end());
    data.push_back(all);
    for (size_t size : {piece - 1, piece, piece + 1})
        data.push_back(textBytes(size, uint32_t(size)));
    data.push_back(randomBytes(2 * piece + 7, 50)); // does not pay, found only at its end
    std::vector<arjw::MemberInput> members;
    for (size_t i = 0; i < data.size(); ++i)
        members.push_back({.name = "m" + std::to_string(i),
                           .data = data[i],
                           .method = i % 9 == 4 ? 0 : method,
                           .time_stamp = uint32_t(i)});

    std::vector<arjw::MemberResult> alone;
    const Bytes one = writeArchive(members, &alone);
    for (unsigned threads : {2u, 3u, 6u}) {
        Bytes out;
        std::vector<arjw::MemberResult> results;
        arjw::ArchiveWriter w([&](const uint8_t *d, size_t n) { out.insert(out.end(), d, d + n); },
                              "TEST.ARJ", 0x275E9425);
        w.setThreads(threads);
        for (const arjw::MemberInput &m : members)
            w.queue(m, [&](const arjw::MemberResult &r) { results.push_back(r); });
        w.finish();
        EXPECT_TRUE(out == one) << threads << " threads";
        ASSERT_EQ(results.size(), alone.size()) << threads << " threads";
        for (size_t i = 0; i < results.size(); ++i) {
            EXPECT_EQ(results[i].compsize, alone[i].compsize) << i;
            EXPECT_EQ(results[i].crc, alone[i].crc) << i;
        }
    }

    const Extracted x = run(one, arj::CMD_EXTRACT);
    ASSERT_EQ(x.error, "");
    EXPECT_EQ(x.outcomes, std::vector<arj::MemberOutcome>(data.size(), arj::MEMBER_OK));
    EXPECT_EQ(x.members.back().method, 0) << "random bytes are stored";
    for (size_t i = std::size(inputs); i < data.size(); ++i)
        EXPECT_TRUE(testarj::readFile("m" + std::to_string(i)) == data[i]) << i;
}

// A member that turns out short while others are under way beside it: the error names it, and no
// member after it is reported written.
TEST(ParallelErrors, QueuedMemberThatEndsEarlyIsNamed) {
    class ShortSource : public arjw::SpanSource {
      public:
        using SpanSource::SpanSource;
        uint64_t size() const override { return SpanSource::size() + 10; }
    };
    const Bytes text = textBytes(3 * arjw::PIECE_SIZE, 51);
    for (int method : {0, 1}) {
        Bytes out;
        arjw::ArchiveWriter w([&](const uint8_t *d, size_t n) { out.insert(out.end(), d, d + n); },
                              "TEST.ARJ", 0);
        w.setThreads(3);
        std::vector<std::string> written;
        auto done = [&](const char *name) {
            return [&written, name](const arjw::MemberResult &) { written.push_back(name); };
        };
        try {
            w.queue({.name = "before", .data = text, .method = method}, done("before"));
            w.queue({.name = "short", .method = method}, new ShortSource(text), done("short"));
            w.queue({.name = "after", .data = text, .method = method}, done("after"));
            w.finish();
            ADD_FAILURE() << "method " << method << ": no error";
        } catch (const arjw::WriteError &e) {
            EXPECT_NE(std::string(e.what()).find("'short'"), std::string::npos) << e.what();
        }
        EXPECT_EQ(written, std::vector<std::string>{"before"}) << "method " << method;
    }
}

INSTANTIATE_TEST_SUITE_P(Methods, Parallel, ::testing::Values(1, 2, 3, 4),
                         [](const auto &info) { return "m" + std::to_string(info.param); });

// One archive of many members, methods and file types mixed: each member must leave the archive
// stream exactly at the next header.
TEST_F(ExtractorRunTest, ArchiveOfManyMembers) {
    std::vector<Bytes> data;
    std::vector<arjw::MemberInput> members;
    for (int i = 0; i < 120; ++i)
        data.push_back(i % 7 == 0   ? randomBytes(size_t(i * 13), uint32_t(i))
                       : i % 5 == 0 ? Bytes(size_t(i), uint8_t(i))
                                    : textBytes(size_t(i * i * 7 + i), uint32_t(i)));
    for (int i = 0; i < 120; ++i)
        members.push_back({.name = "m" + std::to_string(i) + ".dat",
                           .data = data[size_t(i)],
                           .method = i % 5,
                           .text = i % 3 == 0,
                           .time_stamp = 0x275E9425u + uint32_t(i)});
    std::vector<arjw::MemberResult> results;
    const Bytes archive = writeArchive(members, &results);

    const Extracted x = run(archive, arj::CMD_EXTRACT);
    ASSERT_EQ(x.error, "");
    ASSERT_EQ(x.members.size(), members.size());
    for (size_t i = 0; i < members.size(); ++i) {
        EXPECT_EQ(x.outcomes[i], arj::MEMBER_OK) << members[i].name;
        EXPECT_EQ(x.names[i], members[i].name);
        EXPECT_EQ(x.members[i].file_type, members[i].text ? 1 : 0);
        EXPECT_EQ(x.members[i].time_stamp, members[i].time_stamp);
        EXPECT_EQ(x.members[i].file_crc, results[i].crc);
        EXPECT_EQ(x.members[i].host_os, 2);
        EXPECT_EQ(testarj::readFile(members[i].name), data[i]) << members[i].name;
    }
}

// The headers as the extractor reads them back, in listing mode.
TEST_F(ExtractorRunTest, HeadersCarryTheMemberFields) {
    const Bytes data = textBytes(5000, 30);
    const Bytes archive = writeArchive({{.name = "docs/README.TXT",
                                         .data = data,
                                         .method = 4,
                                         .text = true,
                                         .time_stamp = 0x275E9425,
                                         .attributes = 0644}});
    const Extracted x = run(archive, arj::CMD_LIST);
    ASSERT_EQ(x.error, "");
    ASSERT_EQ(x.members.size(), 1u);
    const arj::MemberInfo &m = x.members[0];
    EXPECT_EQ(x.names[0], "docs/README.TXT");
    EXPECT_EQ(m.entry_pos, 5);
    EXPECT_EQ(m.flags, 0x10);
    EXPECT_EQ(m.host_os, 2);
    EXPECT_EQ(m.method, 4);
    EXPECT_NE(m.arj_version, 1) << "method 4 needs another archiver version than 1";
    EXPECT_LE(m.min_version, 3);
    EXPECT_EQ(m.file_type, 1);
    EXPECT_EQ(m.time_stamp, 0x275E9425u);
    EXPECT_EQ(uint32_t(m.origsize), data.size());
    EXPECT_EQ(m.file_crc, testarj::crc32(data));
    EXPECT_EQ(m.file_attr, 0644u);
    // The first header size is 30 and the archive ends with the end-of-archive header.
    EXPECT_EQ(archive[4], 30);
    EXPECT_EQ(Bytes(archive.end() - 4, archive.end()), (Bytes{0x60, 0xEA, 0, 0}));
}

TEST(ArchiveWriterErrors, RefusesUnusableNamesAndMethods) {
    Bytes sink;
    arjw::ArchiveWriter w([&](const uint8_t *d, size_t n) { sink.insert(sink.end(), d, d + n); },
                          "X.ARJ", 0);
    const Bytes data{1, 2, 3};
    EXPECT_THROW(w.add({.name = "", .data = data}), arjw::WriteError);
    EXPECT_THROW(w.add({.name = std::string(512, 'n'), .data = data}), arjw::WriteError);
    EXPECT_THROW(w.add({.name = "ok", .data = data, .method = 5}), arjw::WriteError);
    EXPECT_NO_THROW(w.add({.name = std::string(511, 'n'), .data = data}));
}

class AddProgress : public ::testing::TestWithParam<int> {};

// Hands out the member in small pieces, as a file read by a busy system may.
class TrickleSource : public arjw::SpanSource {
  public:
    using SpanSource::SpanSource;
    size_t read(uint8_t *buffer, size_t capacity) override {
        return SpanSource::read(buffer, std::min<size_t>(capacity, 5000));
    }
};

TEST_P(AddProgress, CountsUpToTheWholeMemberOnce) {
    // Two and a half pieces, of data that compress and of data stored after all (read again).
    const size_t size = arjw::PIECE_SIZE * 5 / 2;
    for (const Bytes &data : {randomBytes(size, 41, 64), randomBytes(size, 42)}) {
        Bytes sink;
        arjw::ArchiveWriter w(
            [&](const uint8_t *d, size_t n) { sink.insert(sink.end(), d, d + n); }, "X.ARJ", 0);
        std::vector<uint64_t> done;
        TrickleSource source(data);
        w.add(
            {.name = "m", .method = GetParam(), .progress = [&](uint64_t n) { done.push_back(n); }},
            source);
        ASSERT_GT(done.size(), 1u) << "a member of several pieces reports after each";
        EXPECT_TRUE(std::is_sorted(done.begin(), done.end()))
            << "a member stored after all, and read again, is not counted twice";
        EXPECT_EQ(done.back(), data.size());
    }
}

INSTANTIATE_TEST_SUITE_P(Methods, AddProgress, ::testing::Values(0, 1, 2, 3, 4),
                         [](const auto &info) { return "m" + std::to_string(info.param); });

} // namespace
} // namespace writertest
