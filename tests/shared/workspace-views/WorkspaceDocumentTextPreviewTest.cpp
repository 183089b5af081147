/*
 * Drives the text preview with reads that the test answers by hand, so the time between asking and
 * answering can be held open. A `HeldRead` hands the preview a loader whose coroutine waits on a
 * one-shot reply and bumps a counter when it ends. The test acts on the preview during that wait,
 * resumes the reply, then pumps events until the counter or the load state shows that the answer
 * has arrived.
 */
#include "shared/workspace-views/WorkspaceDocumentTextPreview.h"

#include "platform/foundation/LogSink.h"
#include "platform/foundation/OneShot.h"
#include "shared/ui-kit/SpinnerView.h"
#include "tests/testkit/TestEnvironment.h"

#include <QLabel>
#include <QPointer>
#include <QTest>

#include <gtest/gtest.h>

using namespace quorvel;
using namespace quorvel::testing;

namespace {

namespace State = WorkspaceDocumentTextPreviewState;

// The read holds what it needs in its own frame: it may outlive the preview and its loader.
QCoro::Task<WorkspaceDocumentLoadState> heldReadOf(OneShot<WorkspaceDocumentLoadState> reply, std::shared_ptr<int> ended)
{
    // Both parameters are taken by value, so they are copied into the coroutine frame; references
    // could dangle after the loader's call returns.
    QCoro::Task<WorkspaceDocumentLoadState> waiting = reply.wait();
    WorkspaceDocumentLoadState state = co_await std::move(waiting);
    // Reached after the reply has resumed this frame, so a count of 1 proves that the read got
    // past its wait.
    ++*ended;
    co_return state;
}

// A read the test answers by hand, counting what happens to the frame that waits for it.
struct HeldRead {
    OneShot<WorkspaceDocumentLoadState> reply;
    std::shared_ptr<int> readsEnded = std::make_shared<int>(0);

    WorkspaceDocumentTextPreview::Loader loader() const
    {
        // The lambda captures copies, yet resuming the `HeldRead`'s own `reply` wakes the frame
        // that waits on the copy. The size it is passed is ignored.
        return [reply = reply, ended = readsEnded](qint64) { return heldReadOf(reply, ended); };
    }
};

WorkspaceDocumentItem planItem()
{
    WorkspaceDocumentItem item;
    item.relativePath = QStringLiteral("docs/plan.txt");
    item.displayName = QStringLiteral("plan.txt");
    return item;
}

} // namespace

TEST(WorkspaceDocumentTextPreview, APreviewClosedWhileItsReadWaitsIsLeftAloneByTheLateReply)
{
    QStringList warnings;
    // Installed before the preview exists, so warnings from its deletion and from the late reply
    // are both caught. The sink holds `warnings` by reference and is replaced below while that
    // list is still alive.
    LogSink::install([&](LogSink::Level level, const QString &, const QString &message) {
        if (level == LogSink::Level::warning)
            warnings.append(message);
    });
    HeldRead read;
    auto *preview = new WorkspaceDocumentTextPreview(planItem(), 1024, read.loader(), [] {});
    const QPointer<WorkspaceDocumentTextPreview> watched(preview);
    EXPECT_TRUE(std::holds_alternative<State::Loading>(preview->loadState()));
    EXPECT_EQ(preview->shownText(), QString()) << "a loading preview shows its spinner alone";

    // The order matters: the preview must go while its read is still suspended, so that the reply
    // arrives with no widget left to show it.
    delete preview;
    EXPECT_TRUE(watched.isNull());
    read.reply.resume(State::Loaded{QStringLiteral("late text")});
    // Without this wait the warnings would be checked before the late reply had run its course.
    ASSERT_TRUE(processEventsUntil([&] { return *read.readsEnded == 1; })) << "the read itself runs to its end";
    LogSink::install({});
    EXPECT_TRUE(warnings.isEmpty()) << warnings.join(QLatin1Char('\n')).toStdString();

    // A preview that stays shows the reply.
    HeldRead kept;
    WorkspaceDocumentTextPreview shown(planItem(), 1024, kept.loader(), [] {});
    kept.reply.resume(State::Loaded{QStringLiteral("Plan\n")});
    ASSERT_TRUE(processEventsUntil([&] { return std::holds_alternative<State::Loaded>(shown.loadState()); }));
    EXPECT_EQ(shown.shownText(), QStringLiteral("Plan\n"));
}

// While its read runs, the body below the header shows the platform's regular spinner alone,
// centred in all the room there: no text beside it.
TEST(WorkspaceDocumentTextPreview, ALoadingPreviewShowsItsSpinnerAloneInTheMiddleOfTheBody)
{
    HeldRead read;
    WorkspaceDocumentTextPreview preview(planItem(), 1024, read.loader(), [] {});
    preview.resize(780, 620);
    preview.show();
    // Geometry is compared below, so the window must be on screen with its layout applied first.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&preview));
    QWidget *body = preview.findChild<QWidget *>(QStringLiteral("previewLoading"));
    ASSERT_TRUE(body);
    EXPECT_TRUE(body->findChildren<QLabel *>().isEmpty()) << "no text while loading";
    auto *spinner = body->findChild<SpinnerView *>();
    ASSERT_TRUE(spinner);
    EXPECT_EQ(spinner->size(), QSize(32, 32));
    // A child's geometry is in its parent's coordinates, as is the body's own `rect()`, so the two
    // centres compare directly.
    EXPECT_EQ(spinner->geometry().center(), body->rect().center());
    // `QRect::bottom()` is the last row inside, so 619 for a height of 620.
    EXPECT_EQ(body->geometry().bottom(), preview.height() - 1) << "the body takes all the room below the header";
    // The read is answered and run to its end here, so no coroutine is left suspended when the
    // test returns.
    read.reply.resume(State::Loaded{QStringLiteral("Plan\n")});
    ASSERT_TRUE(processEventsUntil([&] { return *read.readsEnded == 1; }));
}
