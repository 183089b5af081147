/*
 * Tests file replacement, lock files and folder operations against a real file system, working
 * inside scratch folders. The tests build files, links or pipes with small helpers, run one
 * operation, then check contents, permission bits and link targets, including those of neighbours
 * that must stay untouched. Refusals are expected as FileSystemError, in several places with its
 * kind checked too. For the lock timeout a forked child holds the lock and talks to the parent
 * over two pipes, and it has to report the lock before the parent tries to take it.
 */
#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/FileLock.h"
#include "platform/foundation/FileOps.h"
#include "platform/foundation/FileSystemError.h"

#include "tests/platform/foundation/FileModes.h"
#include "tests/testkit/TestEnvironment.h"
#include "tests/testkit/FileContents.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace quorvel;
using namespace std::chrono_literals;
using quorvel::testing::ScratchDir;
using quorvel::testing::makeLink;
using quorvel::testing::modeOf;

namespace {

// Uses lstat, so for a symbolic link this is the inode of the link and not of its target.
ino_t inodeOf(const QString &path)
{
    // Zeroed first, so a path that cannot be examined gives 0 rather than leftover stack bytes.
    struct stat info {};
    ::lstat(QFile::encodeName(path).constData(), &info);
    return info.st_ino;
}

// Creates or truncates the file, then sets the mode with chmod, because the mode a file gets at
// creation is cut down by the umask. With chmod, 0644 or 0755 comes out exactly as asked on any
// machine. The function must return void for ASSERT_TRUE to compile, and a failed assertion leaves
// only this helper, not the test that called it.
void writePlain(const QString &path, const QByteArray &bytes, mode_t mode = 0644)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    file.close();
    ::chmod(QFile::encodeName(path).constData(), mode);
}

// A real second process that holds the lock until told to let go.
class LockingChild {
public:
    // Forks, then blocks until the child has either taken the lock or given up, so holding() is
    // settled once the constructor returns. The child signals over `ready` and waits on `release`.
    explicit LockingChild(const QString &lockPath)
    {
        int ready[2];
        int release[2];
        if (::pipe(ready) != 0 || ::pipe(release) != 0)
            return;
        // Encoded before the fork because it allocates memory, which the child may not do.
        const QByteArray path = QFile::encodeName(lockPath);
        m_pid = ::fork();
        if (m_pid == 0) {
            // Only async-signal-safe calls between fork and _exit.
            ::close(ready[0]);
            ::close(release[1]);
            // Creates the lock file if it is absent, so the test need not prepare it. The flock
            // lasts as long as this descriptor stays open, which here means until the child exits.
            const int fd = ::open(path.constData(), O_RDWR | O_CREAT, 0600);
            if (fd < 0 || ::flock(fd, LOCK_EX) != 0)
                ::_exit(1);
            // The byte goes out only after flock has succeeded. The read that follows then blocks
            // until the parent closes its end. That works because the child closed its own copy of
            // release[1]; with that copy open, end of file would never come.
            char byte = 'L';
            (void)!::write(ready[1], &byte, 1);
            (void)!::read(release[0], &byte, 1);
            ::_exit(0);
        }
        ::close(ready[1]);
        ::close(release[0]);
        // The one pipe end the parent keeps open; closing it is the signal to let go.
        m_release = release[1];
        char byte = 0;
        // One byte means the lock is held. If the child exits without writing, the read returns 0
        // instead of hanging, since the parent has already closed its own copy of the write end.
        m_holding = ::read(ready[0], &byte, 1) == 1;
        ::close(ready[0]);
    }
    ~LockingChild() { finish(); }
    bool holding() const { return m_holding; }
    // Releases the child and waits for it to exit, so the lock is free by the time this returns.
    // Both members go back to -1, which makes a second call, such as the destructor's after an
    // explicit one, do nothing.
    void finish()
    {
        if (m_release >= 0)
            ::close(m_release); // end of file on the pipe lets the child exit
        m_release = -1;
        // The guard matters: waitpid with -1 would wait for any child of the process.
        if (m_pid > 0)
            ::waitpid(m_pid, nullptr, 0);
        m_pid = -1;
    }

private:
    pid_t m_pid = -1;
    int m_release = -1;
    // Stays false when a pipe, the fork, the open or the flock fails, so a test can assert on it
    // before relying on the lock.
    bool m_holding = false;
};

} // namespace

