/*
 * Real workspaces are written to disk, the detail page is opened on them, and its widgets are
 * checked for what they show and do. The fixture plays the application's part: the page reads the
 * `workspaces` list through a callback, and its requests to play or open a file, select a page or
 * report a deletion end up in fixture members. Files have to be written first, then enumerated
 * into `workspaces`, and then the view is built. Tests that read its rows wait for `detail()`,
 * which arrives through the event loop. Animation tests install a manual clock, so that halfway
 * states can be read at chosen instants.
 */
#include "Quorvel/companion/screens/WorkspaceDetailView.h"
#include "Quorvel/companion/screens/WorkspaceAccordionHeader.h"

#include "Quorvel/companion/finalcut/FinalCutPaths.h"
#include "Quorvel/companion/finalcut/ManagerActions.h"
#include "shared/ui-kit/AppButton.h"
#include "shared/ui-kit/KitShapes.h"
#include "shared/ui-kit/SlideFadeSlot.h"
#include "shared/ui-kit/Surfaces.h"
#include "shared/ui-kit/Toasts.h"
#include "final-cut-agent/media/MediaManifestFile.h"
#include "final-cut-agent/workspace/QuorvelFCPChatThreadsStore.h"
#include "final-cut-agent/workspace/QuorvelFinalCutWorkspaceService.h"
#include "platform/foundation/ManualClock.h"
#include "tests/Quorvel/companion/CompanionWorkspaces.h"
#include "tests/Quorvel/companion/screens/ScreenGrab.h"
#include "tests/shared/ui-kit/TestWidgets.h"

#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QUuid>
#include <gtest/gtest.h>

using namespace quorvel;
using namespace quorvel::testing;

