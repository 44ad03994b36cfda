// Deferred commits of the Control Program layer: files written under temporary names take their
// names all at once, after a discard none does, and a commit cut short by a kill is finished by
// the next hold of the directory, so the directory is never left a mix of earlier and new files.
#include "fixture.h"

#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

namespace enginetest {
namespace {

class DeferredCommit : public DrivesTest {
  protected:
    void SetUp() override {
        DrivesTest::SetUp();
        fs::create_directories(dest());
        ASSERT_EQ(DosSetCurrentDir("C:\\Dest"), NO_ERROR);
    }
    void TearDown() override {
        if (held_) dosReleaseDirectory(hold_);
        DrivesTest::TearDown();
    }
    fs::path dest() { return c() / "Dest"; }
    void hold() {
        ASSERT_EQ(dosHoldDirectory(&hold_), NO_ERROR);
        held_ = true;
    }
    void release() {
        ASSERT_EQ(dosReleaseDirectory(hold_), NO_ERROR);
        held_ = false;
    }
    // Writes `name` through a replacement stream, as the extractor writes a member.
    static bool put(const std::string &name, const std::string &data) {
        FILE *f = dosCreateReplacementStream(name.c_str(), "wb");
        if (!f) return false;
        std::fwrite(data.data(), 1, data.size(), f);
        return dosCloseStream(f) == 0;
    }
    // `count` files "F<i>.DAT" holding "old".
    void writeEarlier(int count) {
        for (int i = 0; i < count; ++i)
            write(dest() / ("F" + std::to_string(i) + ".DAT"), "old");
    }
    // How many of the `count` files hold `data`; every other one must hold "old".
    int holding(int count, const std::string &data) {
        int n = 0;
        for (int i = 0; i < count; ++i) {
            const std::string got = read(dest() / ("F" + std::to_string(i) + ".DAT"));
            EXPECT_TRUE(got == data || got == "old") << i << ": " << got;
            n += got == data;
        }
        return n;
    }
    // Names of the layer's own files left in the directory.
    std::vector<std::string> leftovers() {
        std::vector<std::string> out;
        for (const std::string &n : names(dest()))
            if (n.rfind(".zeftmp-", 0) == 0) out.push_back(n);
        return out;
    }