// With no requested mode an existing file keeps its own, and a new one gets the default. A
// requested mode wins over the existing one in both directions: 0644 narrows to 0600 for a secret,
// and 0600 widens to 0644 when that is asked for.
TEST(AtomicFile, FinalModeTable)
{
    const ScratchDir scratch;
    struct Case {
        const char *name;
        std::optional<mode_t> existingMode; // nullopt: no file before
        std::optional<mode_t> requested;
        mode_t expected;
    };
    const Case cases[] = {
        {"new secret", std::nullopt, AtomicFile::secretMode, 0600},
        {"secret over a readable file", 0644, AtomicFile::secretMode, 0600},
        {"new file, default mode", std::nullopt, std::nullopt, AtomicFile::defaultMode},
        {"existing mode kept", 0640, std::nullopt, 0640},
        {"explicit wider mode", 0600, 0644, 0644},
    };
    for (const Case &c : cases) {
        // The case name doubles as the file name, so the rows do not disturb each other and the
        // folder should end up with exactly one entry per row.
        const QString path = scratch.filePath(QString::fromLatin1(c.name));
        if (c.existingMode)
            writePlain(path, "old", *c.existingMode);
        AtomicFile::write(path, "new contents", c.requested);
        EXPECT_EQ(quorvel::testing::fileBytes(path), QByteArray("new contents")) << c.name;
        EXPECT_EQ(modeOf(path), c.expected) << c.name;
    }
    // No temporary file is left behind.
    EXPECT_EQ(QDir(scratch.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).size(),
              qsizetype(std::size(cases)));
}

TEST(AtomicFile, ReplacesTheFileInOneStep)
{
    const ScratchDir scratch;
    const QString path = scratch.filePath(QStringLiteral("session.json"));
    writePlain(path, "old");
    // Comparing inodes is sound only because `reader` keeps the old file open: its inode cannot be
    // freed and handed to the new file.
    const ino_t before = inodeOf(path);
    QFile reader(path);
    ASSERT_TRUE(reader.open(QIODevice::ReadOnly));

    AtomicFile::write(path, "new", AtomicFile::secretMode);

    // A reader that opened the old file still sees all of it; the name points at a new inode.
    EXPECT_EQ(reader.readAll(), QByteArray("old"));
    EXPECT_NE(inodeOf(path), before);
    EXPECT_EQ(quorvel::testing::fileBytes(path), QByteArray("new"));
}