namespace {

// Creates the missing parent folders first, because QFile::open creates a file but not its
// directories. ASSERT_TRUE needs a function that returns void, and on failure it leaves only this
// helper: the calling test is marked as failed but runs on.
void writeBytes(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// A workspaces root of its own below the isolated home, with the application's list of
// workspaces read from it as the root view does.
class WorkspaceDetailFixture : public ::testing::Test {
protected:
    // Declared first, so it is set up before the members below and torn down after them.
    ScratchWorkspacesRoot root;

    // `workspaces` is not touched here, so tests add their chats before they enumerate.
    void chat(const QString &workspace, const QString &title)
    {
        addChatWithOneExchange(workspace, title, QStringLiteral("claudecodePTY"));
    }

    // Starts from the standard services and replaces those that would leave the test. The lambdas
    // capture `this`, so a view must not outlive the fixture; the views are locals of the test
    // bodies, which end before the fixture does. Both file callbacks return true, which tells the
    // page that the file was opened.
    WorkspaceDetailServices services()
    {
        WorkspaceDetailServices s = WorkspaceDetailServices::standard();
        // Returns the list as it stands at the time of the call, so a test can assign `workspaces`
        // and call rebuild() without handing over new services.
        s.workspaces = [this] { return workspaces; };
        // Lists the disk again instead of dropping the given id, so the list becomes empty only if
        // the folder has really gone by the time of the call.
        s.workspaceDeleted = [this](const QString &) { workspaces = FinalCutWorkspaceInspector::enumerate(); };
        s.selectPage = [this](NavItem page) { selected = page; };
        s.playFile = [this](const QString &path) { played << path; return true; };
        s.openFile = [this](const QString &path) { opened << path; return true; };
        return s;
    }

    QList<FinalCutWorkspaceSummary> workspaces;
    // Stays empty until the page asks for a navigation, which keeps "no request" apart from a
    // request for a particular page.
    std::optional<NavItem> selected;
    QStringList played;
    QStringList opened;
    ToastCenter toasts;
};

// Value labels are found by object name, "fact:Threads" for the label "Threads". A missing label
// gives an empty string, so the caller's comparison fails instead of dereferencing null.
QString fact(const QWidget &view, const QString &label)
{
    auto *value = view.findChild<QLabel *>("fact:" + label);
    return value ? value->text() : QString();
}

} // namespace

TEST_F(WorkspaceDetailFixture, ShowsThreadsAndAnalyzedMediaOfARealWorkspace)
{
    const QString workspace = makeWorkspace("Trip-0123456789abcdef0123456789abcdef");
    chat(workspace, "Rough cut");
    // Markup characters are put in on purpose: a label left to detect rich text would draw this
    // title in bold and swallow the tags.
    chat(workspace, "<b>Titles</b> & captions");
    const QString library = FinalCutPaths::libraryWorkspace(workspace);
    const QString original = library + "/originals/clip.mov";
    writeBytes(original, "movie");
    writeBytes(library + "/summaries/a/summary.txt", "a beach");
    QuorvelFCPMediaManifestState state;
    state.workspacePath = library;
    state.scope = "library";
    state.updatedAt = "2024-03-01T10:00:00Z";
    // The two records differ in what backs them: `a` has a movie on disk, a summary folder and a
    // place in the timeline, while `b` has just a name and a kind. Both have to count as analyzed
    // assets.
    QuorvelFCPMediaManifestRecord a;
    a.id = "a";
    a.displayName = "Beach";
    a.kind = "Video";
    a.inTimeline = true;
    a.resolvedPath = original;
    a.summaryPath = "summaries/a";
    QuorvelFCPMediaManifestRecord b;
    b.id = "b";
    b.displayName = "Voice";
    b.kind = "audio";
    state.records = {a, b};
    MediaManifestFile::write(library, state);
    workspaces = FinalCutWorkspaceInspector::enumerate();
    ASSERT_EQ(workspaces.size(), 1);

    WorkspaceDetailView view(workspaces[0].id, toasts, services());
    // The detail is not there yet when the constructor returns. This is an ASSERT because the
    // optional is dereferenced further down.
    ASSERT_TRUE(processEventsUntil([&] { return view.detail().has_value(); }));
    const auto headers = view.findChildren<WorkspaceAccordionHeader *>("AccordionHeader");
    ASSERT_EQ(headers.size(), 2);
    for (auto *header : headers) {
        // The closed state is checked before the click, since the same loop then opens the section
        // for the row checks that follow.
        EXPECT_FALSE(header->isExpanded());
        EXPECT_EQ(header->chevronAngle(), -90) << "closed, the chevron points right";
        header->click();
    }
    EXPECT_EQ(headers[0]->chevronAngle(), 0) << "open (no motion in tests), it points down";
    grabScreen(view, "workspace-detail", QSize(1060, 1200));

    // Rows and the "Threads" fact are compared with the number of threads loaded, not with a fixed
    // 2, so the checks hold even if creating a workspace or a chat brings a thread of its own.
    const auto threads = view.detail()->threads;
    QStringList titles;
    for (const auto &thread : threads)
        titles << thread.title;
    EXPECT_TRUE(titles.contains("Rough cut"));
    EXPECT_EQ(fact(view, "Threads"), QString::number(threads.size()));
    EXPECT_EQ(fact(view, "Analyzed assets"), "2");
    EXPECT_EQ(view.findChildren<QWidget *>("ThreadRow").size(), threads.size());
    EXPECT_EQ(view.findChildren<QWidget *>("AssetRow").size(), 2);
    // Starts as false, so a title that no label shows fails the test just as a label in another
    // text format does.
    bool titleShownLiterally = false;
    for (auto *label : view.findChildren<QLabel *>())
        if (label->text() == "<b>Titles</b> & captions")
            titleShownLiterally = label->textFormat() == Qt::PlainText;
    EXPECT_TRUE(titleShownLiterally);

    QList<AppButton *> openButtons;
    for (auto *button : view.findChildren<AppButton *>())
        if (button->text() == "Open")
            openButtons << button;
    ASSERT_EQ(openButtons.size(), 2);
    // The first button found is taken to be that of record `a`; the path played below confirms it.
    EXPECT_TRUE(openButtons[0]->isEnabled());
    openButtons[0]->click();
    // Both lists are checked: the movie has to go to the player and must not be handed to the
    // general opener as well.
    EXPECT_EQ(played, QStringList{original});
    EXPECT_EQ(opened, QStringList());
}

// Long names keep to one line in a narrow window: a thread's title is cut at its end, a clip's
// name in its middle, so both of its ends stay readable.
TEST_F(WorkspaceDetailFixture, LongNamesAreCutToOneLineWhereTheRowsSay)
{
    // The title has 6 * 35 + 3 = 213 characters and the name 6 + 8 * 23 + 10 = 200, too long for a
    // page 700 wide. Their distinct ends tell where the cut fell: a title cut at its end loses
    // "END", while a name cut in the middle keeps both "START_" and "_FINAL.mov".
    const QString longTitle = QString("Rough cut of the whole wedding day ").repeated(6) + "END";
    const QString longName = "START_" + QString("ceremony_and_reception_").repeated(8) + "_FINAL.mov";
    const QString workspace = makeWorkspace("Long-0123456789abcdef0123456789abcdef");
    chat(workspace, longTitle);
    QuorvelFCPMediaManifestState state;
    state.workspacePath = FinalCutPaths::libraryWorkspace(workspace);
    state.scope = "library";
    state.updatedAt = "2024-03-01T10:00:00Z";
    QuorvelFCPMediaManifestRecord clip;
    clip.id = "a";
    clip.displayName = longName;
    clip.kind = "video";
    state.records = {clip};
    MediaManifestFile::write(state.workspacePath, state);
    workspaces = FinalCutWorkspaceInspector::enumerate();
    ASSERT_EQ(workspaces.size(), 1);

    WorkspaceDetailView view(workspaces[0].id, toasts, services());
    ASSERT_TRUE(processEventsUntil([&] { return view.detail().has_value(); }));
    // Both sections are opened first, because `shown` below skips labels that are not visible.
    for (auto *header : view.findChildren<WorkspaceAccordionHeader *>("AccordionHeader"))
        header->click();
    grabScreen(view, "workspace-long-names", QSize(700, 1000));
    QApplication::processEvents();

    // Collects the visible labels of the named rows whose text contains U+2026, the ellipsis.
    // Labels that fit are left out, so a result of exactly one also shows that nothing else in
    // those rows was cut.
    const auto shown = [&](const QString &rowName) {
        QStringList texts;
        for (auto *row : view.findChildren<QWidget *>(rowName))
            for (auto *label : row->findChildren<QLabel *>())
                if (label->isVisible() && label->text().contains(QChar(0x2026)))
                    texts << label->text();
        return texts;
    };
    const QStringList titles = shown("ThreadRow");
    ASSERT_EQ(titles.size(), 1) << "the title is cut";
    EXPECT_TRUE(titles[0].startsWith("Rough cut of the whole wedding day"));
    EXPECT_TRUE(titles[0].endsWith(QChar(0x2026)));
    const QStringList names = shown("AssetRow");
    ASSERT_EQ(names.size(), 1) << "the clip's name is cut";
    EXPECT_TRUE(names[0].startsWith("START_"));
    EXPECT_TRUE(names[0].endsWith("_FINAL.mov"));
    // The row's right edge is mapped into the page's coordinates: a row that starts at 40 and is
    // 600 wide ends at 640, which must not exceed the page's width.
    for (auto *row : view.findChildren<QWidget *>("AssetRow"))
        EXPECT_LE(row->mapTo(&view, QPoint(row->width(), 0)).x(), view.width()) << "the row stays inside the page";
}

TEST_F(WorkspaceDetailFixture, MissingAndCorruptFilesGiveEmptyListsAndUnknownIdsTheMissingState)
{
    const QString workspace = makeWorkspace("Broken-12345678");
    const QString library = FinalCutPaths::libraryWorkspace(workspace);
    // The chat file exists but does not parse, and no media manifest is written at all, so one
    // workspace covers both the corrupt and the missing case.
    writeBytes(library + "/chat_threads.json", "{ not json");
    workspaces = FinalCutWorkspaceInspector::enumerate();
    ASSERT_EQ(workspaces.size(), 1);

    WorkspaceDetailView view(workspaces[0].id, toasts, services());
    // A failed read must still produce a detail, one with empty lists; otherwise the page would
    // wait for it without end.
    ASSERT_TRUE(processEventsUntil([&] { return view.detail().has_value(); }));
    EXPECT_EQ(fact(view, "Threads"), "0");
    EXPECT_EQ(fact(view, "Provider"), QString::fromUtf8("—"));
    for (auto *button : view.findChildren<AppButton *>())
        if (button->text() == "Reveal in Finder") {
            EXPECT_FALSE(button->isEnabled());
            EXPECT_EQ(button->toolTip(), "FCP bundle not found");
        }

    // The id changes on a live view, to one that is not in `workspaces`, so the page has to drop
    // the loaded detail's widgets and show the missing state.
    view.setWorkspaceID("gone");
    grabScreen(view, "workspace-missing");
    EXPECT_EQ(view.findChildren<QWidget *>("MissingWorkspace").size(), 1);
    // Deleting in the missing state has to do nothing. A toast here would announce the deletion of
    // a workspace the page could not find.
    view.deleteWorkspace();
    EXPECT_TRUE(toasts.toasts().isEmpty()) << "nothing to delete";
}

TEST_F(WorkspaceDetailFixture, DeletingRefreshesTheListAndShowsStatus)
{
    const QString workspace = makeWorkspace("Gone-12345678");
    workspaces = FinalCutWorkspaceInspector::enumerate();
    WorkspaceDetailView view(workspaces[0].id, toasts, services());
    // Called without waiting for `detail()`, so deletion may not depend on the detail having been
    // loaded.
    view.deleteWorkspace();
    EXPECT_FALSE(QFileInfo::exists(workspace));
    // Also proves the order of steps: had the page reported the deletion before it removed the
    // folder, enumerating would have found the workspace again.
    EXPECT_TRUE(workspaces.isEmpty());
    // An empty optional never equals a value, so this fails too when the page asked for no
    // navigation.
    EXPECT_EQ(selected, NavItem::of(NavItem::Page::status));
    ASSERT_EQ(toasts.toasts().size(), 1);
    EXPECT_EQ(toasts.toasts()[0].title, "Workspace deleted");
    // The message quotes the display name "Gone", not the id "Gone-12345678".
    EXPECT_TRUE(toasts.toasts()[0].message->startsWith(QString::fromUtf8("“Gone”")));
}

TEST(WorkspaceDetailTextTest, LinesOfThreadsAssetsAndTheConfirmation)
{
    using namespace WorkspaceDetailText;
    struct Row {
        const char *name;
        FinalCutWorkspaceThread thread;
        QString expected;
    };
    auto thread = [](std::optional<QString> provider, std::optional<QString> model, int messages) {
        FinalCutWorkspaceThread t;
        t.provider = std::move(provider);
        t.model = std::move(model);
        t.messageCount = messages;
        return t;
    };
    // Absent parts leave no separator behind: with a model alone the line has one dot, with
    // provider and model it has two. A count of 1 takes the singular, while 0 reads "0 messages".
    const QList<Row> rows = {
        {"one message", thread(std::nullopt, std::nullopt, 1), "1 message"},
        {"none", thread(std::nullopt, std::nullopt, 0), "0 messages"},
        {"model only", thread(std::nullopt, QString("sonnet"), 3), QString::fromUtf8("sonnet · 3 messages")},
        {"provider and model", thread(QString("Claude Code"), QString("sonnet"), 2),
         QString::fromUtf8("Claude Code · sonnet · 2 messages")},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(threadMetaLine(row.thread), row.expected);
    }
    // The kind is left at its default, which the line names "File"; being in the timeline adds a
    // second part after the dot.
    FinalCutAnalyzedAsset other;
    other.inTimeline = true;
    EXPECT_EQ(assetKindLine(other), QString::fromUtf8("File · In timeline"));
    FinalCutAnalyzedAsset audio;
    audio.kind = FinalCutAssetKind::audio;
    EXPECT_EQ(assetKindLine(audio), "Audio");
    // Without a name the sentence falls back to "this workspace", in the same quotes a name would
    // get.
    EXPECT_TRUE(deleteConfirmation(std::nullopt).startsWith(QString::fromUtf8("This permanently deletes “this workspace”")));
}

// A section header turns its chevron with the gentle timing and brightens it under the pointer
// with the hover timing; with less motion both jump.
TEST(WorkspaceDetailViewTest, TheSectionChevronTurnsAndBrightens)
{
    auto clock = std::make_shared<ManualClock>();
    // Installed before the header is built, so that its animations take their time from the manual
    // clock and move only when the test advances it.
    ScopedSharedClock scoped(clock);
    for (const bool reduce : {false, true}) {
        SCOPED_TRACE(reduce ? "reduced motion" : "animated");
        ScopedEffects effects(!reduce);
        // In a section's room: the soft row reaches 8 beyond the header's sides and 4 past its top and bottom.
        QWidget section;
        section.setAutoFillBackground(true);
        section.resize(640, 100);
        // The section owns the header as its child, so the raw pointer is not deleted here. The
        // section is made anew in each pass, which returns the header to its closed, unhovered
        // state.
        auto *hosted = new WorkspaceAccordionHeader(QStringLiteral("Chats"), QStringLiteral("bubble.left.and.bubble.right.fill"),
                                                    3, Theme::Palette::purple, false, &section);
        WorkspaceAccordionHeader &header = *hosted;
        header.setGeometry(20, 20, 600, header.sizeHint().height());
        section.show();
        QApplication::processEvents();
        EXPECT_EQ(header.chevronColour(), Theme::Colors::textTertiary);
        const QPoint gap = header.geometry().center();
        // These points lie outside the header's own rectangle, 6 of the 8 at the sides and 3 of
        // the 4 above and below. A fill that stopped at the header's edge would leave them
        // unchanged.
        const QList<QPoint> beyond = {header.geometry().topLeft() + QPoint(-6, 10),
                                      header.geometry().topRight() + QPoint(6, 10),
                                      QPoint(gap.x(), header.geometry().top() - 3),
                                      QPoint(gap.x(), header.geometry().bottom() + 3)};
        // Has to be grabbed before the pointer enters, as it is the picture that the hovered one
        // is compared with.
        const QImage restingImage = section.grab().toImage();
        const QColor resting = restingImage.pixelColor(gap);
        // The turn and the brightening start at the same clock instant, so one advance carries
        // both to a halfway state: an angle strictly between -90 and 0, and a colour that is
        // neither of the two end colours.
        header.click();
        pointerEnters(&header);
        EXPECT_TRUE(header.isExpanded());
        if (!reduce) {
            clock->advance(std::chrono::milliseconds(100));
            EXPECT_GT(header.chevronAngle(), -90);
            EXPECT_LT(header.chevronAngle(), 0);
            EXPECT_NE(header.chevronColour(), Theme::Colors::textTertiary);
            EXPECT_NE(header.chevronColour(), Theme::Colors::textSecondary);
            clock->advance(std::chrono::seconds(2));
        }
        EXPECT_NEAR(header.chevronAngle(), 0, 0.01);
        EXPECT_EQ(header.chevronColour(), Theme::Colors::textSecondary);
        QApplication::processEvents();
        const QImage hovered = section.grab().toImage();
        EXPECT_NE(hovered.pixelColor(gap), resting) << "the soft row behind it";
        for (const QPoint &point : beyond)
            EXPECT_NE(hovered.pixelColor(point), restingImage.pixelColor(point)) << point.x() << "," << point.y();
        // The soft row's corners are the kit's continuous ones, radius 6; the section's chip begins
        // 8 in and 4 down from the corner, so the corner is read short of it.
        const QRect row = header.geometry().marginsAdded(QMargins(8, 4, 8, 4));
        // The fill's colour is read 4 in from the left edge at mid height, clear of the rounded
        // corners, and serves as the expected inside of the shape. The resting picture serves as
        // what has to show outside it.
        const QImage fill = solidImage(hovered.size(), hovered.pixelColor(row.left() + 4, row.center().y()));
        EXPECT_EQ(pixelsOffShape(hovered, restingImage, fill, roundedRectPath(QRectF(row), 6),
                                 QRect(row.topLeft(), QSize(8, 8))),
                  0);
    }
}

// A section's body comes down from its header while it fades in and the section grows, and goes
// back the same way before it hides; with less motion it jumps.
// A closed section is its header's row, as high as the section's chip, inside the section's
// padding; the header's hover fill lies behind, outside that row.
TEST_F(WorkspaceDetailFixture, AClosedSectionIsItsChipsHeightInsideItsPadding)
{
    makeWorkspace("Tall-0123456789abcdef0123456789abcdef");
    workspaces = FinalCutWorkspaceInspector::enumerate();
    ASSERT_EQ(workspaces.size(), 1);
    WorkspaceDetailView view(workspaces[0].id, toasts, services());
    ASSERT_TRUE(processEventsUntil([&] { return view.detail().has_value(); }));
    // Heights are meaningful only after the page has a size, is shown and its layout events have
    // run.
    view.resize(1060, 1200);
    view.show();
    QApplication::processEvents();
    const auto headers = view.findChildren<WorkspaceAccordionHeader *>("AccordionHeader");
    ASSERT_EQ(headers.size(), 2);
    for (auto *header : headers) {
        SCOPED_TRACE(header->accessibleName().toStdString());
        auto *chip = header->findChild<IconChip *>();
        ASSERT_NE(chip, nullptr);
        EXPECT_EQ(chip->height(), 32);
        EXPECT_EQ(header->height(), 32);
        // Padding of 20 above and below the 32 high row makes 72. A closed body that still took
        // room, or spacing left around it, would push the section past that.
        EXPECT_EQ(header->parentWidget()->height(), 20 + 32 + 20);
    }
}

// A section opened before the workspace went missing starts collapsed when it comes back.
TEST_F(WorkspaceDetailFixture, SectionsStartCollapsedAgainAfterTheMissingState)
{
    const QString workspace = makeWorkspace("Back-0123456789abcdef0123456789abcdef");
    chat(workspace, "One");
    workspaces = FinalCutWorkspaceInspector::enumerate();
    ASSERT_EQ(workspaces.size(), 1);
    // Keeps the summaries so that the same workspace can return to the list later; its folder
    // stays on disk throughout.
    const auto present = workspaces;
    WorkspaceDetailView view(present[0].id, toasts, services());
    ASSERT_TRUE(processEventsUntil([&] { return view.detail().has_value(); }));
    view.resize(1060, 1200);
    view.show();
    // Looks the headers up on every call, because a rebuild can replace them and pointers kept
    // from before would then dangle.
    const auto headers = [&] { return view.findChildren<WorkspaceAccordionHeader *>("AccordionHeader"); };
    ASSERT_EQ(headers().size(), 2);
    for (auto *header : headers())
        header->click();
    view.rebuild();
    for (auto *header : headers())
        EXPECT_TRUE(header->isExpanded()) << "open across a redraw";

    // The page reads the list when it is rebuilt, so emptying it takes effect only with the call
    // below.
    workspaces = {};
    view.rebuild();
    EXPECT_EQ(headers().size(), 0);
    workspaces = present;
    view.rebuild();
    ASSERT_EQ(headers().size(), 2);
    for (auto *header : headers()) {
        EXPECT_FALSE(header->isExpanded());
        // A collapsed body still exists below its section and is merely hidden, so its visibility
        // is checked, not its absence.
        auto *body = header->parentWidget()->findChild<SlideFadeSlot *>("AccordionBody");
        ASSERT_NE(body, nullptr);
        EXPECT_FALSE(body->isVisible());
    }
}

TEST_F(WorkspaceDetailFixture, ASectionBodySlidesAndFadesInAndOut)
{
    const QString workspace = makeWorkspace("Slide-0123456789abcdef0123456789abcdef");
    // Three chats give the body enough rows to grow the section by more than the 3 * 20 asked for
    // below.
    for (const QString title : {"One", "Two", "Three"})
        chat(workspace, title);
    workspaces = FinalCutWorkspaceInspector::enumerate();
    ASSERT_EQ(workspaces.size(), 1);
    auto clock = std::make_shared<ManualClock>();
    ScopedSharedClock scoped(clock);
    for (const bool reduce : {false, true}) {
        SCOPED_TRACE(reduce ? "reduced motion" : "animated");
        ScopedEffects effects(!reduce);
        // Each pass builds its own view, so the section starts closed again and under the effects
        // setting of that pass.
        WorkspaceDetailView view(workspaces[0].id, toasts, services());
        ASSERT_TRUE(processEventsUntil([&] { return view.detail().has_value(); }));
        view.resize(1060, 1200);
        view.show();
        // value(0) gives null for an empty list, which the ASSERT reports; at(0) would be out of
        // range.
        auto *header = view.findChildren<WorkspaceAccordionHeader *>("AccordionHeader").value(0);
        ASSERT_NE(header, nullptr);
        auto *body = header->parentWidget()->findChild<SlideFadeSlot *>("AccordionBody");
        ASSERT_NE(body, nullptr);
        EXPECT_FALSE(body->isVisible());
        // The baseline for both directions: opening has to exceed it, and closing has to return to
        // exactly this height.
        const int closedSection = header->parentWidget()->height();

        header->click();
        if (!reduce) {
            clock->advance(std::chrono::milliseconds(90));
            // The content keeps its full height inside the smaller slot and is aligned with the
            // slot's bottom. Rows 150 high in a slot that has grown to 60 sit at y = -90, so their
            // last 60 pixels show and the rest is still above the edge.
            auto *content = body->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly).value(0);
            ASSERT_NE(content, nullptr);
            // The slot's room comes from its parent's layout a pass after the content is placed.
            EXPECT_TRUE(processEventsUntil(
                [&] { return body->height() > 0 && content->y() + content->height() == body->height(); }));
            EXPECT_TRUE(body->isVisible());
            EXPECT_GT(body->presence(), 0.05);
            EXPECT_LT(body->presence(), 0.95);
            EXPECT_LT(body->height(), content->height()) << "the section is still growing";
            EXPECT_LT(content->y(), 0) << "the rows come down from the header";
            EXPECT_EQ(content->y() + content->height(), body->height());
        }
        // Both passes advance the clock here. It ends the animation in the first, while in the
        // reduced pass the body has already jumped open.
        clock->advance(std::chrono::seconds(2));
        EXPECT_TRUE(processEventsUntil([&] { return body->presence() == 1 && body->height() > 0; }));
        EXPECT_TRUE(processEventsUntil([&] { return header->parentWidget()->height() > closedSection + 3 * 20; }))
            << "the section grew to hold its rows";
        EXPECT_EQ(body->findChildren<QWidget *>("ThreadRow").size(), view.detail()->threads.size());

        header->click();
        if (!reduce) {
            clock->advance(std::chrono::milliseconds(90));
            // Runs what is already queued instead of waiting for a condition, because the body has
            // to be visible at this very instant.
            runEventsPostedSoFar();
            EXPECT_TRUE(body->isVisible()) << "it leaves before it hides";
            EXPECT_LT(body->presence(), 1);
        }
        clock->advance(std::chrono::seconds(2));
        // Hiding and giving back the room are waited for one after the other, since the section's
        // height follows from its parent's layout after the body has gone.
        EXPECT_TRUE(processEventsUntil([&] { return !body->isVisible(); }));
        EXPECT_TRUE(processEventsUntil([&] { return header->parentWidget()->height() == closedSection; }));
    }
}
