/*
 * Checks how a finished turn's job id is attached to the assistant bubbles it produced. The set of
 * assistant ids captured when a turn starts is compared with the transcript at its end, taken from
 * the final patch or, after recovery, from the reloaded chat; ids absent from the first set are
 * candidates for a stamp. If either side cannot be relied on, no bubble is stamped, because a
 * wrong job id is worse than none. Most refusals leave a log line, which the tests use to tell one
 * reason from another.
 */
#include "PanelModelTestSupport.h"

#include "platform/foundation/UuidText.h"

namespace quorvel::testing {
namespace {

class StampingTest : public PanelModelTest {
protected:
    // The active thread is fixed to the test's own while the hydrated one is a parameter. A patch
    // can thus name the right chat as active and still carry the messages of another, or of none.
    FCPViewPatch finalPatch(std::optional<QUuid> hydrated, QList<FCPView::Chat::Message> messages)
    {
        FCPView::Chat chat;
        chat.threads = {wireThread(thread)};
        chat.activeThreadID = thread;
        chat.hydratedThreadID = hydrated;
        chat.messages = std::move(messages);
        FCPViewPatch patch;
        patch.chat = chat;
        return patch;
    }
    // Searches all lines logged so far, so tests clear logLines before a step whose own output
    // matters.
    bool logged(const QString &fragment) const
    {
        return std::any_of(logLines.begin(), logLines.end(), [&](const QString &line) { return line.contains(fragment); });
    }
    const QUuid thread = QUuid::createUuid();
    const QUuid job = QUuid::createUuid();
};

TEST_F(StampingTest, CompletedTurnsStampOnlyNewHealthyBubblesOfTheirOwnThread)
{
    const QUuid old = QUuid::createUuid(), fresh = QUuid::createUuid(), broken = QUuid::createUuid();
    const QList<FCPView::Chat::Message> messages{
        wireMessage(QStringLiteral("assistant"), QStringLiteral("old"), ChatInterruptionStatus::healthy, old),
        wireMessage(QStringLiteral("assistant"), QStringLiteral("new"), ChatInterruptionStatus::healthy, fresh),
        wireMessage(QStringLiteral("assistant"), QStringLiteral("cut"), ChatInterruptionStatus::interrupted, broken)};
    const QUuid other = QUuid::createUuid();
    struct Case {
        const char *name;
        // No value means that the start of the turn could not be captured reliably. That differs
        // from an empty set, which states that there were no assistant bubbles and makes each one
        // found later count as new.
        std::optional<QSet<QUuid>> start;
        FCPViewPatch patch;
        QString log;
        bool stampsFresh;
    };
    const Case cases[] = {
        {"poisoned snapshot", std::nullopt, finalPatch(thread, messages), QStringLiteral("snapshot was poisoned"), false},
        {"no chat slice", QSet<QUuid>{old}, FCPViewPatch{}, QStringLiteral("carried no chat slice"), false},
        {"another thread", QSet<QUuid>{old}, finalPatch(other, messages),
         QStringLiteral("final patch hydrated ") + uuidText(other) + QStringLiteral(", expected turn thread ") + uuidText(thread),
         false},
        {"no hydration stamp", QSet<QUuid>{old}, finalPatch(std::nullopt, messages), QStringLiteral("final patch hydrated nil"),
         false},
        {"no new bubble", QSet<QUuid>{old, fresh, broken}, finalPatch(thread, messages),
         QStringLiteral("stampNewAssistantBubbles (final patch): turn ") + uuidText(job)
             + QStringLiteral(" added no new assistant bubbles"),
         false},
        {"one healthy new bubble", QSet<QUuid>{old}, finalPatch(thread, messages), QString(), true},
    };
    // All rows share one model, and its stamps outlast a row. The row that does stamp the fresh
    // bubble therefore has to come last, or the checks for no stamp after it would fail.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        logLines.clear();
        model->turnJobStamps().stampCompletedTurnJobID(job, thread, c.patch, c.start);
        if (!c.log.isEmpty()) {
            EXPECT_TRUE(logged(c.log)) << logLines.join(QLatin1Char('\n')).toStdString();
        }
        EXPECT_EQ(model->turnJobStamps().messageTurnJobIDs().contains(fresh), c.stampsFresh);
        // In the last row this bubble is new as well, as the start set holds just the old id, but
        // it was interrupted and so gets no stamp.
        EXPECT_FALSE(model->turnJobStamps().messageTurnJobIDs().contains(broken));
        EXPECT_FALSE(model->turnJobStamps().messageTurnJobIDs().contains(old));
    }
}

TEST_F(StampingTest, SnapshotsTrustOnlyTheVisibleTranscriptOfTheThread)
{
    FCPView::Chat chat;
    chat.threads = {wireThread(thread)};
    chat.activeThreadID = thread;
    chat.hydratedThreadID = thread;
    const QUuid bubble = QUuid::createUuid();
    chat.messages = {wireMessage(QStringLiteral("assistant"), QStringLiteral("a"), ChatInterruptionStatus::failed, bubble),
                     wireMessage(QStringLiteral("user"), QStringLiteral("u"))};
    model->applyChat(chat);
    // The snapshot takes assistant bubbles in any condition, here a failed one, and leaves out the
    // user's. A failed bubble left out would look new when the turn ends.
    EXPECT_EQ(model->turnJobStamps().captureTurnStartAssistantIDs(thread), (QSet<QUuid>{bubble}));
    model->setPendingActiveThreadSwitchID(QUuid::createUuid());
    // While a switch to another thread is pending, the messages at hand may not be those of this
    // thread, so the capture gives no value. An empty set would make old bubbles pass for new
    // ones.
    EXPECT_FALSE(model->turnJobStamps().captureTurnStartAssistantIDs(thread));
    EXPECT_TRUE(logged(QStringLiteral("jobID stamping for this turn is disabled")));

    const QUuid first = model->recordFeedbackTurnStart(thread, std::nullopt);
    const QUuid second = model->recordFeedbackTurnStart(thread, QSet<QUuid>{bubble});
    EXPECT_NE(first, second);
    // A later start replaces the earlier entry of the same thread. Its token is what tells the two
    // apart, so a turn that ends late can see that the entry is no longer its own.
    EXPECT_EQ(model->feedbackTurnStartSnapshotsByThreadID().value(thread).token, second);
}

TEST_F(StampingTest, StampsAreBoundedAtFiveHundredAndRestampsKeepTheirPlace)
{
    QList<QUuid> messages;
    // One more than the limit: the 501st stamp pushes out the first. The order list and the map
    // must shrink together, or one would hold ids unknown to the other.
    for (int i = 0; i < 501; ++i) {
        messages.append(QUuid::createUuid());
        model->turnJobStamps().stampTurnJobID(messages.last(), job);
    }
    EXPECT_EQ(model->turnJobStamps().messageTurnJobIDOrder().size(), 500);
    EXPECT_EQ(model->turnJobStamps().messageTurnJobIDs().size(), 500);
    EXPECT_FALSE(model->turnJobStamps().messageTurnJobIDs().contains(messages.first()));

    const QUuid newer = QUuid::createUuid();
    // messages[1] is now the oldest stamp left. Stamping it again changes its job but not its
    // place, so it remains first in line to be dropped and adds no second entry to the order.
    model->turnJobStamps().stampTurnJobID(messages[1], newer);
    EXPECT_EQ(model->turnJobStamps().messageTurnJobIDs().value(messages[1]), newer);
    EXPECT_EQ(model->turnJobStamps().messageTurnJobIDOrder().first(), messages[1]);
    EXPECT_EQ(model->turnJobStamps().messageTurnJobIDOrder().size(), 500);
}

TEST_F(StampingTest, RecoveryStampsFromTheReloadedTranscriptOnlyWhenItIsTheTurnsThread)
{
    const QUuid bubble = QUuid::createUuid();
    FCPView::Chat chat;
    chat.threads = {wireThread(thread)};
    chat.activeThreadID = thread;
    chat.hydratedThreadID = thread;
    chat.messages = {wireMessage(QStringLiteral("assistant"), QStringLiteral("a"), ChatInterruptionStatus::healthy, bubble)};
    model->applyChat(chat);
    // The random id stands for a turn of a thread other than the one reloaded. This is refused
    // with a log line, although the bubble itself is healthy and new.
    model->turnJobStamps().stampRecoveredTurnJobID(job, QUuid::createUuid(), QSet<QUuid>{});
    EXPECT_TRUE(logged(QStringLiteral("after recovery")));
    EXPECT_TRUE(model->turnJobStamps().messageTurnJobIDs().isEmpty());
    logLines.clear();
    model->turnJobStamps().stampRecoveredTurnJobID(job, thread, std::nullopt);
    EXPECT_TRUE(logLines.isEmpty()); // silent
    // With the right thread and an empty start set the bubble counts as new. The same call without
    // a set, just above, stamped nothing.
    model->turnJobStamps().stampRecoveredTurnJobID(job, thread, QSet<QUuid>{});
    EXPECT_EQ(model->turnJobStamps().messageTurnJobIDs().value(bubble), job);
}

} // namespace
} // namespace quorvel::testing
