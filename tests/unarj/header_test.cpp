// Header search and header reading: the installer's own main header, the search window, damaged
// candidates, size limits, and headers whose strings or fields do not fit.
#include "extract.h"
#include "fixture.h"

#include <cstring>

namespace {

using namespace testarj;

// Collects the members a listing run sees.
struct Listing {
    std::vector<std::string> names, comments;
    std::vector<int32_t> sizes;
    std::vector<arj::MemberOutcome> outcomes;
    static void observe(const arj::MemberInfo &info, arj::MemberOutcome outcome, void *self) {
        auto *l = static_cast<Listing *>(self);
        l->names.push_back(info.name);
        l->comments.push_back(info.comment);
        l->sizes.push_back(info.compsize);
        l->outcomes.push_back(outcome);
    }
};

class Headers : public ExtractorTest {
  protected:
    Listing list(const Bytes &archive) {
        writeFile("list.arj", archive);
        Listing l;
        arj::unarj_run("list.arj", arj::CMD_LIST, 0, &Listing::observe, &l);
        return l;
    }
    static Bytes concat(std::initializer_list<Bytes> parts) {
        Bytes out;
        for (const Bytes &p : parts)
            out.insert(out.end(), p.begin(), p.end());
        return out;
    }
    static Bytes zeros(size_t n) { return Bytes(n, 0); }
    // An archive of one member given by its raw basic header and its data.
    static Bytes rawMember(const Bytes &basic, const Bytes &data) {
        return concat({mainHeader(), frame(basic), data, endOfArchive()});
    }
};

TEST_F(Headers, InstallerMainHeader) {
    Bytes arc = {0x60, 0xEA, 0x2B, 0x00, 0x1E, 0x06, 0x01, 0x00, 0x10, 0x00,
                 0x02, 0x25, 0x25, 0x94, 0x5E, 0x27, 0x2C, 0x94, 0x5E, 0x27};
    arc.resize(arc.size() + 8 + 6, 0);
    for (char c : std::string("ARCHIVE.ARJ"))
        arc.push_back(uint8_t(c));
    arc.push_back(0);
    arc.push_back(0); // empty comment
    for (uint8_t b : {0x43, 0x4C, 0x2E, 0x85, 0x00, 0x00})
        arc.push_back(b);
    const size_t member_at = arc.size();
    arc.insert(arc.end(), {0x60, 0xEA, 0x00, 0x00});
    writeFile("own.arj", arc);

    FILE *f = std::fopen("own.arj", "rb");
    arj::Context ctx;
    ASSERT_EQ(arj::locate_main_header(ctx, f), 0);
    ASSERT_EQ(arj::load_header(ctx, 1, f, "own.arj"), 1);
    const arj::Header &h = ctx.hdr;
    EXPECT_EQ(ctx.header_crc, 0x852E4C43u);
    EXPECT_EQ(h.first_hdr_size, 30);
    EXPECT_EQ(h.arj_version, 6);
    EXPECT_EQ(h.min_version, 1);
    EXPECT_EQ(h.host_os, 0);
    EXPECT_EQ(h.arj_flags, 0x10);
    EXPECT_EQ(h.method, 0);
    EXPECT_EQ(h.file_type, 2);
    EXPECT_EQ(h.time_stamp, 0x275E9425u);         // 1999-10-30 18:33:10
    EXPECT_EQ(uint32_t(h.compsize), 0x275E942Cu); // modification time 18:33:24
    EXPECT_STREQ(h.stored_name, "ARCHIVE.ARJ");
    EXPECT_EQ(std::ftell(f), long(member_at));
    std::fclose(f);
    EXPECT_EQ(run("own.arj"), "") << "main and end header alone: nothing to do";
}

TEST_F(Headers, SearchFindsTheArchiveBehindOtherData) {
    Member m{.name = "a.txt", .data = bytesOf("hello")};
    // 0x60 0x60 0xEA: the marker starts at the second byte.
    EXPECT_EQ(extract(concat({zeros(600), {0x60}, archive({m})})), "");
    EXPECT_EQ(contents("a.txt"), bytesOf("hello"));
}

TEST_F(Headers, SearchPassesOverDamagedCandidates) {
    Bytes too_big = {0x60, 0xEA, 0x29, 0x0A}; // 2601
    Bytes bad_crc = {0x60, 0xEA, 0x03, 0x00, 1, 2, 3, 0, 0, 0, 0};
    Member m{.name = "b", .data = bytesOf("data")};
    EXPECT_EQ(extract(concat({too_big, bad_crc, archive({m})})), "");
    EXPECT_EQ(contents("b"), bytesOf("data"));
}

TEST_F(Headers, SearchStopsAtItsLimit) {
    Member m{.name = "c", .data = bytesOf("x")};
    EXPECT_EQ(extract(concat({zeros(499999), archive({m})}), "near.arj"), "");
    EXPECT_TRUE(exists("c"));
    EXPECT_EQ(extract(concat({zeros(500000), archive({m})}), "far.arj"),
              "far.arj is not an ARJ archive");
    EXPECT_EQ(extract(concat({zeros(100), {0x60, 0xEA}})), "test.arj is not an ARJ archive")
        << "a marker in the last two bytes is not searched";
}

TEST_F(Headers, SearchLimitCountsFromWhereTheSearchStarts) {
    // An archive inside a package: the search starts at its offset, however large.
    Member m{.name = "in_package", .data = bytesOf("p")};
    writeFile("package", concat({zeros(600000), archive({m}), zeros(12)}));
    arj::unarj_run("package.", arj::CMD_EXTRACT, 600000, nullptr, nullptr);
    EXPECT_EQ(contents("in_package"), bytesOf("p"));
}

TEST_F(Headers, EmptyMainHeaderIsAnInvalidComment) {
    EXPECT_EQ(extract({0x60, 0xEA, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x60, 0xEA, 0, 0}),
              "Invalid comment header");
}

TEST_F(Headers, HeaderSizeLimit) {
    auto with_size = [](size_t n) {
        Member m{.name = "big", .data = bytesOf("z")};
        Bytes basic = basicHeader(m);
        basic.resize(n, 'c'); // a long comment, cut without terminator
        return rawMember(basic, bytesOf("z"));
    };
    EXPECT_EQ(extract(with_size(2600)), "");
    EXPECT_EQ(contents("big"), bytesOf("z"));
    EXPECT_EQ(extract(with_size(2601)), "Bad header");
}

TEST_F(Headers, DamagedMemberHeaders) {
    Member m{.name = "d", .data = bytesOf("abc")};
    Bytes arc = archive({m});
    Bytes crc_damaged = arc;
    crc_damaged[mainHeader().size() + 10] ^= 1; // a byte of the member's basic header
    EXPECT_EQ(extract(crc_damaged), "Header CRC error!");
    Bytes no_marker = arc;
    no_marker[mainHeader().size()] = 0x61;
    EXPECT_EQ(extract(no_marker), "Bad header");
    Member negative{.name = "n", .data = bytesOf("abc"), .compsize = -4};
    EXPECT_EQ(extract(archive({negative})), "Bad header");
}

TEST_F(Headers, LongNameIsCutAndTheCommentStillFound) {
    Member m{.name = std::string(600, 'n'), .data = bytesOf("x"), .comment = "after the name"};
    Listing l = list(archive({m}));
    ASSERT_EQ(l.names.size(), 1u);
    EXPECT_EQ(l.names[0], std::string(511, 'n'));
    EXPECT_EQ(l.comments[0], "after the name");
}

TEST_F(Headers, ObserverSeesTheHeaderAsStoredInEveryCommand) {
    Member stored{.name = "s", .data = bytesOf("stored data")};
    Member packed{.name = "p",
                  .data = bytesOf("AAA"),
                  .packed = Bytes{0x00, 0x03, 0x00, 0x00, 0x04, 0x10, 0x00},
                  .method = 1};
    writeFile("obs.arj", archive({stored, packed}));
    for (arj::Command command : {arj::CMD_LIST, arj::CMD_TEST, arj::CMD_EXTRACT}) {
        Listing l;
        arj::unarj_run("obs.arj", command, 0, &Listing::observe, &l);
        EXPECT_EQ(l.sizes, (std::vector<int32_t>{11, 7})) << char(command);
        EXPECT_EQ(l.outcomes, (std::vector<arj::MemberOutcome>{arj::MEMBER_OK, arj::MEMBER_OK}));
    }
}

TEST_F(Headers, HighBitsAreClearedForOtherHosts) {
    Member dos{.name = "x\xE4y", .data = bytesOf("1"), .host_os = 0, .comment = "c\xE4"};
    Member own{.name = "x\xE4y", .data = bytesOf("2"), .host_os = 2, .comment = "c\xE4"};
    Listing l = list(archive({dos, own}));
    ASSERT_EQ(l.names.size(), 2u);
    EXPECT_EQ(l.names[0], "xdy");
    EXPECT_EQ(l.comments[0], "cd");
    EXPECT_EQ(l.names[1], "x\xE4y");
    EXPECT_EQ(l.comments[1], "c\xE4");
}

TEST_F(Headers, ExtendedHeadersAreSteppedOver) {
    Member m{.name = "e", .data = bytesOf("after"), .ext_headers = {Bytes(5, 1), Bytes(0x102, 2)}};
    EXPECT_EQ(extract(archive({m})), "");
    EXPECT_EQ(contents("e"), bytesOf("after"));
}

// Headers whose strings or fields lie: the reader stays inside the header buffer.
TEST_F(Headers, StringsWithoutTerminatorEndWithTheHeader) {
    Member m{.name = "unused", .data = bytesOf("q")};
    Bytes basic = basicHeader(m);
    basic.resize(30);
    for (char c : std::string("name"))
        basic.push_back(uint8_t(c)); // no terminator, no comment
    Listing l = list(rawMember(basic, bytesOf("q")));
    ASSERT_EQ(l.names.size(), 1u);
    EXPECT_EQ(l.names[0], "name");
    EXPECT_EQ(l.comments[0], "");
}

TEST_F(Headers, NameOffsetBehindTheHeaderGivesAnEmptyName) {
    Member m{.name = "z", .data = bytesOf("q"), .first_size = 200};
    Bytes basic = basicHeader(m);
    basic.resize(40); // F = 200 lies behind the header's 40 bytes
    const Bytes arc = rawMember(basic, bytesOf("q"));
    Listing l = list(arc);
    ASSERT_EQ(l.names.size(), 1u);
    EXPECT_EQ(l.names[0], "");
    EXPECT_EQ(extract(arc), "Found     1 error(s)!") << "an empty name is not written";
}

} // namespace
