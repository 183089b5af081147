// The composer's mention items: the mentions section of the background agent, the inventory
// refresh and the on-demand resolution of the clips selected in the Final Cut timeline.

#include "QuorvelDazovUreZezazadi/model/QuorvelDazovUreZezazadiModel.h"

#include "QuorvelDazovUreZezazadi/model/PanelCallOutcome.h"

#include "shared/broker-client/FCPClientBrokerClient.h"

#include "shared/config/ErrorText.h"

#include "platform/foundation/TextUtilities.h"

#include <QPointer>

namespace quorvel {

using Model = QuorvelDazovUreZezazadiModel;

namespace {

// Ends the single-flight resolution on every path.
class ResolvingRelease {
public:
    // Raises nothing itself: the caller sets the flag first, and this object only promises to
    // lower it.
    explicit ResolvingRelease(Model *model) : m_model(model) {}
    ~ResolvingRelease()
    {
        // The model can be destroyed while the resolution waits for its reply. The pointer is then
        // null and there is no flag left to lower.
        if (m_model)
            m_model->setIsResolvingTimelineMention(false);
    }
    ResolvingRelease(const ResolvingRelease &) = delete;
    ResolvingRelease &operator=(const ResolvingRelease &) = delete;

private:
    QPointer<Model> m_model;
};

} // namespace

void Model::applyMentionsSection(const FCPView::Mentions &mentions)
{
    // An equal section returns early, so neither list setter runs for it. The comparison covers
    // both lists together: a change in one of them sets both again.
    if (m_lastAppliedMentionsSlice && *m_lastAppliedMentionsSlice == mentions)
        return;
    m_lastAppliedMentionsSlice = mentions;
    const auto convert = [](const QList<FCPMentionItem> &source) {
        panelmodel::MentionItems items;
        for (const FCPMentionItem &item : source) {
            // An item that has no panel counterpart is left out, so a list can come out shorter
            // than its source.
            if (auto converted = PanelViewConversions::mentionItem(item))
                items.append(std::move(*converted));
        }
        return items;
    };
    setAvailableMentionItems(convert(mentions.workspaceItems));
    setFinalCutObjectMentionItems(convert(mentions.fcpObjectItems));
}

QCoro::Task<> Model::refreshMentionInventory()
{
    QPointer<Model> self(this);
    // Read before the wait, together with the workspace path, so that applyReplyPatch gets the
    // generation the question was asked in and not the one current when the reply arrives.
    const quint64 generation = m_operations->workspaceGeneration();
    const auto broker = m_broker;
    auto call = panelmodel::outcomeOf(broker->readMentionInventory({m_fields.activeWorkspacePath, std::nullopt}));
    auto [patch, failure] = co_await std::move(call);
    if (!self)
        co_return;
    // A reply with neither a failure nor a patch changes nothing.
    if (failure)
        setLastActionNote(QStringLiteral("Mentions failed: ") + errorText(failure));
    else if (patch)
        m_operations->applyReplyPatch(*patch, generation);
}

void Model::requestTimelineMentionRefresh()
{
    // Each request gets a new ID, even when the inventory, the error and the loading flag are
    // already clear.
    m_timelineMentionRefreshID = QUuid::createUuid();
    setTimelineMentionInventory(std::nullopt);
    setTimelineMentionErrorText(std::nullopt);
    setIsLoadingTimelineMentionInventory(false);
}

QCoro::Task<std::optional<PanelMentionItem>> Model::resolveTimelineClipMentions(QString displayName)
{
    // Both conditions must hold: a ready library workspace and a turn target of kind "project".
    // Otherwise the broker is not asked.
    if (!m_derived->isLibraryWorkspaceReady() || m_fields.turnTargetKind != QLatin1String("project")) {
        setLastActionNote(QStringLiteral("Open a Final Cut project before referencing timeline clips."));
        co_return std::nullopt;
    }
    // A second call during a running resolution ends here without a note. It must return before
    // the release object exists, or its destructor would lower the flag that belongs to the first
    // call.
    if (m_fields.isResolvingTimelineMention)
        co_return std::nullopt;
    setIsResolvingTimelineMention(true);
    QPointer<Model> self(this);
    // Lives in the coroutine frame, so each co_return below lowers the flag, including the one
    // taken after a failure.
    ResolvingRelease release(this);
    const auto broker = m_broker;
    auto call = panelmodel::outcomeOf(broker->resolveTimelineMentions({m_fields.activeWorkspacePath, std::nullopt}));
    auto [syntaxes, failure] = co_await std::move(call);
    if (!self)
        co_return std::nullopt;
    if (failure) {
        setLastActionNote(QStringLiteral("Timeline clip resolve failed: ") + errorText(failure));
        co_return std::nullopt;
    }
    QStringList parts;
    // The reply may be dereferenced only here, after the failure branch has returned.
    for (const QString &syntax : *syntaxes) {
        const QString trimmed = Text::trimmingWhitespaceAndNewlines(syntax);
        // Blank entries are skipped: " a ", "" and "b" become the parts "a" and "b", and the
        // mention's syntax "a b".
        if (!trimmed.isEmpty())
            parts.append(trimmed);
    }
    if (parts.isEmpty()) {
        setLastActionNote(QStringLiteral("Final Cut did not resolve any timeline clips."));
        co_return std::nullopt;
    }
    PanelMentionItem mention;
    mention.id = QUuid::createUuid();
    mention.type = FCPTimelineClipMention{};
    mention.displayName = displayName;
    mention.iconName = QStringLiteral("timeline.selection");
    mention.tintColor = PanelMentionTint::orange;
    // One mention stands for all the resolved clips; the name the caller gave is only its label.
    mention.mentionSyntaxOverride = parts.join(QLatin1Char(' '));
    mention.typeLabelOverride = QStringLiteral("Final Cut Pro Clip");
    co_return mention;
}

} // namespace quorvel
