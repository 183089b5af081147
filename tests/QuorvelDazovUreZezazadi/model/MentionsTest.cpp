/*
 * Exercises the three ways mentions enter the model: a section applied directly, an inventory
 * patch fetched from the broker, and timeline clips resolved into one item. Conversion trims the
 * syntax and drops items left without any. Failures along the broker paths end as a note and keep
 * what was already there. Timeline resolution also needs a project as its turn target and runs one
 * call at a time, guarded by a flag that must fall again on each outcome.
 */
#include "PanelModelTestSupport.h"

#include "platform/foundation/UuidText.h"

namespace quorvel::testing {
namespace {

class MentionsTest : public PanelModelTest {
protected:
    // Timeline clips are resolved against an open project, so a bound workspace alone is not
    // enough: the target kind has to be "project" as well.
    void readyProjectTarget()
    {
        bindReadyWorkspace();
        model->setTurnTargetKind(QStringLiteral("project"));
    }
};

TEST_F(MentionsTest, SectionItemsConvertAndAnIdenticalSectionIsSkipped)
{
    const QUuid id = QUuid::createUuid();
    // The first item has a real UUID and padded text, the second a blank syntax, and the object
    // item an id that is no UUID.
    FCPView::Mentions mentions{{{uuidText(id), QStringLiteral(" Brief "), QStringLiteral(" @docs/brief.md "), QStringLiteral("doc")},
                                {QStringLiteral("x"), QStringLiteral("blank"), QStringLiteral("   "), QStringLiteral("doc")}},
                               {{QStringLiteral("not-a-uuid"), QStringLiteral("Cut"), QStringLiteral("@Cut"), QStringLiteral("project")}}};
    FieldRecorder spy(model.get());
    model->applyMentionsSection(mentions);
    // The item whose syntax is blank after trimming is dropped, as there would be nothing to
    // insert for it.
    ASSERT_EQ(model->availableMentionItems().size(), 1);
    const PanelMentionItem &brief = model->availableMentionItems().first();
    EXPECT_EQ(brief.id, id);
    // The display name keeps its padding, while the syntax is trimmed from " @docs/brief.md " to
    // "@docs/brief.md".
    EXPECT_EQ(brief.displayName, QStringLiteral(" Brief "));
    EXPECT_EQ(brief.mentionSyntaxOverride, QStringLiteral("@docs/brief.md"));
    EXPECT_EQ(brief.typeLabelOverride, QStringLiteral("Document"));
    ASSERT_EQ(model->finalCutObjectMentionItems().size(), 1);
    EXPECT_EQ(model->finalCutObjectMentionItems().first().iconName, QStringLiteral("film.stack"));

    const QUuid freshId = model->finalCutObjectMentionItems().first().id;
    // An unreadable id is replaced by a new random one at each conversion, so converted items
    // differ even when their source is equal. An unchanged section can therefore not be recognised
    // by comparing its items.
    EXPECT_NE(PanelViewConversions::mentionItem(mentions.fcpObjectItems.first())->id, freshId); // a fresh id per conversion

    spy.clear();
    // Skipping the section keeps the generated ids stable and sends no notifications.
    model->applyMentionsSection(mentions);
    EXPECT_EQ(spy.count(), 0);
}

TEST_F(MentionsTest, InventoryRefreshAppliesThePatchOrNotesTheFailure)
{
    model->setActiveWorkspacePath(QStringLiteral("/w"));
    FCPViewPatch patch;
    // The id "1" is not a UUID either, yet the item is still accepted.
    patch.mentions = FCPView::Mentions{{{QStringLiteral("1"), QStringLiteral("a"), QStringLiteral("@a"), QStringLiteral("asset")}}, {}};
    broker->script(QStringLiteral("readMentionInventory"), FakePanelBroker::success(patch));
    runTask(model->refreshMentionInventory());
    EXPECT_EQ(model->availableMentionItems().size(), 1);
    const auto request = std::get<FCPIntent::ReadMentionInventory>(broker->calls().first().envelope.intent.value).value;
    EXPECT_EQ(request.workspacePath, QStringLiteral("/w"));
    EXPECT_FALSE(request.libraryPath);

    // After a timeout the note explains the failure and the item from the earlier refresh stays
    // available.
    broker->script(QStringLiteral("readMentionInventory"), BrokerWireError::timedOut(30));
    runTask(model->refreshMentionInventory());
    EXPECT_TRUE(model->lastActionNote().startsWith(QStringLiteral("Mentions failed: ")));
    EXPECT_EQ(model->availableMentionItems().size(), 1);
}

TEST_F(MentionsTest, TimelineRefreshResetsItsState)
{
    const QUuid before = model->timelineMentionRefreshID();
    // An old error and a raised loading flag are planted so that the reset has something to undo.
    model->setTimelineMentionErrorText(QStringLiteral("old"));
    model->setIsLoadingTimelineMentionInventory(true);
    FieldRecorder spy(model.get());
    model->requestTimelineMentionRefresh();
    // The new id marks a new refresh, so work begun under the old one can be told apart.
    EXPECT_NE(model->timelineMentionRefreshID(), before);
    EXPECT_FALSE(model->timelineMentionErrorText());
    EXPECT_FALSE(model->isLoadingTimelineMentionInventory());
    EXPECT_EQ(spy.count(Field::timelineMentionInventory), 1); // written even though unchanged
}

TEST_F(MentionsTest, TimelineClipsResolveIntoOneItem)
{
    struct Case {
        const char *name;
        FakePanelBroker::Answer answer;
        std::optional<QString> syntax;
        QString note;
    };
    FCPIntentReply three = FakePanelBroker::success();
    // Each syntax is trimmed, empty ones are skipped and the rest are joined with one space: "
    // [clip: A] ", "" and "[clip: B]" give "[clip: A] [clip: B]".
    three.mentionSyntaxes = QList<QString>{QStringLiteral("  [clip: A] "), QString(), QStringLiteral("[clip: B]")};
    FCPIntentReply blanks = FakePanelBroker::success();
    blanks.mentionSyntaxes = QList<QString>{QStringLiteral(" ")};
    // A list holding only blanks and a missing list are different failures. The first means that
    // no clip was resolved; the second is a reply that cannot be decoded.
    const Case cases[] = {
        {"three syntaxes", three, QStringLiteral("[clip: A] [clip: B]"), QString()},
        {"only blanks", blanks, std::nullopt, QStringLiteral("Final Cut did not resolve any timeline clips.")},
        {"no sidecar", FakePanelBroker::success(), std::nullopt,
         QStringLiteral("Timeline clip resolve failed: Final Cut broker reply could not be decoded: "
                        "resolveTimelineMentions reply carried no mentionSyntaxes.")},
    };
    readyProjectTarget();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared for each case, because the successful one expects an empty note.
        model->setLastActionNote(QString());
        broker->script(QStringLiteral("resolveTimelineMentions"), c.answer);
        const auto item = runTask(model->resolveTimelineClipMentions(QStringLiteral("Selected clips")));
        EXPECT_EQ(item ? item->mentionSyntaxOverride : std::nullopt, c.syntax);
        EXPECT_EQ(model->lastActionNote(), c.note);
        // The flag has to fall on failure too, or single flight would block each later attempt.
        EXPECT_FALSE(model->isResolvingTimelineMention());
        if (item) {
            EXPECT_EQ(item->typeLabelOverride, QStringLiteral("Final Cut Pro Clip"));
            EXPECT_EQ(item->iconName, QStringLiteral("timeline.selection"));
            EXPECT_TRUE(std::holds_alternative<FCPTimelineClipMention>(item->type));
        }
    }
    // Six minutes, against thirty seconds for a view request.
    EXPECT_EQ(broker->calls().last().timeoutNanoseconds, 360'000'000'000ULL);
}

TEST_F(MentionsTest, TimelineResolutionIsRefusedWithoutAProjectAndIsSingleFlight)
{
    bindReadyWorkspace();
    model->setTurnTargetKind(QStringLiteral("library"));
    // With a library as target the refusal happens in the model, before anything is sent.
    EXPECT_FALSE(runTask(model->resolveTimelineClipMentions(QStringLiteral("x"))));
    EXPECT_EQ(model->lastActionNote(), QStringLiteral("Open a Final Cut project before referencing timeline clips."));
    EXPECT_TRUE(broker->calls().isEmpty());

    model->setTurnTargetKind(QStringLiteral("project"));
    model->setLastActionNote(QString());
    broker->hold(QStringLiteral("resolveTimelineMentions"));
    bool firstDone = false;
    // Passes pointers as parameters so that they live in the coroutine's frame. The call returns
    // at the first suspension, with the resolution still under way.
    [](Model *m, bool *flag) -> QCoro::Task<> {
        QCoro::Task<std::optional<PanelMentionItem>> resolving = m->resolveTimelineClipMentions(QStringLiteral("first"));
        co_await std::move(resolving);
        *flag = true;
    }(model.get(), &firstDone);
    // Checked without pumping events: the flag must be raised before the first suspension, or a
    // second call could slip in.
    EXPECT_TRUE(model->isResolvingTimelineMention());
    // A second attempt during the first yields no item, writes no note and, as the final count of
    // one call shows, sends nothing.
    EXPECT_FALSE(runTask(model->resolveTimelineClipMentions(QStringLiteral("second"))));
    EXPECT_TRUE(model->lastActionNote().isEmpty());
    ASSERT_TRUE(settle([&] { return broker->pendingCount() == 1; }));
    broker->answer(0, BrokerWireError::connectionFailed(QStringLiteral("gone")));
    ASSERT_TRUE(settle([&] { return firstDone; }));
    EXPECT_FALSE(model->isResolvingTimelineMention());
    EXPECT_EQ(broker->calls().size(), 1);
}

} // namespace
} // namespace quorvel::testing
