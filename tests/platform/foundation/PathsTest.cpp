/*
 * Checks path cleanup, link resolution, containment, file URLs, the private temporary root and the
 * socket folders against the real file system. ContainmentTest builds a tree of links in a scratch
 * folder, and TemporaryRootTest points TMPDIR at a scratch folder, so both work on folders of
 * their own. The socket test works under the real /tmp, in a folder named after the effective user
 * id, and removes just the folder it made inside. Refusals arrive as FileSystemError, whose kind
 * and description are compared.
 */
#include "platform/foundation/FileOps.h"
#include "platform/foundation/FileSystemError.h"
#include "platform/foundation/Paths.h"

#include "tests/platform/foundation/FileModes.h"
#include "tests/platform/foundation/ScopedEnvironment.h"
#include "tests/testkit/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <optional>

#include <sys/stat.h>
#include <unistd.h>

using namespace quorvel;
using quorvel::testing::ScopedEnvironment;
using quorvel::testing::ScratchDir;
using quorvel::testing::makeLink;
using quorvel::testing::modeOf;

TEST(Paths, StandardizedIsLexical)
{
    // Cleaning works on the text alone: "/a/b/../c" becomes "/a/c" although none of these folders
    // need exist. A ".." at the root is dropped, and a relative path is placed below the current
    // directory.
    const std::pair<QString, QString> cases[] = {
        {QStringLiteral("/a/./b//c/"), QStringLiteral("/a/b/c")},
        {QStringLiteral("/a/b/../c"), QStringLiteral("/a/c")},
        {QStringLiteral("/../a"), QStringLiteral("/a")},
        {QStringLiteral("/"), QStringLiteral("/")},
        {QStringLiteral("relative/x"), QDir::currentPath() + QStringLiteral("/relative/x")},
    };
    for (const auto &[input, expected] : cases)
        EXPECT_EQ(Paths::standardized(input), expected) << input.toStdString();
}

TEST(Paths, JoinedPutsOneSlashBetween)
{
    struct Case {
        const char *name;
        QString folder;
        QString child;
        QString joined;
    };
    // Joining decides about the slash and nothing else. "/a/./b" with "../c" stays "/a/./b/../c",
    // so a caller who needs a clean path has to standardize or resolve the result.
    const Case cases[] = {
        {"plain folder", QStringLiteral("/a/b"), QStringLiteral("c"), QStringLiteral("/a/b/c")},
        {"root", QStringLiteral("/"), QStringLiteral("c"), QStringLiteral("/c")},
        {"folder ending in a slash", QStringLiteral("/a/"), QStringLiteral("c"), QStringLiteral("/a/c")},
        {"relative name with folders", QStringLiteral("/a"), QStringLiteral("b/c.txt"), QStringLiteral("/a/b/c.txt")},
        {"nothing cleaned up", QStringLiteral("/a/./b"), QStringLiteral("../c"), QStringLiteral("/a/./b/../c")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Paths::joined(c.folder, c.child), c.joined);
    }
}

// Gives each test a fresh tree in which links lead inside the root, outside it, to nothing, and to
// themselves.
class ContainmentTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // scratch/root/{sub/file, escape -> scratch/outside, inner -> sub, dangling -> outside/new}
        // scratch/root2, scratch/rootLink -> root
        base = Paths::resolved(scratch.path());
        // The base has already been resolved. If the scratch folder were itself reached through a
        // link, the expected paths built from an unresolved base would differ from the resolved
        // results.
        root = base + QStringLiteral("/root");
        QDir().mkpath(root + QStringLiteral("/sub"));
        QDir().mkpath(base + QStringLiteral("/outside"));
        // The name starts with the text of the root's own name, which catches a containment check
        // that compares plain string prefixes.
        QDir().mkpath(base + QStringLiteral("/root2"));
        makeLink(base + QStringLiteral("/outside"), root + QStringLiteral("/escape"));
        // This target is relative, so it is read from the folder that holds the link; the targets
        // under "outside" are absolute. Resolution has to handle both.
        makeLink(QStringLiteral("sub"), root + QStringLiteral("/inner"));
        // The folder "outside" exists but "new" in it does not, so a test for existence would miss
        // that creating this path would write outside the root.
        makeLink(base + QStringLiteral("/outside/new"), root + QStringLiteral("/dangling"));
        makeLink(QStringLiteral("root"), base + QStringLiteral("/rootLink"));
        // The link names itself and can't be followed to an end.
        makeLink(QStringLiteral("loop"), root + QStringLiteral("/loop"));
    }
    ScratchDir scratch;
    QString base;
    QString root;
};

