/*
 * Builds the workspace page through the same factory as the application, over workspaces made on
 * disk, and checks what its actions do outside the page. The first test puts scripts in front of
 * the desktop's launch tools and reads back the arguments they were given. The second deletes a
 * workspace and looks at the application state twice: straight after the call, and again once
 * background work and its posted events have run. In both, the workspaces must exist on disk and
 * be enumerated into the state before the page is made.
 */
#include "Quorvel/companion/finalcut/FinalCutWorkspaceInspector.h"
#include "Quorvel/companion/screens/WorkspaceAccordionHeader.h"
#include "Quorvel/companion/screens/WorkspaceDetailView.h"
#include "Quorvel/companion/shell/CompanionPages.h"
#include "final-cut-agent/media/MediaManifestFile.h"
#include "shared/ui-kit/AppButton.h"
#include "tests/Quorvel/companion/CompanionWorkspaces.h"
#include "tests/Quorvel/companion/shell/ShellFixture.h"
#include "tests/platform/foundation/ScopedEnvironment.h"
#include "tests/testkit/FileContents.h"
#include "tests/testkit/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QUrl>

#include <gtest/gtest.h>

#include <memory>

using namespace quorvel;
using namespace quorvel::testing;

namespace {

// Creates the missing parent folders first. The function returns void because ASSERT_TRUE needs
// that; a failed open ends this helper but not the calling test. For an executable the permissions
// are replaced, not extended, by read, write and run for the owner.
void writeFile(const QString &path, const QByteArray &bytes, bool executable = false)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    file.close();
    if (executable)
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

// Returns the first button with exactly this text, or null when there is none, so a caller that
// has not checked must be sure that the title exists.
AppButton *buttonTitled(const QWidget &page, const QString &title)
{
    for (AppButton *button : page.findChildren<AppButton *>())
        if (button->text() == title)
            return button;
    return nullptr;
}

} // namespace

// The companion's workspace page as the application builds it, on a desktop that has QuickTime
// Player: "Open" plays the clip in the player, "Summary" opens the summary with the system's
// default application for it (the desktop's opener), never in the player.
TEST(WorkspacePageOpenersTest, OpenPlaysInThePlayerAndSummaryOpensWithTheDefaultApplication)
{
    ScratchWorkspacesRoot root;
    ScratchDir desktop;
    const QString launched = desktop.filePath(QStringLiteral("launched.txt"));
    const QString opened = desktop.filePath(QStringLiteral("opened.txt"));
    // Each script appends its arguments, joined by spaces, and a newline to its own record file. A
    // launch of a clip thus reads "launch <desktop entry> <clip>", and the newline tells the waits
    // below that the line is complete.
    for (const auto &[tool, record] : {std::pair{QStringLiteral("gio"), launched}, std::pair{QStringLiteral("xdg-open"), opened}})
        writeFile(desktop.filePath(QStringLiteral("bin/") + tool),
                  "#!/bin/sh\nprintf '%s\\n' \"$*\" >> '" + record.toUtf8() + "'\n", true);
    // The scratch folder comes first so that its two tools hide the system's; the rest of PATH
    // stays for whatever else is looked up.
    ScopedEnvironment path("PATH", desktop.filePath(QStringLiteral("bin")).toUtf8() + ":" + qgetenv("PATH"));
    const QString player = QStandardPaths::writableLocation(QStandardPaths::ApplicationsLocation)
                         + QStringLiteral("/com.apple.QuickTimePlayerX.desktop");
    writeFile(player, "[Desktop Entry]\nType=Application\nName=QuickTime Player\nExec=true %f\n");
    // The entry lies in the applications folder, outside this test's scratch folder, so the guard
    // removes it on every way out, including a failed ASSERT.
    const auto forgetPlayer = qScopeGuard([&] { QFile::remove(player); });

    const QString workspace = makeWorkspace(QStringLiteral("Trip-0123456789abcdef0123456789abcdef"));
    const QString library = FinalCutPaths::libraryWorkspace(workspace);
    const QString clip = library + QStringLiteral("/originals/clip.mov");
    writeFile(clip, "movie");
    writeFile(library + QStringLiteral("/summaries/a/summary.txt"), "a beach");
    QuorvelFCPMediaManifestState state;
    state.workspacePath = library;
    state.scope = QStringLiteral("library");
    state.updatedAt = QStringLiteral("2024-03-01T10:00:00Z");
    QuorvelFCPMediaManifestRecord record;
    record.id = QStringLiteral("a");
    record.displayName = QStringLiteral("Beach");
    record.kind = QStringLiteral("Video");
    record.resolvedPath = clip;
    // Unlike the clip's absolute path, this one is relative to the library and names the folder
    // that holds summary.txt.
    record.summaryPath = QStringLiteral("summaries/a");
    state.records = {record};
    // The manifest has to be on disk before the page is made, since the page's single asset comes
    // from it.
    MediaManifestFile::write(library, state);

    ShellFixture fixture;
    fixture.app->setWorkspaces(FinalCutWorkspaceInspector::enumerate());
    ASSERT_EQ(fixture.app->workspaces().size(), 1);
    std::unique_ptr<PageScaffold> page(
        makeCompanionPage(NavItem::workspace(fixture.app->workspaces().first().id), *fixture.app, true));
    auto *view = qobject_cast<WorkspaceDetailView *>(page.get());
    ASSERT_NE(view, nullptr);
    // The detail may arrive through the event loop after construction, so assets and buttons are
    // looked up after this wait.
    ASSERT_TRUE(processEventsUntil([&] { return view->detail().has_value(); }));
    ASSERT_EQ(view->detail()->assets.size(), 1);
    const std::optional<QString> summary = view->detail()->assets.first().summaryPath;
    ASSERT_TRUE(summary.has_value());

    AppButton *summaryButton = buttonTitled(*view, QStringLiteral("Summary"));
    ASSERT_NE(summaryButton, nullptr);
    ASSERT_TRUE(summaryButton->isEnabled());
    summaryButton->click();
    // The opener runs as a separate process; click() returns before its record has to exist.
    ASSERT_TRUE(processEventsUntil([&] { return fileBytes(opened).contains("\n"); }));
    EXPECT_EQ(fileBytes(opened), QUrl::fromLocalFile(*summary).toString(QUrl::FullyEncoded).toUtf8() + "\n");

    buttonTitled(*view, QStringLiteral("Open"))->click();
    ASSERT_TRUE(processEventsUntil([&] { return fileBytes(launched).contains("\n"); }));
    EXPECT_EQ(fileBytes(launched), "launch " + player.toUtf8() + " " + clip.toUtf8() + "\n");
    // A stray second launch could still be on its way, so background work has to end before the
    // record is searched for the summary.
    ASSERT_TRUE(backgroundWorkSettled());
    EXPECT_FALSE(fileBytes(launched).contains("summary")) << "the summary went to the player";
}