  private:
    HFILE hold_ = 0;
    bool held_ = false;
};

TEST_F(DeferredCommit, FilesTakeTheirNamesOnlyAtTheCommit) {
    writeEarlier(2);
    write(dest() / "prog.exe", "old");
    hold();
    ASSERT_EQ(dosDeferCommits(), NO_ERROR);
    EXPECT_EQ(dosDeferCommits(), ERROR_INVALID_FUNCTION);
    ASSERT_TRUE(put("F0.DAT", "new"));
    ASSERT_TRUE(put("F1.DAT", "new"));
    ASSERT_TRUE(put("PROG.EXE", "first"));
    ASSERT_TRUE(put("Prog.Exe", "second")); // the later member of one name wins, in its case
    ASSERT_TRUE(put("NEW.TXT", "new"));
    // The execute permission reaches the file that waits, not the earlier one.
    EXPECT_EQ(dosAllowExecute("prog.exe", 0100), NO_ERROR);
    EXPECT_EQ(holding(2, "new"), 0);
    EXPECT_EQ(read(dest() / "prog.exe"), "old");
    EXPECT_FALSE(fs::exists(dest() / "NEW.TXT"));
    EXPECT_EQ(fs::status(dest() / "prog.exe").permissions() & fs::perms::owner_exec,
              fs::perms::none);

    EXPECT_EQ(dosCommitDeferred(), NO_ERROR);
    EXPECT_EQ(holding(2, "new"), 2);
    EXPECT_EQ(read(dest() / "prog.exe"), "second");
    EXPECT_NE(fs::status(dest() / "prog.exe").permissions() & fs::perms::owner_exec,
              fs::perms::none);
    EXPECT_EQ(read(dest() / "NEW.TXT"), "new");
    EXPECT_EQ(leftovers(), std::vector<std::string>{".zeftmp-lock"});
    EXPECT_EQ(dosCommitDeferred(), ERROR_INVALID_FUNCTION);
    // Commits take effect at once again.
    ASSERT_TRUE(put("F0.DAT", "later"));
    EXPECT_EQ(read(dest() / "F0.DAT"), "later");
}

TEST_F(DeferredCommit, DiscardLeavesEveryNameAsItWas) {
    writeEarlier(3);
    hold();
    ASSERT_EQ(dosKeepCommitted("F1.DAT"), NO_ERROR);
    ASSERT_EQ(dosDeferCommits(), NO_ERROR);
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(put("F" + std::to_string(i) + ".DAT", "new"));
    FILE *kept = dosOpenKeptStream();
    ASSERT_NE(kept, nullptr); // the list can be read before it has its name
    std::fclose(kept);
    EXPECT_EQ(dosDiscardDeferred(), NO_ERROR);
    EXPECT_EQ(dosOpenKeptStream(), nullptr);
    EXPECT_EQ(holding(3, "new"), 0);
    EXPECT_EQ(leftovers(), std::vector<std::string>{".zeftmp-lock"});
    dosKeepCommitted(nullptr);
}

// A child that holds the destination, writes `count` new files and commits them; SIGKILLed by
// the test at the moment given.
pid_t startInstall(int count, bool commit) {
    const pid_t pid = fork();
    if (pid != 0) return pid;
    HFILE hold;
    if (DosSetCurrentDir("C:\\Dest") || dosHoldDirectory(&hold) || dosDeferCommits()) _exit(2);
    for (int i = 0; i < count; ++i) {
        FILE *f = dosCreateReplacementStream(("F" + std::to_string(i) + ".DAT").c_str(), "wb");
        if (!f || std::fputs("new", f) < 0 || dosCloseStream(f) != 0) _exit(3);
    }
    if (!commit) raise(SIGKILL);
    _exit(dosCommitDeferred() == NO_ERROR ? 0 : 4);
}

int killedBy(pid_t pid) {
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFSIGNALED(status) ? WTERMSIG(status) : -1;
}

TEST_F(DeferredCommit, KillBeforeTheRenamesLeavesTheEarlierFiles) {
    writeEarlier(50);
    EXPECT_EQ(killedBy(startInstall(50, false)), SIGKILL);
    EXPECT_EQ(holding(50, "new"), 0);
    hold(); // the next install sweeps what the killed one left
    EXPECT_EQ(holding(50, "new"), 0);
    EXPECT_EQ(leftovers(), std::vector<std::string>{".zeftmp-lock"});
}

// Stops the child as soon as its note of the renames appears (with `firstRename`, as soon as the
// first file is renamed into place after it), and kills it there: the commit is then under way.
// Returns how many files were new when it died, -1 when it finished first.
int killDuringTheRenames(const fs::path &dir, int count, bool firstRename = false) {
    const int watch = inotify_init1(IN_CLOEXEC);
    inotify_add_watch(watch, dir.c_str(), IN_MOVED_TO);
    const pid_t pid = startInstall(count, true);
    alignas(inotify_event) char events[4096];
    bool noted = false, seen = false;
    while (!seen) {
        pollfd p{watch, POLLIN, 0};
        if (poll(&p, 1, 60000) <= 0) break;
        const ssize_t n = read(watch, events, sizeof events);
        for (ssize_t at = 0; at < n;) {
            const auto *e = reinterpret_cast<const inotify_event *>(events + at);
            const bool note = e->len && std::string(e->name) == ".zeftmp-commit";
            noted = noted || note;
            if (firstRename ? noted && !note && e->len : note) seen = true;
            at += ssize_t(sizeof(inotify_event) + e->len);
        }
    }
    kill(pid, SIGKILL);
    killedBy(pid);
    close(watch);
    if (!fs::exists(dir / ".zeftmp-commit")) return -1;
    int fresh = 0;
    for (int i = 0; i < count; ++i)
        fresh += std::ifstream(dir / ("F" + std::to_string(i) + ".DAT")).get() == 'n';
    return fresh;
}

// As killDuringTheRenames, tried up to five times: a fast machine may finish the renames before
// the kill arrives.
int killedDuringTheRenames(const fs::path &dir, int count, bool firstRename = false) {
    int fresh = -1;
    for (int attempt = 0; attempt < 5 && fresh < 0; ++attempt)
        fresh = killDuringTheRenames(dir, count, firstRename);
    return fresh;
}

bool makesUnnamedFiles(const fs::path &dir) {
    const int probe = ::open(dir.c_str(), O_TMPFILE | O_RDWR, 0600);
    if (probe >= 0) ::close(probe);
    return probe >= 0;
}

// New files wait without a name and are linked first: a commit killed before all are linked had
// replaced nothing yet, and the next hold takes the linked ones away again; one killed after
// (while the files that replace others are renamed) is finished. Half the files are new.
TEST_F(DeferredCommit, KillDuringTheLinksIsUndoneAndAfterThemFinished) {
    if (!makesUnnamedFiles(dest())) GTEST_SKIP() << "the file system makes no files without a name";
    constexpr int count = 4000;
    const auto present = [&] {
        int n = 0;
        for (int i = 0; i < count; ++i)
            n += fs::exists(dest() / ("F" + std::to_string(i) + ".DAT"));
        return n;
    };
    for (const bool afterTheLinks : {false, true}) {
        SCOPED_TRACE(afterTheLinks ? "after the links" : "during the links");
        writeEarlier(count / 2);
        const int fresh = killedDuringTheRenames(dest(), count, afterTheLinks);
        ASSERT_GE(fresh, 0) << "the commit was never caught under way";
        EXPECT_LT(fresh, count) << "killed when the commit was done";
        hold();
        if (afterTheLinks) {
            EXPECT_EQ(holding(count, "new"), count);
        } else {
            EXPECT_EQ(present(), count / 2); // the earlier files, and nothing new
            EXPECT_EQ(holding(count / 2, "new"), 0);
        }
        EXPECT_EQ(leftovers(), std::vector<std::string>{".zeftmp-lock"});
        release();
        for (const std::string &name : names(dest()))
            fs::remove(dest() / name);
    }
}

TEST_F(DeferredCommit, KillDuringTheRenamesIsFinishedByTheNextHold) {
    constexpr int count = 5000;
    writeEarlier(count);
    const int fresh = killedDuringTheRenames(dest(), count);
    ASSERT_GE(fresh, 0) << "the renames were never caught under way";
    EXPECT_LT(fresh, count) << "killed when every rename was done";
    hold();
    EXPECT_EQ(holding(count, "new"), count);
    EXPECT_EQ(leftovers(), std::vector<std::string>{".zeftmp-lock"});
}

TEST_F(DeferredCommit, NoteOfAnotherUserIsNotFollowed) {
    if (geteuid() != 0) GTEST_SKIP() << "giving the note to another user needs root";
    constexpr int count = 2000;
    writeEarlier(count);
    const int fresh = killedDuringTheRenames(dest(), count);
    ASSERT_GE(fresh, 0) << "the renames were never caught under way";
    ASSERT_EQ(chown((dest() / ".zeftmp-commit").c_str(), 65534, 65534), 0);
    hold();
    // The renames it names are not done; the waiting files are swept as leftovers.
    EXPECT_EQ(holding(count, "new"), fresh);
    EXPECT_EQ(leftovers(), std::vector<std::string>{".zeftmp-lock"});
}

// The sweep of a hold takes the temporary files of runs whose writers are gone, with their
// locks, and never those of a writer at work: here a replacement this process still writes.
TEST_F(DeferredCommit, SweepTakesOnlyTheFilesOfRunsWhoseWriterIsGone) {
    write(dest() / "target", "old");
    HFILE h = 0;
    ASSERT_EQ(dosCreateReplacement("target", 0, &h), NO_ERROR);
    const std::vector<std::string> live = leftovers(); // its run's lock and its file
    ASSERT_EQ(live.size(), 2u);
    EXPECT_EQ(live[1].rfind(live[0] + "-", 0), 0u) << live[0] << " " << live[1];
    const std::vector<std::string> gone = {
        ".zeftmp-gone0000",    // a run's lock, free
        ".zeftmp-gone0000-1",  // and its files
        ".zeftmp-gone0000-zz", //
        ".zeftmp-nolock00-7",  // a file whose run's lock has gone
        ".zeftmp-k1ll3d00",    // a temporary file of an earlier version
    };
    for (const std::string &name : gone)
        write(dest() / name, "left");
    write(dest() / ".zeftmp-notours", "another pattern");
    hold();
    std::vector<std::string> expected = live;
    expected.insert(expected.begin(), {".zeftmp-lock", ".zeftmp-notours"});
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(leftovers(), expected);
    ULONG written = 0;
    EXPECT_EQ(DosWrite(h, "new", 3, &written), NO_ERROR);
    EXPECT_EQ(dosCommitReplacement(h), NO_ERROR);
    EXPECT_EQ(read(dest() / "target"), "new");
    EXPECT_EQ(leftovers(), (std::vector<std::string>{".zeftmp-lock", ".zeftmp-notours"}));
}

// A new file whose name is free has no name at all until it is complete, where the file system
// allows (and one that replaces a file a name of its own): nothing of it is in the directory.
TEST_F(DeferredCommit, NewFileHasNoNameUntilItIsComplete) {
    const int probe = ::open(dest().c_str(), O_TMPFILE | O_RDWR, 0600);
    if (probe < 0) GTEST_SKIP() << "the file system makes no files without a name";
    ::close(probe);
    FILE *f = dosCreateReplacementStream("fresh", "wb");
    ASSERT_NE(f, nullptr);
    std::fputs("new", f);
    std::fflush(f);
    EXPECT_TRUE(names(dest()).empty());
    ASSERT_EQ(dosCloseStream(f), 0);
    EXPECT_EQ(names(dest()), std::vector<std::string>{"fresh"});
    EXPECT_EQ(read(dest() / "fresh"), "new");
    // Discarded, it leaves nothing either.
    f = dosCreateReplacementStream("other", "wb");
    ASSERT_NE(f, nullptr);
    std::fputs("gone", f);
    dosDiscardStream(f);
    EXPECT_EQ(names(dest()), std::vector<std::string>{"fresh"});
}

TEST_F(DeferredCommit, InterruptWhileFilesWaitRemovesThem) {
    writeEarlier(20);
    const pid_t pid = fork();
    if (pid == 0) {
        HFILE h;
        if (DosSetCurrentDir("C:\\Dest") || dosHoldDirectory(&h) || dosDeferCommits()) _exit(2);
        for (int i = 0; i < 20; ++i)
            if (!put("F" + std::to_string(i) + ".DAT", "new")) _exit(3);
        raise(SIGTERM);
        _exit(0);
    }
    EXPECT_EQ(killedBy(pid), SIGTERM);
    EXPECT_EQ(holding(20, "new"), 0);
    EXPECT_TRUE(leftovers().empty());
}

// Interrupts held back wait for the last of nested holds (a file written during an install's
// hold holds them too), and the commit inside a hold does not let them through either.
TEST_F(DeferredCommit, HeldInterruptsWaitForTheLastRelease) {
    const pid_t pid = fork();
    if (pid == 0) {
        HFILE h;
        if (DosSetCurrentDir("C:\\Dest") || dosHoldDirectory(&h) || dosDeferCommits()) _exit(2);
        dosHoldInterrupts(TRUE);
        raise(SIGTERM);
        if (!put("F0.DAT", "new") || dosCommitDeferred() != NO_ERROR) _exit(3);
        dosHoldInterrupts(TRUE);
        dosHoldInterrupts(FALSE);
        if (!put("F1.DAT", "after")) _exit(4); // still alive: the outer hold stands
        dosHoldInterrupts(FALSE);
        _exit(0);
    }
    EXPECT_EQ(killedBy(pid), SIGTERM);
    EXPECT_EQ(holding(1, "new"), 1);
    EXPECT_TRUE(fs::exists(dest() / "F1.DAT"));
}

} // namespace
} // namespace enginetest