TEST_F(ContainmentTest, ResolvedFollowsLinksOnTheExistingPrefix)
{
    // Links are followed before ".." is applied: "escape/../root2" goes to "outside", up to the
    // base and on to "root2", where cleaning the text first would give "root/root2". Parts that
    // don't exist are kept as written, so "inner/new/deeper" becomes "sub/new/deeper". A path
    // through the self-referring link comes back unchanged.
    const std::pair<QString, QString> cases[] = {
        {root + QStringLiteral("/inner/new/deeper"), root + QStringLiteral("/sub/new/deeper")},
        {root + QStringLiteral("/escape/x"), base + QStringLiteral("/outside/x")},
        {root + QStringLiteral("/dangling"), base + QStringLiteral("/outside/new")},
        {root + QStringLiteral("/escape/../root2"), base + QStringLiteral("/root2")},
        {base + QStringLiteral("/rootLink/sub"), root + QStringLiteral("/sub")},
        {root + QStringLiteral("/missing/../sub"), root + QStringLiteral("/sub")},
        {root + QStringLiteral("/loop/x"), root + QStringLiteral("/loop/x")},
    };
    for (const auto &[input, expected] : cases)
        EXPECT_EQ(Paths::resolved(input), expected) << input.toStdString();
}

TEST_F(ContainmentTest, InsideRootTable)
{
    struct Case { QString path; QString root; bool inside; };
    // Both sides are resolved, so a path under "root" is inside "rootLink" and the other way
    // round. The match is by whole path components: "/a/bc" is not inside "/a/b". The root counts
    // as inside itself, and a path need not exist to be inside.
    const Case cases[] = {
        {root, root, true},
        {root + QStringLiteral("/sub/file"), root, true},
        {root + QStringLiteral("/inner/new.txt"), root, true},
        {root + QStringLiteral("/not/yet/created"), root, true},
        {base + QStringLiteral("/rootLink/sub/x"), root, true},
        {root + QStringLiteral("/sub/x"), base + QStringLiteral("/rootLink"), true},
        {root + QStringLiteral("/escape/secret"), root, false},
        {root + QStringLiteral("/dangling"), root, false},
        {root + QStringLiteral("/sub/../../outside"), root, false},
        {base + QStringLiteral("/root2/x"), root, false},
        {base + QStringLiteral("/roo"), root, false},
        {base, root, false},
        {QStringLiteral("/a/bc"), QStringLiteral("/a/b"), false},
        {QStringLiteral("/a/b/c"), QStringLiteral("/a/b/"), true},
        {QStringLiteral("/anything"), QStringLiteral("/"), true},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Paths::isInside(c.path, c.root), c.inside) << c.path.toStdString() << " in " << c.root.toStdString();
}

