#include "Quorvel/companion/shell/SnapshotHostView.h"
#include "tests/testkit/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <gtest/gtest.h>

using namespace quorvel;
using namespace quorvel::testing;

namespace {

const QStringList pageNames{"page_home",    "page_status",  "page_agents",   "page_activity",
                            "page_workspace", "page_account", "page_settings", "page_help"};

struct SnapshotRun {
    int exitCode = -1;
    QStringList lines; // standard error
};

// The real application in snapshot mode, offscreen, in the test's scratch home (HOME, XDG_* and
// TMPDIR of this process point there).
SnapshotRun runSnapshot(const QStringList &arguments, const QString &workingFolder, const QString &temporaryFolder = {},
                        const QString &configFolder = {})
{
    QProcess application;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    if (!temporaryFolder.isEmpty())
        environment.insert("TMPDIR", temporaryFolder);
    if (!configFolder.isEmpty())
        environment.insert("XDG_CONFIG_HOME", configFolder);
    application.setProcessEnvironment(environment);
    application.setWorkingDirectory(workingFolder);
    application.start(appExecutablePath("Quorvel"), arguments);
    SnapshotRun run;
    if (!application.waitForFinished(240000)) {
        application.kill();
        application.waitForFinished();
        return run;
    }
    run.exitCode = application.exitStatus() == QProcess::NormalExit ? application.exitCode() : -1;
    for (const QString &line : QString::fromUtf8(application.readAllStandardError()).split('\n', Qt::SkipEmptyParts)) {
        // Only the mode's own lines: the offscreen platform may warn about fonts and the like.
        if (line.startsWith("wrote ") || line.startsWith("snapshot "))
            run.lines << line;
    }
    return run;
}

// Whether the image holds more than the background: some pixel differs from the corner's.
bool drawsSomething(const QImage &image)
{
    const QRgb background = image.pixel(0, 0);
    for (int y = 0; y < image.height(); y += 4) {
        for (int x = 0; x < image.width(); x += 4) {
            if (image.pixel(x, y) != background)
                return true;
        }
    }
    return false;
}

QStringList wroteLines()
{
    QStringList lines;
    for (const QString &name : pageNames)
        lines << "wrote " + name + ".png";
    return lines;
}

} // namespace

TEST(SnapshotModeTest, WritesEveryPageAtTwiceTheWidthIntoANewNestedFolder)
{
    ScratchDir scratch;
    const QString folder = scratch.filePath("shots/nested/deeper");
    const QString config = scratch.filePath("config");
    const SnapshotRun run = runSnapshot({"--snapshot", folder}, scratch.path(), {}, config);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.lines, wroteLines());
    for (const QString &name : pageNames) {
        SCOPED_TRACE(name.toStdString());
        QImageReader reader(folder + "/" + name + ".png");
        ASSERT_TRUE(reader.canRead());
        EXPECT_EQ(reader.format(), "png");
        const QSize size = reader.size();
        EXPECT_EQ(size.width(), 2360);
        if (name == "page_settings")
            EXPECT_EQ(size.height(), 1440);
        else
            EXPECT_GT(size.height(), 200) << "the page's own height, whole";
        EXPECT_TRUE(drawsSomething(reader.read())) << "a page whose widgets were not drawn is a bare fill";
    }
    EXPECT_EQ(QDir(folder).entryList(QDir::Files).size(), pageNames.size()) << "nothing but the images";
    // The user's settings hold the launch's two window defaults and nothing of the pages: the
    // tips they would show are still to be seen.
    QFile settings(config + "/Quorvel/quorvellabs.QuorvelApp.json");
    ASSERT_TRUE(settings.open(QIODevice::ReadOnly));
    EXPECT_EQ(QJsonDocument::fromJson(settings.readAll()).object().keys().join(", ").toStdString(),
              "ApplePersistenceIgnoreState, NSQuitAlwaysKeepsWindows");

    // A second run replaces the files of the same names.
    QFile::resize(folder + "/page_help.png", 3);
    const SnapshotRun again = runSnapshot({"--snapshot", folder}, scratch.path());
    EXPECT_EQ(again.lines, wroteLines());
    EXPECT_GT(QFileInfo(folder + "/page_help.png").size(), 3);
}

TEST(SnapshotModeTest, FolderChoices)
{
    ScratchDir scratch;
    // Alone: the temporary folder.
    const QString temporary = scratch.filePath("tmp");
    QDir().mkpath(temporary);
    SnapshotRun run = runSnapshot({"--snapshot"}, scratch.path(), temporary);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.lines, wroteLines());
    EXPECT_TRUE(QFileInfo::exists(temporary + "/page_home.png"));

    // Whatever follows is the folder, even an option, relative to the working folder.
    run = runSnapshot({"--snapshot", "--verbose"}, scratch.path());
    EXPECT_EQ(run.lines, wroteLines());
    EXPECT_TRUE(QFileInfo::exists(scratch.filePath("--verbose/page_settings.png")));

    // A folder that cannot be made: one failure line per page, and still status 0.
    QFile blocker(scratch.filePath("a-file"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    run = runSnapshot({"--snapshot", scratch.filePath("a-file/inside")}, scratch.path());
    EXPECT_EQ(run.exitCode, 0);
    ASSERT_EQ(run.lines.size(), pageNames.size());
    for (int i = 0; i < pageNames.size(); ++i)
        EXPECT_EQ(run.lines.at(i), "snapshot write failed: " + pageNames.at(i) + ": The folder “" + scratch.filePath("a-file/inside")
                                       + "” couldn’t be created: Not a directory.")
            << "the system's reason beside the sentence";
}

TEST(SnapshotModeTest, ArgumentsChooseTheModeAndTheFolder)
{
    EXPECT_TRUE(SnapshotHostView::isSnapshotMode({"Quorvel", "-x", "--snapshot"}));
    EXPECT_FALSE(SnapshotHostView::isSnapshotMode({"Quorvel", "--snapshots"}));
    EXPECT_EQ(SnapshotHostView::outputDirectory({"Quorvel", "--snapshot", "out", "--snapshot", "other"}), "out");
    EXPECT_EQ(SnapshotHostView::outputDirectory({"Quorvel", "--snapshot"}), QDir::tempPath());
}