TEST(AtomicFile, FailureLeavesNothingBehind)
{
    const ScratchDir scratch;
    // The parent folder `missing` does not exist. The write has to fail without creating that
    // folder or leaving a temporary file in the scratch folder.
    EXPECT_THROW(AtomicFile::write(scratch.filePath(QStringLiteral("missing/x.json")), "x"), FileSystemError);
    EXPECT_TRUE(QDir(scratch.path()).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
}

TEST(FileLock, AnotherProcessHoldingItPastTheBoundTimesOut)
{
    const ScratchDir scratch;
    const QString file = scratch.filePath(QStringLiteral("session.json"));
    // The child locks the companion path, not the file itself, so `session.json` must still be
    // absent at the end of the timeouts.
    LockingChild child(FileLock::lockPathFor(file));
    // Without a rival that really holds the lock, the timeouts below would prove nothing.
    ASSERT_TRUE(child.holding());

    const auto started = std::chrono::steady_clock::now();
    try {
        FileLock lock(file, 150ms);
        ADD_FAILURE() << "acquired a lock another process holds";
    } catch (const FileSystemError &error) {
        EXPECT_EQ(error.kind(), FileSystemError::Kind::lockTimedOut);
        EXPECT_TRUE(error.description().contains(QStringLiteral("session.json.lock")));
    }
    // Only a lower bound, so a busy machine cannot fail it. It catches a lock that gives up at the
    // first refusal instead of waiting out its 150 ms.
    EXPECT_GE(std::chrono::steady_clock::now() - started, 150ms);
    // The locked write must give up as well, and before it has created anything at the
    // destination.
    EXPECT_THROW(AtomicFile::writeLocked(file, "x", std::nullopt, 50ms), FileSystemError);
    EXPECT_FALSE(QFile::exists(file));

    // Must come before the next lock, which would otherwise wait its full 5 s and throw.
    child.finish();
    const FileLock lock(file, 5s);
    EXPECT_EQ(lock.lockPath(), file + QStringLiteral(".lock"));
}

// A lock owned by the process as a whole would let these threads in together, so this checks that
// exclusion holds between separate FileLock objects too.
TEST(FileLock, ThreadsOfOneProcessExcludeEachOther)
{
    const ScratchDir scratch;
    const QString file = scratch.filePath(QStringLiteral("counter"));
    std::atomic<int> inside{0};
    std::atomic<bool> overlapped{false};
    auto worker = [&] {
        for (int i = 0; i < 20; ++i) {
            const FileLock lock(file, 10s);
            // fetch_add returns the value before the addition, so anything but 0 means another
            // thread was already between the two counter steps.
            if (inside.fetch_add(1) != 0)
                overlapped = true;
            // Gives the other threads a chance to run while the lock is held, making an overlap
            // more likely to show.
            std::this_thread::yield();
            // Runs before `lock` is destroyed at the end of the iteration, so the next holder
            // finds the counter at 0.
            inside.fetch_sub(1);
        }
    };
    std::thread a(worker), b(worker), c(worker);
    a.join();
    b.join();
    c.join();
    EXPECT_FALSE(overlapped);

    const FileLock held(file, 1s);
    // The exception is caught inside the thread's own function; one that escaped it would end the
    // whole program.
    std::thread other([&] { EXPECT_THROW(FileLock(file, 50ms), FileSystemError); });
    other.join();
}

TEST(FileOps, RemovingALinkNeverTouchesItsTarget)
{
    const ScratchDir scratch;
    // Stands outside what gets removed. Its nested file is read again after each removal, so a
    // removal that followed a link would show at once.
    const QString target = scratch.filePath(QStringLiteral("target"));
    QDir().mkpath(target + QStringLiteral("/nested"));
    writePlain(target + QStringLiteral("/nested/keep.txt"), "keep");

    struct Case { const char *name; QString path; };
    // Here the link lies two levels down, so the recursive removal has to unlink it rather than
    // descend into it.
    const QString tree = scratch.filePath(QStringLiteral("tree"));
    QDir().mkpath(tree + QStringLiteral("/deep"));
    makeLink(target, tree + QStringLiteral("/deep/linkToTarget"));
    makeLink(target, scratch.filePath(QStringLiteral("folderLink")));
    makeLink(target + QStringLiteral("/nested/keep.txt"), scratch.filePath(QStringLiteral("fileLink")));
    // `nowhere` is never created, so a removal that looked through the link would take the item
    // for missing.
    makeLink(scratch.filePath(QStringLiteral("nowhere")), scratch.filePath(QStringLiteral("dangling")));
    const Case cases[] = {
        {"link to a folder", scratch.filePath(QStringLiteral("folderLink"))},
        {"link to a file", scratch.filePath(QStringLiteral("fileLink"))},
        {"dangling link", scratch.filePath(QStringLiteral("dangling"))},
        {"folder holding a link", tree},
    };
    for (const Case &c : cases) {
        FileOps::removeItem(c.path);
        EXPECT_FALSE(FileOps::itemExists(c.path)) << c.name;
        EXPECT_EQ(quorvel::testing::fileBytes(target + QStringLiteral("/nested/keep.txt")), QByteArray("keep")) << c.name;
    }
    // A missing item is an error by default; passing true as the second argument accepts it.
    EXPECT_THROW(FileOps::removeItem(scratch.filePath(QStringLiteral("gone"))), FileSystemError);
    EXPECT_NO_THROW(FileOps::removeItem(scratch.filePath(QStringLiteral("gone")), true));
}

TEST(FileOps, CopyKeepsLinksAsLinksAndModes)
{
    const ScratchDir scratch;
    const QString source = scratch.filePath(QStringLiteral("source"));
    // Lies beside the source, so its contents could reach the copy only if a link were followed.
    const QString outside = scratch.filePath(QStringLiteral("outside"));
    QDir().mkpath(source + QStringLiteral("/sub"));
    QDir().mkpath(outside);
    writePlain(outside + QStringLiteral("/big.bin"), "not copied");
    writePlain(source + QStringLiteral("/a.txt"), "alpha", 0640);
    writePlain(source + QStringLiteral("/sub/run.sh"), "#!/bin/sh\n", 0755);
    // The link holds the bare text `a.txt`, which resolves against the folder the link lies in.
    // Copied unchanged, it therefore points at the copy's own file, as checked below; rewritten to
    // an absolute path, it would still lead back to the source.
    makeLink(QStringLiteral("a.txt"), source + QStringLiteral("/relative"));
    makeLink(outside, source + QStringLiteral("/sub/outside"));

    const QString copy = scratch.filePath(QStringLiteral("copy"));
    FileOps::copyItem(source, copy);

    EXPECT_EQ(quorvel::testing::fileBytes(copy + QStringLiteral("/a.txt")), QByteArray("alpha"));
    EXPECT_EQ(modeOf(copy + QStringLiteral("/a.txt")), mode_t(0640));
    EXPECT_EQ(modeOf(copy + QStringLiteral("/sub/run.sh")), mode_t(0755));
    EXPECT_TRUE(FileOps::isSymbolicLink(copy + QStringLiteral("/relative")));
    EXPECT_EQ(QFile::symLinkTarget(copy + QStringLiteral("/relative")), copy + QStringLiteral("/a.txt"));
    EXPECT_TRUE(FileOps::isSymbolicLink(copy + QStringLiteral("/sub/outside")));
    // An absolute link keeps its target, which is the original folder and not a copy of it.
    EXPECT_EQ(QFile::symLinkTarget(copy + QStringLiteral("/sub/outside")), outside);

    try {
        // The destination now exists, so the same call has to be refused rather than merge the two
        // trees.
        FileOps::copyItem(source, copy);
        ADD_FAILURE() << "copied over an existing item";
    } catch (const FileSystemError &error) {
        EXPECT_EQ(error.kind(), FileSystemError::Kind::itemExists);
    }
    // A link copied on its own stays a link.
    FileOps::copyItem(source + QStringLiteral("/sub/outside"), scratch.filePath(QStringLiteral("linkCopy")));
    EXPECT_TRUE(FileOps::isSymbolicLink(scratch.filePath(QStringLiteral("linkCopy"))));
}

// A plain POSIX rename replaces an existing file silently, so the refusal has to be checked
// explicitly.
TEST(FileOps, MovingNeverReplacesWhatIsAtTheDestination)
{
    const ScratchDir scratch;
    const QString first = scratch.filePath(QStringLiteral("first.png"));
    const QString second = scratch.filePath(QStringLiteral("second.png"));
    const QString destination = scratch.filePath(QStringLiteral("photo.png"));
    writePlain(first, "first");
    writePlain(second, "second");

    FileOps::moveItemNoReplace(first, destination);
    EXPECT_FALSE(QFileInfo::exists(first));
    EXPECT_EQ(quorvel::testing::fileBytes(destination), QByteArray("first"));

    try {
        FileOps::moveItemNoReplace(second, destination);
        ADD_FAILURE() << "moved over an existing file";
    } catch (const FileSystemError &error) {
        EXPECT_EQ(error.kind(), FileSystemError::Kind::itemExists);
    }
    EXPECT_EQ(quorvel::testing::fileBytes(destination), QByteArray("first"));
    // A refused move must leave the source in place as well, or its contents would be lost.
    EXPECT_EQ(quorvel::testing::fileBytes(second), QByteArray("second"));
}

TEST(FileOps, MakingAFolderInsideReplacesLinksOnTheWayAndNeverWritesThroughThem)
{
    const ScratchDir scratch;
    const QString root = scratch.filePath(QStringLiteral("workspace"));
    const QString outside = scratch.filePath(QStringLiteral("outside"));
    QDir().mkpath(root + QStringLiteral("/kept/real"));
    // `bin` already exists behind the links, so merely finding a folder at `top/bin` would not
    // show that the link was replaced. That is why each step of the path is examined further down.
    QDir().mkpath(outside + QStringLiteral("/bin"));
    writePlain(outside + QStringLiteral("/bin/keep.txt"), "keep");
    writePlain(root + QStringLiteral("/kept/real/mine.txt"), "mine");
    writePlain(root + QStringLiteral("/file"), "a file");
    makeLink(outside, root + QStringLiteral("/top"));
    QDir().mkpath(root + QStringLiteral("/mid"));
    makeLink(outside, root + QStringLiteral("/mid/link"));
    makeLink(scratch.filePath(QStringLiteral("nowhere")), root + QStringLiteral("/dangling"));

    struct Case { const char *name; QString relative; };
    const Case cases[] = {
        {"a link at the top", QStringLiteral("top/bin")},
        {"a link further down", QStringLiteral("mid/link/bin")},
        {"a dangling link", QStringLiteral("dangling/bin")},
        {"real folders are kept", QStringLiteral("kept/real")},
        {"a new path", QStringLiteral("new/deeper")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString made = FileOps::makeFolderInside(root, c.relative);
        EXPECT_EQ(made, root + QLatin1Char('/') + c.relative);
        // Checks each prefix in turn. For `mid/link/bin` that is `mid`, `mid/link` and
        // `mid/link/bin`, and each must be a real folder, because isDir alone would also accept a
        // link to one.
        QString walked = root;
        for (const QString &name : c.relative.split(QLatin1Char('/'))) {
            walked += QLatin1Char('/') + name;
            EXPECT_FALSE(FileOps::isSymbolicLink(walked)) << walked.toStdString();
            EXPECT_TRUE(QFileInfo(walked).isDir()) << walked.toStdString();
        }
    }
    // Existing real folders must be reused, not emptied and made anew.
    EXPECT_EQ(quorvel::testing::fileBytes(root + QStringLiteral("/kept/real/mine.txt")), QByteArray("mine"));
    EXPECT_EQ(QDir(outside).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{QStringLiteral("bin")});
    EXPECT_EQ(QDir(outside + QStringLiteral("/bin")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("keep.txt")});
    // Creating folders through the dangling link would have brought its target into being.
    EXPECT_FALSE(QFileInfo::exists(scratch.filePath(QStringLiteral("nowhere"))));

    // A file in the way stays, and names that could step out are refused.
    for (const QString &refused : {QStringLiteral("file/bin"), QStringLiteral("../escape"), QStringLiteral("a/./b")})
        EXPECT_THROW(FileOps::makeFolderInside(root, refused), FileSystemError) << refused.toStdString();
    EXPECT_EQ(quorvel::testing::fileBytes(root + QStringLiteral("/file")), QByteArray("a file"));
    EXPECT_FALSE(QFileInfo::exists(scratch.filePath(QStringLiteral("escape"))));

    // A root that cannot be made says why, in the system's words.
    try {
        // `file` is a regular file, so nothing can be created beneath it and the system reports
        // ENOTDIR, whose text is looked for below.
        FileOps::makeFolderInside(root + QStringLiteral("/file/root"), QStringLiteral("bin"));
        ADD_FAILURE() << "a root under a file was made";
    } catch (const FileSystemError &error) {
        EXPECT_TRUE(QString::fromUtf8(error.what()).contains(QStringLiteral("Not a directory"))) << error.what();
    }
}

// Three dots are an ordinary name, unlike one or two. A slash would make the name a path, and a
// zero character would cut it short once passed to a C call.
TEST(FileOps, SafeFileNames)
{
    const std::pair<QString, bool> cases[] = {
        {QStringLiteral("clip.mov"), true}, {QStringLiteral(".hidden"), true}, {QStringLiteral("..."), true},
        {QString(), false}, {QStringLiteral("."), false}, {QStringLiteral(".."), false},
        {QStringLiteral("a/b"), false}, {QStringLiteral("a") + QChar(0), false},
    };
    for (const auto &[name, safe] : cases)
        EXPECT_EQ(FileOps::isSafeFileName(name), safe) << name.toStdString();
}

TEST(FileOps, ItemKindsAndFolderListingsNeverFollowTheItemItself)
{
    ScratchDir scratch;
    const QString folder = scratch.filePath(QStringLiteral("folder"));
    QDir().mkpath(folder + QStringLiteral("/sub"));
    // The temporary QFile creates an empty file and closes it at the end of the statement.
    QFile(folder + QStringLiteral("/b.txt")).open(QIODevice::WriteOnly);
    QFile(folder + QStringLiteral("/.hidden")).open(QIODevice::WriteOnly);
    QFile::link(folder + QStringLiteral("/sub"), folder + QStringLiteral("/a-link"));
    ::mkfifo(QFile::encodeName(folder + QStringLiteral("/pipe")).constData(), 0600);

    // The link points at a folder yet has to be reported as a link. `b.txt/below` asks for
    // something beneath a regular file, which counts as absent and not as an error.
    const std::pair<QString, FileOps::ItemKind> kinds[] = {
        {QStringLiteral("b.txt"), FileOps::ItemKind::regularFile}, {QStringLiteral("sub"), FileOps::ItemKind::directory},
        {QStringLiteral("a-link"), FileOps::ItemKind::symbolicLink}, {QStringLiteral("pipe"), FileOps::ItemKind::other},
        {QStringLiteral("gone"), FileOps::ItemKind::absent}, {QStringLiteral("b.txt/below"), FileOps::ItemKind::absent},
    };
    for (const auto &[name, kind] : kinds)
        EXPECT_EQ(FileOps::itemKind(folder + QLatin1Char('/') + name), kind) << name.toStdString();

    // The names come back sorted, although `sub` was created first and `a-link` after `b.txt`. The
    // pipe is listed too, while `.hidden` appears only when the second argument is true.
    EXPECT_EQ(FileOps::folderEntryNames(folder),
              (QStringList{QStringLiteral("a-link"), QStringLiteral("b.txt"), QStringLiteral("pipe"), QStringLiteral("sub")}));
    EXPECT_TRUE(FileOps::folderEntryNames(folder, true).contains(QStringLiteral(".hidden")));
    // A file and a missing path both throw, so neither can be mistaken for an empty folder.
    EXPECT_THROW(FileOps::folderEntryNames(folder + QStringLiteral("/b.txt")), FileSystemError);
    EXPECT_THROW(FileOps::folderEntryNames(folder + QStringLiteral("/gone")), FileSystemError);
}

// A named pipe at the source is refused at once instead of stalling the copy, and leaves nothing.
TEST(FileOps, CopyIntoNewFileRefusesASourceThatIsNoRegularFile)
{
    ScratchDir scratch;
    const QString pipe = scratch.path() + QStringLiteral("/pipe.txt");
    // Nothing opens this pipe for writing, so a plain blocking open for reading would hang the
    // test instead of failing it.
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    const QString into = scratch.path() + QStringLiteral("/into");
    ASSERT_TRUE(QDir().mkpath(into));
    try {
        FileOps::copyIntoNewFile(pipe, into, QStringLiteral("pipe.txt"), false);
        ADD_FAILURE() << "a pipe was copied";
    } catch (const FileSystemError &error) {
        EXPECT_EQ(error.kind(), FileSystemError::Kind::notRegularFile);
    }
    EXPECT_TRUE(QDir(into).isEmpty());
}