TEST(Paths, FileURLTextAndWorkspaceKey)
{
    // The characters of a path are taken literally, so a percent sign is encoded as well: "/p%20q"
    // becomes "/p%2520q" and decodes back to the same name. Other characters go through UTF-8,
    // which turns "é" into %C3%A9. The flag for a directory decides whether the URL ends in a
    // slash.
    const std::tuple<QString, bool, QString> urls[] = {
        {QStringLiteral("/a b/é#?.txt"), false, QStringLiteral("file:///a%20b/%C3%A9%23%3F.txt")},
        {QStringLiteral("/x/../y/"), true, QStringLiteral("file:///y/")},
        {QStringLiteral("/k/it's(1)+~-_.mov"), false, QStringLiteral("file:///k/it's(1)+~-_.mov")},
        {QStringLiteral("/p%20q"), false, QStringLiteral("file:///p%2520q")},
    };
    for (const auto &[path, isDirectory, url] : urls) {
        EXPECT_EQ(Paths::fileURLText(path, isDirectory), url) << path.toStdString();
        // The way back gives the cleaned path, not the input: "/x/../y/" returns as "/y/", the
        // slash coming from the directory flag.
        EXPECT_EQ(Paths::pathFromFileURLText(url), Paths::standardized(path) + (isDirectory ? "/" : ""));
    }
    EXPECT_TRUE(Paths::pathFromFileURLText(QStringLiteral("https://example.com/a")).isEmpty());
    // The key is cleaned first and lowercased as a whole, so spellings that differ in case, in
    // ".." or in a closing slash share one key.
    EXPECT_EQ(Paths::workspaceKey(QStringLiteral("/Users/A/../B/Proj.FCPBundle/")),
              QStringLiteral("/users/b/proj.fcpbundle"));
}

// Points TMPDIR at a scratch folder, so the private root is made there and not in the system's
// temporary folder.
class TemporaryRootTest : public ::testing::Test {
protected:
    TemporaryRootTest() : tmp("TMPDIR", scratch.path().toLocal8Bit()) {}
    QString expectedRoot() const
    {
        // The effective user id is part of the name, which keeps the roots of users sharing one
        // temporary folder apart.
        return scratch.path() + QStringLiteral("/quorvel-%1-tmp").arg(uint(::geteuid()));
    }
    // Members are constructed in the order of declaration. The scratch folder has to come first,
    // because the initializer of the variable below reads its path.
    ScratchDir scratch;
    ScopedEnvironment tmp;
};

TEST_F(TemporaryRootTest, CreatedPrivateAndNamesFollowThePattern)
{
    EXPECT_EQ(Paths::privateTemporaryRoot(), expectedRoot());
    EXPECT_EQ(modeOf(expectedRoot()), mode_t(0700));

    const QString file = Paths::temporaryItemPath(QStringLiteral("shell-probe"), QStringLiteral(".txt"));
    EXPECT_EQ(QFileInfo(file).path(), expectedRoot());
    static const QRegularExpression pattern(QStringLiteral(
        "^quorvel-shell-probe-[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\.txt$"));
    EXPECT_TRUE(pattern.match(QFileInfo(file).fileName()).hasMatch()) << file.toStdString();
    // This call hands out a name and creates nothing; makeTemporaryDirectory below does create its
    // folder.
    EXPECT_FALSE(QFile::exists(file));

    const QString folder = Paths::makeTemporaryDirectory(QStringLiteral("export"));
    EXPECT_TRUE(QFileInfo(folder).isDir());
    EXPECT_EQ(modeOf(folder), mode_t(0700));
    // The same label twice gives two folders, so callers can reuse a label without sharing
    // contents.
    EXPECT_NE(folder, Paths::makeTemporaryDirectory(QStringLiteral("export")));
}