// A deleted workspace leaves the application's list at once, before the list is read again off
// the main thread: the sidebar never shows it after the status page has taken over.
TEST(WorkspacePageDeletionTest, TheDeletedWorkspaceLeavesTheListAtOnce)
{
    ScratchWorkspacesRoot root;
    const QString kept = makeWorkspace(QStringLiteral("Kept-0123456789abcdef0123456789abcdef"));
    const QString gone = makeWorkspace(QStringLiteral("Gone-0123456789abcdef0123456789abcdef"));
    ShellFixture fixture;
    AppState &app = *fixture.app;
    app.setWorkspaces(FinalCutWorkspaceInspector::enumerate());
    ASSERT_EQ(app.workspaces().size(), 2);
    // A workspace's id is the name of its folder, which is also how the page finds the one to
    // show.
    const QString goneID = QFileInfo(gone).fileName();
    std::unique_ptr<PageScaffold> page(makeCompanionPage(NavItem::workspace(goneID), app, true));
    auto *view = qobject_cast<WorkspaceDetailView *>(page.get());
    ASSERT_NE(view, nullptr);

    // No events run between this call and the toast check, so the shorter list, the move to the
    // status page and the toast must all come from the call itself.
    view->deleteWorkspace();
    EXPECT_FALSE(QFileInfo::exists(gone));
    QStringList ids;
    for (const FinalCutWorkspaceSummary &summary : app.workspaces())
        ids << summary.id;
    EXPECT_EQ(ids, QStringList{QFileInfo(kept).fileName()});
    EXPECT_EQ(app.selection(), NavItem::of(NavItem::Page::status));
    ASSERT_EQ(app.toasts().size(), 1);
    EXPECT_EQ(app.toasts().first().title, QStringLiteral("Workspace deleted"));
    ASSERT_TRUE(backgroundWorkSettled());
    // The order matters: background work ends first, then the events it posted are delivered. The
    // count after that shows that reading the list again does not bring the deleted workspace
    // back.
    ASSERT_TRUE(runEventsPostedSoFar());
    EXPECT_EQ(app.workspaces().size(), 1);
}
