// Folders held by their descriptors, fixed modes and reserved names of the Control Program
// layer: a folder opened once is the one read and removed from whatever becomes of its name; an
// entry is removed only while it is the file read; the modes of what an installation writes do
// not follow the umask.
#include "fixture.h"

#include <fcntl.h>
#include <sys/stat.h>

namespace enginetest {
namespace {

class Folders : public DrivesTest {
  protected:
    void TearDown() override {
        for (HFILE h : open_)
            dosCloseFolder(h);
        DrivesTest::TearDown();
    }
    HFILE openFolder(const char *path) {
        HFILE h = 0;
        EXPECT_EQ(dosOpenFolder(path, &h), NO_ERROR) << path;
        open_.push_back(h);
        return h;
    }
    // The whole file `name` of `h`, or the error.
    static APIRET readIn(HFILE h, const char *name, std::string *text, DOSENTRYID *id) {
        text->clear();
        return dosReadEntryIn(
            h, name,
            [](const void *data, ULONG length, void *context) -> BOOL {
                static_cast<std::string *>(context)->append(static_cast<const char *>(data),
                                                            length);
                return TRUE;
            },
            text, id);
    }

  private:
    std::vector<HFILE> open_;
};

// Renamed away with another folder put under its name, the folder opened is still the one read
// and removed from; the other one is not touched.
TEST_F(Folders, StayTheFolderOpenedWhateverItsNameLeadsTo) {
    write(c() / "A" / "y", "mine");
    const HFILE h = openFolder("C:\\A");
    fs::rename(c() / "A", c() / "B");
    write(c() / "A" / "y", "theirs");
    write(c() / "A" / "x", "theirs");
    std::string text;
    DOSENTRYID id{};
    EXPECT_EQ(readIn(h, "x", &text, &id), ERROR_FILE_NOT_FOUND);
    ASSERT_EQ(readIn(h, "Y", &text, &id), NO_ERROR); // without regard to case
    EXPECT_EQ(text, "mine");
    EXPECT_EQ(id.owner, ::geteuid());
    EXPECT_EQ(dosDeleteEntryIn(h, "y", &id), NO_ERROR);
    EXPECT_FALSE(fs::exists(c() / "B" / "y"));
    EXPECT_EQ(read(c() / "A" / "y"), "theirs");
    // The folder goes from where it hangs now, under the name it has now.
    EXPECT_EQ(dosDeleteFolder(h), NO_ERROR);
    EXPECT_FALSE(fs::exists(c() / "B"));
    EXPECT_EQ(names(c() / "A"), (std::vector<std::string>{"x", "y"}));
}

TEST_F(Folders, EntryIsRemovedOnlyWhileItIsTheFileRead) {
    write(c() / "f", "read");
    const HFILE h = openFolder("C:\\");
    std::string text;
    DOSENTRYID id{};
    ASSERT_EQ(readIn(h, "f", &text, &id), NO_ERROR);
    fs::rename(c() / "f", c() / "f.read");
    write(c() / "f", "another file");
    EXPECT_EQ(dosDeleteEntryIn(h, "f", &id), ERROR_ACCESS_DENIED);
    EXPECT_EQ(read(c() / "f"), "another file");
    // Also when the file read is gone and the new one may have taken over its inode number: it
    // was made later (past the file system clock's tick, some milliseconds).
    ASSERT_EQ(readIn(h, "f", &text, &id), NO_ERROR);
    ::usleep(20000);
    fs::remove(c() / "f");
    write(c() / "f", "a third file");
    EXPECT_EQ(dosDeleteEntryIn(h, "f", &id), ERROR_ACCESS_DENIED);
    EXPECT_EQ(read(c() / "f"), "a third file");
}

// What is no regular file is neither read nor removed as one; a link is not followed.
TEST_F(Folders, ReadRefusesWhatIsNoRegularFile) {
    write(base() / "outside", "outside");
    fs::create_symlink(base() / "outside", c() / "link");
    fs::create_directory(c() / "dir");
    ASSERT_EQ(::mkfifo((c() / "fifo").c_str(), 0600), 0);
    const HFILE h = openFolder("C:\\");
    std::string text;
    DOSENTRYID id{};
    for (const char *name : {"link", "dir", "fifo"}) {
        EXPECT_EQ(readIn(h, name, &text, &id), ERROR_ACCESS_DENIED) << name;
        EXPECT_TRUE(text.empty()) << name;
    }
    EXPECT_EQ(readIn(h, "missing", &text, &id), ERROR_FILE_NOT_FOUND);
    HFILE sub = 0;
    fs::create_directory(base() / "elsewhere");
    fs::create_directory_symlink(base() / "elsewhere", c() / "dirlink");
    EXPECT_EQ(dosOpenFolderIn(h, "dirlink", &sub), ERROR_PATH_NOT_FOUND);
    EXPECT_EQ(dosOpenFolderIn(h, "link", &sub), ERROR_PATH_NOT_FOUND);
    ASSERT_EQ(dosOpenFolderIn(h, "DIR", &sub), NO_ERROR);
    EXPECT_EQ(dosCloseFolder(sub), NO_ERROR);
}

TEST_F(Folders, ReadingStopsWhenAsked) {
    write(c() / "big", std::string(300000, 'b'));
    const HFILE h = openFolder("C:\\");
    size_t seen = 0;
    DOSENTRYID id{};
    EXPECT_EQ(dosReadEntryIn(
                  h, "big",
                  [](const void *, ULONG length, void *context) -> BOOL {
                      *static_cast<size_t *>(context) += length;
                      return *static_cast<size_t *>(context) < 100000;
                  },
                  &seen, &id),
              ERROR_BUFFER_OVERFLOW);
    EXPECT_LT(seen, 300000u);
}

// Without an identity a deletion is DosDelete's: no directory, no read-only file, no file in use;
// a link goes as an entry, its target stays.
TEST_F(Folders, DeletionWithoutIdentityIsDosDeletes) {
    write(c() / "ro", "r");
    makeReadOnly(c() / "ro");
    write(c() / "used", "u");
    write(base() / "target", "t");
    fs::create_symlink(base() / "target", c() / "link");
    fs::create_directory(c() / "dir");
    HFILE used = 0;
    ULONG action = 0;
    ASSERT_EQ(DosOpen("C:\\used", &used, &action, 0, FILE_NORMAL, OPEN_ACTION_OPEN_IF_EXISTS,
                      OPEN_ACCESS_READONLY | OPEN_SHARE_DENYNONE, nullptr),
              NO_ERROR);
    const HFILE h = openFolder("C:\\");
    EXPECT_EQ(dosDeleteEntryIn(h, "ro", nullptr), ERROR_ACCESS_DENIED);
    EXPECT_EQ(dosDeleteEntryIn(h, "dir", nullptr), ERROR_ACCESS_DENIED);
    EXPECT_EQ(dosDeleteEntryIn(h, "used", nullptr), ERROR_SHARING_VIOLATION);
    EXPECT_EQ(dosDeleteEntryIn(h, "LINK", nullptr), NO_ERROR);
    EXPECT_EQ(read(base() / "target"), "t");
    DosClose(used);
    EXPECT_EQ(dosDeleteEntryIn(h, "used", nullptr), NO_ERROR);
    EXPECT_EQ(names(c()), (std::vector<std::string>{"dir", "ro"}));
}

TEST_F(Folders, FolderIsRemovedOnlyWhenEmpty) {
    write(c() / "A" / "f", "f");
    const HFILE h = openFolder("C:\\A");
    EXPECT_EQ(dosDeleteFolder(h), ERROR_ACCESS_DENIED);
    fs::remove(c() / "A" / "f");
    EXPECT_EQ(dosDeleteFolder(h), NO_ERROR);
    EXPECT_FALSE(fs::exists(c() / "A"));
    EXPECT_TRUE(names(c()).empty()) << "nothing is left under a name of the layer's own";
    EXPECT_EQ(dosDeleteFolder(openFolder("/")), ERROR_ACCESS_DENIED); // a root
}

// DosDeleteDir removes an empty directory, never a link in its place nor what it points to.
TEST_F(Folders, DeleteDirRemovesNoLink) {
    fs::create_directory(base() / "elsewhere");
    fs::create_directory_symlink(base() / "elsewhere", c() / "link");
    EXPECT_EQ(DosDeleteDir("C:\\link"), ERROR_PATH_NOT_FOUND);
    EXPECT_TRUE(fs::is_symlink(c() / "link"));
    EXPECT_TRUE(fs::is_directory(base() / "elsewhere"));
    fs::create_directory(c() / "Empty");
    EXPECT_EQ(DosDeleteDir("C:\\empty"), NO_ERROR);
    EXPECT_FALSE(fs::exists(c() / "Empty"));
}

// ---------------------------------------------------------------------------------------------
// Fixed modes

struct ModeCase {
    const char *name;
    mode_t umask;
    bool fixed;
    mode_t file, program, folder;
};

class FileModes : public DrivesTest, public ::testing::WithParamInterface<ModeCase> {};

TEST_P(FileModes, FollowTheUmaskUnlessFixed) {
    const ModeCase &k = GetParam();
    const mode_t saved = ::umask(k.umask);
    if (k.fixed) dosUseFixedModes(TRUE);
    FILE *f = dosCreateReplacementStream("data", "wb");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(dosCloseStream(f), 0);
    f = dosCreateReplacementStream("prog", "wb");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(dosCloseStream(f), 0);
    EXPECT_EQ(dosAllowExecute("prog", 0111), NO_ERROR);
    EXPECT_EQ(DosCreateDir("folder", nullptr), NO_ERROR);
    if (k.fixed) dosUseFixedModes(FALSE);
    ::umask(saved);
    auto mode = [&](const char *name) {
        struct stat st {};
        ::lstat((c() / name).c_str(), &st);
        return st.st_mode & 07777;
    };
    EXPECT_EQ(mode("data"), k.file);
    EXPECT_EQ(mode("prog"), k.program);
    EXPECT_EQ(mode("folder"), k.folder);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FileModes,
    ::testing::Values(ModeCase{"UmaskUsual", 022, false, 0644, 0755, 0755},
                      ModeCase{"UmaskPrivate", 077, false, 0600, 0700, 0700},
                      ModeCase{"FixedWithOpenUmask", 000, true, 0644, 0755, 0755},
                      ModeCase{"FixedWithPrivateUmask", 077, true, 0644, 0755, 0755}),
    [](const auto &info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------
// Reserved names and the waiting files of a deferred commit

TEST_F(Folders, ReservedNameIsTakenByNoFile) {
    ASSERT_EQ(dosReserveName(".Record"), NO_ERROR);
    EXPECT_EQ(dosCreateReplacementStream(".RECORD", "wb"), nullptr);
    EXPECT_TRUE(dosIsReservedName(".record"));
    ASSERT_EQ(dosReserveName(nullptr), NO_ERROR);
    FILE *f = dosCreateReplacementStream(".RECORD", "wb");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(dosCloseStream(f), 0);
}

TEST_F(Folders, WaitingFilesAreListedAndReadByTheirFinalNames) {
    write(c() / "Old.txt", "old");
    HFILE hold = 0;
    ASSERT_EQ(dosHoldDirectory(&hold), NO_ERROR);
    ASSERT_EQ(dosDeferCommits(), NO_ERROR);
    for (const char *name : {"OLD.TXT", "new.txt"}) {
        FILE *f = dosCreateReplacementStream(name, "wb");
        ASSERT_NE(f, nullptr);
        std::fputs(name, f);
        ASSERT_EQ(dosCloseStream(f), 0);
    }
    std::vector<std::string> waiting;
    EXPECT_EQ(dosQueryDeferred(
                  [](PCSZ name, void *context) {
                      static_cast<std::vector<std::string> *>(context)->push_back(name);
                  },
                  &waiting),
              NO_ERROR);
    EXPECT_EQ(waiting, (std::vector<std::string>{"Old.txt", "new.txt"}));
    std::string text;
    EXPECT_EQ(dosReadDeferred(
                  "old.txt",
                  [](const void *data, ULONG length, void *context) -> BOOL {
                      static_cast<std::string *>(context)->append(static_cast<const char *>(data),
                                                                  length);
                      return TRUE;
                  },
                  &text),
              NO_ERROR);
    EXPECT_EQ(text, "OLD.TXT");
    EXPECT_EQ(read(c() / "Old.txt"), "old");
    EXPECT_EQ(dosDiscardDeferred(), NO_ERROR);
    EXPECT_EQ(dosReleaseDirectory(hold), NO_ERROR);
}

} // namespace
} // namespace enginetest