TEST_F(TemporaryRootTest, UnsafeRootsAreRefused)
{
    const QString root = expectedRoot();
    const QByteArray encoded = QFile::encodeName(root);
    struct Case {
        const char *name;
        std::function<void()> prepare;
    };
    // The mode given to mkdir is cut down by the process umask: under 077, 0750 would become 0700
    // and the case would test nothing. The chmod after it sets the exact bits.
    const Case cases[] = {
        {"open to group", [&] { ::mkdir(encoded.constData(), 0750); ::chmod(encoded.constData(), 0750); }},
        {"open to others", [&] { ::mkdir(encoded.constData(), 0701); ::chmod(encoded.constData(), 0701); }},
        {"symbolic link", [&] { QDir().mkpath(scratch.filePath("elsewhere"));
                                ::chmod(QFile::encodeName(scratch.filePath("elsewhere")).constData(), 0700);
                                // The link's target is a folder with mode 0700, so the link itself
                                // is what has to be refused, not the permissions behind it.
                                makeLink(scratch.filePath("elsewhere"), root); }},
        {"plain file", [&] { QFile f(root); ASSERT_TRUE(f.open(QIODevice::WriteOnly)); }},
        // Only root can hand a folder to another user; elsewhere the case is skipped.
        {"other owner", [&] { ::mkdir(encoded.constData(), 0700);
                              (void)::chown(encoded.constData(), 65534, 65534); }},
    };
    for (const Case &c : cases) {
        // Each case needs the name free, since mkdir would fail on what the case before it left
        // behind.
        FileOps::removeItem(root, true);
        c.prepare();
        // Skips a case whose preparation left an acceptable root, as when chown is refused to an
        // ordinary user. The check for a link is needed because isDir and ownerId look at the
        // link's target, and the symbolic link case would otherwise be skipped too.
        if (modeOf(root) == 0700 && QFileInfo(root).isDir() && !QFileInfo(root).isSymLink()
            && QFileInfo(root).ownerId() == ::geteuid())
            continue;
        try {
            Paths::privateTemporaryRoot();
            ADD_FAILURE() << c.name << " was accepted";
        } catch (const FileSystemError &error) {
            EXPECT_EQ(error.kind(), FileSystemError::Kind::unsafeTemporaryRoot) << c.name;
            EXPECT_TRUE(error.description().contains(root)) << error.description().toStdString();
        }
    }
}

TEST(Paths, SocketsLiveInTheSessionFolderWhenTheirNamesFitElseInAPrivateOneUnderTmp)
{
    const QString ownFolder = QStringLiteral("/tmp/quorvel-%1-run").arg(uint(::geteuid()));
    const QString fitting = QStringLiteral("/tmp/r");
    // Five characters of "/tmp/" plus the filling make 108 minus the allowance. A name that uses
    // the full allowance would bring the path to 108 bytes, one more than a socket address takes,
    // so this is the shortest folder to be turned down.
    const QString tooLong = QStringLiteral("/tmp/") + QString(int(108 - Paths::socketNameAllowance - 5), u'r');
    struct Case {
        const char *name;
        std::optional<QByteArray> session;
        QString expected;
    };
    const Case cases[] = {
        {"a short session folder", QFile::encodeName(fitting), fitting},
        {"one too long for our names", QFile::encodeName(tooLong), ownFolder},
        {"none", std::nullopt, ownFolder},
    };
    for (const Case &c : cases) {
        const ScopedEnvironment session("XDG_RUNTIME_DIR", c.session);
        EXPECT_EQ(Paths::socketRuntimeDirectory(), c.expected) << c.name;
    }
    // With the session folder unset, the calls below must choose the private folder whatever the
    // environment of the test run holds.
    const ScopedEnvironment session("XDG_RUNTIME_DIR", std::nullopt);
    EXPECT_EQ(Paths::preparedSocketRuntimeDirectory(), ownFolder);
    EXPECT_EQ(modeOf(ownFolder), mode_t(0700));
    const QString scratchSockets = Paths::makeSocketScratchDirectory(QStringLiteral("bench"));
    EXPECT_TRUE(scratchSockets.startsWith(ownFolder + QStringLiteral("/bench-"))) << scratchSockets.toStdString();
    EXPECT_EQ(modeOf(scratchSockets), mode_t(0700));
    // Only this scratch folder is removed. The folder around it has a fixed name per user and may
    // be in use by other processes.
    EXPECT_TRUE(QDir(scratchSockets).removeRecursively());

    // 107 bytes fit a socket address, 108 do not: the error names the path and why.
    EXPECT_NO_THROW(Paths::checkSocketPath(QStringLiteral("/") + QString(106, u's')));
    // One slash and 107 letters make 108 bytes, one letter more than the path accepted above.
    const QString longest = QStringLiteral("/") + QString(107, u's');
    try {
        Paths::checkSocketPath(longest);
        ADD_FAILURE() << "a 108-byte socket path was accepted";
    } catch (const FileSystemError &error) {
        EXPECT_EQ(error.kind(), FileSystemError::Kind::socketPathTooLong);
        EXPECT_EQ(error.description(), QStringLiteral("The socket path %1 is too long: 108 bytes, a socket address holds at most 107").arg(longest));
    }
}
