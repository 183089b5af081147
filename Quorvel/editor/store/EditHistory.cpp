/*
 * Keeps the editor's undo and redo steps together with the YAML text recorded for each edit, and
 * puts the store back into an earlier state on request. An edit enters through commit(), which
 * records its text, reports it to the delegate and the log, and then pushes a step holding the
 * snapshots before and after. undo() and redo() pop a step and queue it; drainRestores() applies
 * the queue later from the event loop, bringing deleted assets back or taking them out where the
 * step asks for that. The free functions ahead of the methods work out the line difference that
 * the report carries.
 */
#include "Quorvel/editor/store/EditHistory.h"

#include "Quorvel/editor/store/EditorStore.h"
#include "Quorvel/editor/store/tab-complete/TabCompletePredictionService.h"
#include "platform/foundation/FileSystemError.h"
#include "shared/config/AppDataPaths.h"
#include "shared/config/FeatureFlags.h"
#include "shared/process/LoggingService.h"

#include <QPointer>
#include <QTimer>
#include <algorithm>
#include <cstring>
#include <vector>

namespace quorvel {

namespace {

const QString kOriginLabel = QStringLiteral("Origin Snapshot");
// Doubles as a marker: emitEditEvent() compares a diff with this text to leave the event's diff
// unset, so both must use the one constant.
const QString noChangesText = QStringLiteral("[YAMLStatus] no changes");

// One line taken out or put in. The offset is zero-based and counts in the old text for a removal,
// in the new text for an insertion. The text is a copy, not a view, because the strings that were
// compared are gone once the difference is returned.
struct LineChange {
    bool insertion = false;
    qsizetype offset = 0;
    QString text;
};

// The set of breaks must stay the same as the one lineBreakCount() counts, or line numbers after a
// skipped beginning would drift from the lines splitLines() makes. Each character counts alone, so
// "\r\n" is two breaks with an empty line between them.
bool isLineBreak(QChar c)
{
    switch (c.unicode()) {
    case u'\n':
    case 0x000B:
    case 0x000C:
    case u'\r':
    case 0x0085:
    case 0x2028:
    case 0x2029: return true;
    default: return false;
    }
}

// The lines of `text` between its line breaks (two breaks in a row hold an empty line), as views
// of it: a project's text has a line for each field of every clip.
QList<QStringView> splitLines(QStringView text)
{
    // The views point into the caller's text, which has to outlive the list.
    QList<QStringView> lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i)
        if (isLineBreak(text[i])) {
            lines.append(text.sliced(start, i - start));
            start = i + 1;
        }
    // The rest after the last break is a line even when empty: "a\n" gives "a" and "", and an
    // empty text gives one empty line.
    lines.append(text.sliced(start));
    return lines;
}

// A minimal line difference (Myers): the removals from `from` and the insertions from `to`, their
// offsets counted from `firstLine`. The furthest points of each round are kept only over the
// diagonals that round reached, so a long text with few changes keeps a few small rounds.
QList<LineChange> lineDifference(const QList<QStringView> &from, const QList<QStringView> &to, qsizetype firstLine)
{
    const qsizetype n = from.size();
    const qsizetype m = to.size();
    const qsizetype offset = n + m;
    // Indexed by diagonal k = x - y, shifted by `offset` as k can be negative. The spare slot at
    // the end keeps round 0's read of diagonal 1 in range even when both lists are empty.
    std::vector<qsizetype> v(2 * offset + 2, 0);
    // trace[d]: the furthest points on diagonals -d … d as round d found them.
    std::vector<std::vector<qsizetype>> trace;
    const auto at = [&](std::vector<qsizetype> &values, qsizetype k) -> qsizetype & { return values[k + offset]; };
    // Round d finds how far d changes can reach. Removing all n lines and inserting all m is
    // always a solution, so the loop ends by round n + m at the latest.
    for (qsizetype d = 0; d <= offset; ++d) {
        // Saved before the round writes: the way back needs the values round d started from.
        // Diagonal k lies at index k + d of this slice, not at k + offset.
        trace.emplace_back(v.begin() + (offset - d), v.begin() + (offset + d + 1));
        bool done = false;
        for (qsizetype k = -d; k <= d; k += 2) {
            // Coming from diagonal k + 1 keeps x and moves y on, an insertion; coming from k - 1
            // moves x on, a removal. The neighbour that reached further is taken, a tie going to
            // the removal. At the edges -d and d just one neighbour exists.
            qsizetype x = (k == -d || (k != d && at(v, k - 1) < at(v, k + 1))) ? at(v, k + 1) : at(v, k - 1) + 1;
            qsizetype y = x - k;
            // Equal lines cost nothing, so the path runs on through them before the point is
            // stored.
            while (x < n && y < m && from[x] == to[y]) {
                ++x;
                ++y;
            }
            at(v, k) = x;
            if (x >= n && y >= m) {
                done = true;
                break;
            }
        }
        if (done)
            break;
    }
    QList<LineChange> changes;
    qsizetype x = n;
    qsizetype y = m;
    // Walks back from the end of both lists, one change a round, so the changes come out last
    // first. For [a, b] against [a, c] it yields the insertion of c at 1, then the removal of b at
    // 1. Round 0 is left out: it holds equal lines and no change.
    for (qsizetype d = qsizetype(trace.size()) - 1; d > 0; --d) {
        const std::vector<qsizetype> &values = trace[d];
        const auto atRound = [&](qsizetype k) { return values[k + d]; };
        const qsizetype k = x - y;
        // Has to make the same choice as the forward pass, tie included; otherwise the walk would
        // leave the path that was found.
        const qsizetype previousK = (k == -d || (k != d && atRound(k - 1) < atRound(k + 1))) ? k + 1 : k - 1;
        const qsizetype previousX = atRound(previousK);
        const qsizetype previousY = previousX - previousK;
        // Steps back over the equal lines that followed this round's change.
        while (x > previousX && y > previousY) {
            --x;
            --y;
        }
        // An unchanged x means the change moved y alone, which is an insertion.
        if (x == previousX)
            changes.append({true, firstLine + previousY, to[previousY].toString()});
        else
            changes.append({false, firstLine + previousX, from[previousX].toString()});
        x = previousX;
        y = previousY;
    }
    return changes;
}

// The line breaks in `text`, each kind counted by Qt's own search: a project's text runs to
// megabytes, and each edit counts the lines before its first change.
qsizetype lineBreakCount(QStringView text)
{
    qsizetype count = text.count(QChar(u'\n'));
    // The other breaks are rare in a project's text: each is looked for before it is counted.
    for (const char16_t c : {u'\v', u'\f', u'\r', u'\u0085', u'\u2028', u'\u2029'})
        if (text.contains(QChar(c)))
            count += text.count(QChar(c));
    return count;
}

// How many characters two texts end with alike, at most `most`: compared a block at a time from
// the end, as a project's text runs to megabytes.
qsizetype commonEndLength(QStringView a, QStringView b, qsizetype most)
{
    // Both texts must hold at least `most` characters, as nothing here checks their sizes. With
    // 2500 characters alike and `most` 3000, two blocks bring the length to 2048 and the last 452
    // are found one by one.
    const char16_t *const aEnd = a.utf16() + a.size();
    const char16_t *const bEnd = b.utf16() + b.size();
    constexpr qsizetype block = 1024;
    qsizetype length = 0;
    while (length + block <= most
           && std::memcmp(aEnd - length - block, bEnd - length - block, block * sizeof(char16_t)) == 0)
        length += block;
    while (length < most && aEnd[-1 - length] == bEnd[-1 - length])
        ++length;
    return length;
}

// How many characters two texts begin with alike, at most `most`, a block at a time.
qsizetype commonStartLength(QStringView a, QStringView b, qsizetype most)
{
    // `most` may not exceed the shorter text. A block that differs is gone through again by the
    // single steps below, which find the exact place.
    constexpr qsizetype block = 1024;
    qsizetype length = 0;
    while (length + block <= most && std::memcmp(a.utf16() + length, b.utf16() + length, block * sizeof(char16_t)) == 0)
        length += block;
    while (length < most && a.utf16()[length] == b.utf16()[length])
        ++length;
    return length;
}

// The difference of two texts by lines, counted from `firstLine`. The lines both begin and end
// with are the same in both and the difference lies between them, so only the middle is split and
// compared: an edit of one clip compares a few lines whatever the length of the project.
QList<LineChange> textDifference(QStringView from, QStringView to, qsizetype firstLine = 0)
{
    const qsizetype shorter = std::min(from.size(), to.size());
    qsizetype common = commonStartLength(from, to, shorter);
    if (common == from.size() && common == to.size())
        return {};
    // Backs up to just after a line break, so that a line changed in its middle is compared whole.
    // For "a\nb1\nc" against "a\nb2\nc" the common 3 characters shrink to 2, leaving "b1" and "b2"
    // as middles with one line before them.
    while (common > 0 && !isLineBreak(from[common - 1]))
        --common;
    // The common end, not reaching into the common start, from a line break on: both middles
    // then end where a line does, and the lines after are the same lines in both.
    const qsizetype room = shorter - common;
    // Without the limit the two ends could overlap: "x\n" against "x\nx\n" begins and ends alike
    // over 2 characters, and the old middle would get a length of -2. Here the room is 0 and the
    // added line is found as an insertion.
    qsizetype tail = commonEndLength(from, to, room);
    while (tail > 0 && !isLineBreak(from[from.size() - tail]))
        --tail;
    return lineDifference(splitLines(from.sliced(common, from.size() - tail - common)),
                          splitLines(to.sliced(common, to.size() - tail - common)),
                          firstLine + lineBreakCount(from.first(common)));
}

bool isSamePiece(const QByteArray &a, const QByteArray &b)
{
    // The shared buffer is tried first: pieces of tracks an edit left alone need no look at their
    // bytes.
    return a.size() == b.size() && (a.constData() == b.constData() || a == b);
}

// The difference of two texts made of pieces. The whole pieces both begin and end with are left
// out, the lines of those before counted from what each piece knows, and only the pieces between
// are read: an edit of one track reads that track's steps. Where the pieces between could be
// told apart otherwise than the whole texts would be (one of them empty, or one beginning the
// other), the whole texts are compared.
QList<LineChange> textDifference(const YAMLText &from, const YAMLText &to)
{
    if (from == to)
        return {};
    const QList<QByteArray> &a = from.pieces();
    const QList<QByteArray> &b = to.pieces();
    const auto endsLine = [](const QByteArray &piece) { return piece.endsWith('\n'); };
    qsizetype lead = 0, firstLine = 0;
    // A piece that does not end its line stops the run, since the next piece would then begin in
    // the middle of a line and be reported as a line of its own.
    while (lead < a.size() && lead < b.size() && isSamePiece(a[lead], b[lead]) && endsLine(a[lead]))
        firstLine += from.lineBreaksIn(lead++);
    qsizetype trail = 0;
    // The pieces already counted in `lead` are kept out, so that no piece belongs to both ends and
    // the middle never has a negative length.
    while (trail < a.size() - lead && trail < b.size() - lead
           && isSamePiece(a[a.size() - 1 - trail], b[b.size() - 1 - trail]))
        ++trail;
    // Each piece is decoded by itself, which needs every character to lie within one piece;
    // generateYAML() refuses a piece that is not UTF-8 on its own.
    const auto middle = [&](const QList<QByteArray> &pieces) {
        QString text;
        for (qsizetype i = lead; i < pieces.size() - trail; ++i)
            text += QString::fromUtf8(pieces[i]);
        return text;
    };
    const QString fromMiddle = middle(a);
    const QString toMiddle = middle(b);
    const qsizetype shorter = std::min(fromMiddle.size(), toMiddle.size());
    // With pieces following, a middle that stops short of a line break would show its last line
    // without the part that lies in the next piece.
    const bool cutAtLines = (trail == 0 || (fromMiddle.endsWith(u'\n') && toMiddle.endsWith(u'\n')));
    // An added track is such a case: pieces [h, t] against [h, x, t] leave an empty old middle, so
    // the whole texts are compared.
    if (shorter == 0 || !cutAtLines || commonStartLength(fromMiddle, toMiddle, shorter) == shorter)
        return textDifference(QStringView(from.toString()), QStringView(to.toString()));
    return textDifference(QStringView(fromMiddle), QStringView(toMiddle), firstLine);
}

} // namespace

// History starts without a folder; configureYAMLHistoryPersistence() gives it one when there is a
// project.
EditHistory::EditHistory(EditorStore &store) : m_store(store)
{
    m_yamlHistoryService.configurePersistence(std::nullopt, YAMLHistoryService::defaultMaxSnapshots);
}

std::optional<QString> EditHistory::currentYAML() const
{
    if (!m_currentYAML)
        return std::nullopt;
    return m_currentYAML->toString();
}

// The store must already hold the edited state, because the committed snapshot is taken from it
// here with `yaml` as its text. No undo step is pushed and the undo flags are not touched;
// commit() does both afterwards.
void EditHistory::recordYAMLHistory(const QString &actionLabel, const QList<QUuid> &affectedSegmentIDs,
                                    const QMap<QString, QString> &metadata, const YAMLText &yaml)
{
    // Taken before the field is overwritten: both the log and the event need the older text for
    // their difference.
    const std::optional<YAMLText> previous = m_currentYAML;
    m_currentYAML = yaml;
    emit m_store.observedWrite(QStringLiteral("currentYAML"));
    m_yamlHistoryService.record(actionLabel, affectedSegmentIDs, metadata, yaml);
    // Copied again after each change to the service, as updateUndoRedoState() reads this copy. The
    // signal follows the assignment, so a listener finds the new entries.
    m_yamlHistory = m_yamlHistoryService.entries();
    emit m_store.observedWrite(QStringLiteral("yamlHistory"));
    m_lastCommittedSnapshot = m_store.draft().snapshotWithYAML(yaml);
    if (FeatureFlags::Developer::isDebugLoggingEnabled(FeatureFlags::Developer::Logging::Category::yaml)) {
        LoggingService::write(LoggingService::LogLevel::info, QStringLiteral("EditorStore"),
                              QStringLiteral("\n[YAMLStatus] Action: %1 ? Segments: %2 ? Timestamp: %3")
                                  .arg(actionLabel, QString::number(affectedSegmentIDs.size()),
                                       QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss +0000"))));
        LoggingService::write(LoggingService::LogLevel::info, QStringLiteral("EditorStore"), yamlStatusDiff(previous, yaml));
    }
    emitEditEvent(actionLabel, metadata, affectedSegmentIDs, previous, yaml);
}

// Reports an edit to the delegate and the event log. Without a host or an open project it still
// does so, leaving the project fields unset.
void EditHistory::emitEditEvent(const QString &actionLabel, const QMap<QString, QString> &metadata,
                                const QList<QUuid> &affectedSegmentIDs, const std::optional<YAMLText> &previous,
                                const YAMLText &next)
{
    // Going back to an old state is no new edit, so nothing is reported from the call of undo() or
    // redo() until finishRestore().
    if (m_isRestoringFromHistory)
        return;
    std::optional<QString> projectID;
    std::optional<QString> projectName;
    std::optional<Project> project;
    if (const auto host = m_store.project().projectHost())
        if ((project = host->currentProject())) {
            projectID = project->id.toString(QUuid::WithoutBraces).toUpper();
            projectName = project->draft.displayName();
        }
    // The event and its diff are made only for a delegate that takes them.
    if (m_snapshotDelegate) {
        ProjectSnapshotEvent event{actionLabel,  next,         std::nullopt, metadata, affectedSegmentIDs,
                                   std::nullopt, std::nullopt, QDateTime::currentDateTimeUtc()};
        const QString diff = yamlStatusDiff(previous, next);
        if (diff != noChangesText)
            event.diff = diff;
        if (project) {
            event.projectID = project->id;
            event.projectDisplayName = projectName;
        }
        m_snapshotDelegate->editorStoreDidCommit(m_store, event);
    }
    LoggingService::event(QStringLiteral("TimelineEdit"), actionLabel, std::nullopt, projectID, projectName,
                          {{QStringLiteral("affected_segments"), QString::number(affectedSegmentIDs.size())}});
}

// Gives the whole new text when there is nothing to compare with, the fixed marker when no line
// differs, and otherwise one line for each change, numbered from 1. A change of the second line
// from b1 to b2 reads "-   2 | b1" and then "+   2 | b2".
QString EditHistory::yamlStatusDiff(const std::optional<YAMLText> &previous, const YAMLText &next)
{
    if (!previous || previous->isEmpty())
        return next.toString();
    const QList<LineChange> changes = textDifference(*previous, next);
    if (changes.isEmpty())
        return noChangesText;
    QList<LineChange> removals;
    QList<LineChange> insertions;
    for (const LineChange &change : changes)
        (change.insertion ? insertions : removals).append(change);
    // Removals run from the bottom up and insertions from the top down. Taken in that order, each
    // number still fits the text at that point: removals do not shift the lines above them, and
    // insertions are numbered as in the finished text.
    std::sort(removals.begin(), removals.end(), [](const LineChange &a, const LineChange &b) { return a.offset > b.offset; });
    std::sort(insertions.begin(), insertions.end(), [](const LineChange &a, const LineChange &b) { return a.offset < b.offset; });
    QStringList lines;
    for (const LineChange &change : removals)
        lines.append(QString::asprintf("- %3lld | ", static_cast<long long>(change.offset + 1)) + change.text);
    for (const LineChange &change : insertions)
        lines.append(QString::asprintf("+ %3lld | ", static_cast<long long>(change.offset + 1)) + change.text);
    return lines.join(QLatin1Char('\n'));
}

void EditHistory::commit(const QString &actionLabel, const QList<QUuid> &affectedSegmentIDs,
                         const QMap<QString, QString> &metadata, const EditorSnapshot &before, const EditorSnapshot &after)
{
    // Comes before updateUndoRedoState(), which counts the entries this call adds to. The delegate
    // is told in here, ahead of the push below.
    recordYAMLHistory(actionLabel, affectedSegmentIDs, metadata, after.yaml);
    m_editorHistory.push({actionLabel, before, after});
    // Replaces the snapshot recordYAMLHistory() took from the store with the caller's own, the
    // same one the undo step holds.
    m_lastCommittedSnapshot = after;
    updateUndoRedoState();
}

// Starts both histories over from the store's present state. If no YAML can be made, no origin is
// recorded and there is nothing to undo.
void EditHistory::resetYAMLHistory()
{
    m_yamlHistoryService.reset();
    m_yamlHistory.clear();
    emit m_store.observedWrite(QStringLiteral("yamlHistory"));
    m_editorHistory.clear();
    if (const std::optional<YAMLText> text = m_store.draft().generateYAML()) {
        m_currentYAML = *text;
        emit m_store.observedWrite(QStringLiteral("currentYAML"));
        m_lastCommittedSnapshot = m_store.draft().snapshotWithYAML(*text);
        // An origin is added only to an empty history, so entries still there after the reset do
        // not get a second one. It names each segment on the timeline as affected.
        if (m_yamlHistoryService.entries().isEmpty()) {
            QList<QUuid> everySegment;
            for (const TrackRowModel &track : m_store.tracks())
                for (const SegmentModel &segment : track.segments)
                    everySegment.append(segment.id);
            m_yamlHistoryService.record(kOriginLabel, everySegment, {{QStringLiteral("isOrigin"), QStringLiteral("true")}},
                                        *text);
        }
        m_yamlHistory = m_yamlHistoryService.entries();
        emit m_store.observedWrite(QStringLiteral("yamlHistory"));
    }
    updateUndoRedoState();
}

// Works from m_yamlHistory, the copy, so callers refresh that first. With the origin and one edit
// recorded the size is 2 and the edit can be undone. Both signals are sent on each call, whether
// or not a value changed.
void EditHistory::updateUndoRedoState()
{
    // The origin entry alone is nothing to undo to.
    m_canUndo = !m_editorHistory.undoStack().isEmpty() && m_yamlHistory.size() > 1;
    emit m_store.observedWrite(QStringLiteral("canUndo"));
    m_canRedo = !m_editorHistory.redoStack().isEmpty();
    emit m_store.observedWrite(QStringLiteral("canRedo"));
}

// Takes the step off the stack at once but leaves the store as it is until the queued restore
// runs. Nothing is popped while the YAML sync guard refuses.
void EditHistory::undo()
{
    if (!m_store.guardAgainstYAMLSync())
        return;
    m_store.tabCompletePredictionService().reset();
    std::optional<EditorSnapshot> snapshot = m_editorHistory.popUndo();
    if (!snapshot)
        return;
    const YAMLHistoryEntry *latest = m_yamlHistoryService.latest();
    // Read before markUndo(), while the undone edit's entry is still the latest; redo() reads it
    // after markRedo() for the same reason.
    const bool isAssetDeletion = latest && latest->actionLabel == assetDeletionActionLabel;
    m_yamlHistoryService.markUndo();
    // Set here and not just when the restore runs, so that the time spent waiting in the queue is
    // covered too.
    m_isRestoringFromHistory = true;
    // Undoing an asset deletion brings assets back; no undo takes assets out.
    enqueueRestore({std::move(*snapshot), isAssetDeletion, false});
}

// The mirror of undo(), with the asset work the other way round: a redo may take assets out but
// does not bring any back.
void EditHistory::redo()
{
    if (!m_store.guardAgainstYAMLSync())
        return;
    m_store.tabCompletePredictionService().reset();
    std::optional<EditorSnapshot> snapshot = m_editorHistory.popRedo();
    if (!snapshot)
        return;
    m_yamlHistoryService.markRedo();
    const YAMLHistoryEntry *latest = m_yamlHistoryService.latest();
    const bool isAssetDeletion = latest && latest->actionLabel == assetDeletionActionLabel;
    // Counts the project's assets that the snapshot does not list. With A, B and C in the project
    // and A and B in the snapshot it is 1, and one is enough to ask for the removal whatever the
    // edit's label says.
    qsizetype surplus = 0;
    if (const auto host = m_store.project().projectHost())
        if (const auto project = host->currentProject()) {
            QSet<QUuid> kept;
            for (const AssetModel &asset : snapshot->assets)
                kept.insert(asset.assetKey);
            for (const AssetModel &asset : project->draft.timeline.assets)
                surplus += kept.contains(asset.assetKey) ? 0 : 1;
        }
    m_isRestoringFromHistory = true;
    enqueueRestore({std::move(*snapshot), false, surplus > 0 || isAssetDeletion});
}

// Restores run from the event loop, strictly one after another: a second undo waits for the first.
void EditHistory::enqueueRestore(PendingRestore restore)
{
    m_pendingRestores.push_back(std::move(restore));
    // Only the first of a run of restores sets the timer; later ones are picked up by the same
    // drain, as are those queued while it is working. With the store as context, the call is
    // dropped if the store is destroyed first.
    if (m_pendingRestores.size() == 1 && !m_isDrainingRestores)
        QTimer::singleShot(0, &m_store, [this] { drainRestores(); });
}

void EditHistory::drainRestores()
{
    // A call that arrives while a restore is being applied returns here, leaving the queue to the
    // loop already running.
    if (m_isDrainingRestores)
        return;
    m_isDrainingRestores = true;
    while (!m_pendingRestores.empty()) {
        // Taken off the queue before it is applied, so a restore queued meanwhile lands behind the
        // ones still waiting and the loop reaches it in turn.
        const PendingRestore next = m_pendingRestores.front();
        m_pendingRestores.pop_front();
        // finishRestore() cleared the flag after the restore before this one, so it is set anew
        // for each.
        m_isRestoringFromHistory = true;
        restore(next);
        finishRestore();
    }
    m_isDrainingRestores = false;
}

// Puts a snapshot into the store and brings the project, the text and the workspace copy in line
// with it. It bypasses commit(), so a restore adds no undo step.
void EditHistory::restore(const PendingRestore &pending)
{
    const EditorSnapshot &snapshot = pending.snapshot;
    // Called while the store still holds the tracks that are about to be replaced.
    m_store.countReorderAnimation(snapshot.tracks);
    // Tracks and draft size change within one batch, as they belong to the same state.
    m_store.withShimPublisherBatch([&] {
        m_store.setTracks(snapshot.tracks);
        m_store.setDraftSize(snapshot.draftWidth, snapshot.draftHeight, snapshot.draftFPS, snapshot.draftFrameDuration);
    });
    if (const auto coordinator = m_store.timelineCoordinator())
        coordinator->refreshSnapshot();
    if (pending.restoringDeletedAssets)
        restoreDeletedAssetsFromSnapshot(snapshot.tracks);
    if (pending.deletingAssets)
        deleteAssetsFromSnapshot(snapshot.assets);
    const auto host = m_store.project().projectHost();
    // Follows the asset changes and precedes the new text, which is made from the store's assets
    // and from the order kept in the project's draft.
    if (host)
        host->syncEditorStoreToDraft();
    // The regenerated text wins; a divergence from the recorded one is only reported.
    const std::optional<YAMLText> regenerated = m_store.draft().generateYAML();
    if (regenerated && *regenerated != snapshot.yaml
        && FeatureFlags::Developer::isDebugLoggingEnabled(FeatureFlags::Developer::Logging::Category::projectState))
        LoggingService::write(LoggingService::LogLevel::info, QStringLiteral("EditorStore"),
                              QStringLiteral("[HistoryGuard] Divergence after restore detected at %1.")
                                  .arg(QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss +0000"))));
    // If no text can be made from the restored state, the recorded one stands in.
    m_currentYAML = regenerated.value_or(snapshot.yaml);
    emit m_store.observedWrite(QStringLiteral("currentYAML"));
    m_yamlHistory = m_yamlHistoryService.entries();
    emit m_store.observedWrite(QStringLiteral("yamlHistory"));
    m_lastCommittedSnapshot = snapshot;
    if (host && m_currentYAML)
        host->writeCurrentYAMLWorkspaceSnapshot(*m_currentYAML);
}

// Runs after restore() has refreshed m_yamlHistory, which the flags are worked out from. The
// restored state is then due for saving like any edit.
void EditHistory::finishRestore()
{
    m_isRestoringFromHistory = false;
    updateUndoRedoState();
    if (const auto host = m_store.project().projectHost())
        host->scheduleAutosave();
}

// Chooses where the YAML history is kept for a project, or no folder when there is none.
void EditHistory::configureYAMLHistoryPersistence(const std::optional<Project> &project)
{
    if (!project) {
        m_yamlHistoryService.configurePersistence(std::nullopt, YAMLHistoryService::defaultMaxSnapshots);
        return;
    }
    const QString id = project->id.toString(QUuid::WithoutBraces).toUpper();
    try {
        const QString folder = AppDataPaths::projectsDirectory(id) + QStringLiteral("/yaml-history");
        m_yamlHistoryService.configurePersistence(folder, YAMLHistoryService::defaultMaxSnapshots);
    } catch (const FileSystemError &error) {
        // A folder that cannot be had does not stop the editor: the failure is logged and the
        // history goes on without one. Other kinds of exception pass through to the caller.
        m_yamlHistoryService.configurePersistence(std::nullopt, YAMLHistoryService::defaultMaxSnapshots);
        LoggingService::write(LoggingService::LogLevel::info, QStringLiteral("EditorStore"),
                              QStringLiteral("[EditorStore] ❌ Failed to configure YAML history persistence for project ") + id
                                  + QStringLiteral(": ") + error.description());
    }
}

namespace {

const QString kAssetsCategory = QStringLiteral("EditorStore");

QString keyText(const QUuid &key)
{
    return key.toString(QUuid::WithoutBraces).toUpper();
}

// FileSystemError carries its own description, which is used in place of what().
QString describe(const std::exception &error)
{
    if (const auto *files = dynamic_cast<const FileSystemError *>(&error))
        return files->description();
    return QString::fromUtf8(error.what());
}

void debugLog(const QString &line)
{
    if (FeatureFlags::Developer::isDebugLoggingEnabled(FeatureFlags::Developer::Logging::Category::projectState))
        LoggingService::write(LoggingService::LogLevel::info, kAssetsCategory, line);
}

} // namespace

// Brings back the deleted assets that clips in the restored tracks use; a deleted asset without a
// clip stays in deletedAssets. Files are handled first, against a copy of the project, and the
// project itself is changed afterwards in one go.
void EditHistory::restoreDeletedAssetsFromSnapshot(const QList<TrackRowModel> &tracks)
{
    const auto host = m_store.project().projectHost();
    const std::optional<Project> project = host ? host->currentProject() : std::nullopt;
    if (!project)
        return;
    QSet<QUuid> referenced;
    for (const TrackRowModel &track : tracks)
        for (const SegmentModel &segment : track.segments)
            if (segment.assetKey)
                referenced.insert(*segment.assetKey);
    QSet<QUuid> present;
    for (const AssetModel &asset : project->draft.timeline.assets)
        present.insert(asset.assetKey);

    QHash<QUuid, AssetModel> replacements;
    // With A and B used by clips and only A listed, B alone is looked up. A key without a deletion
    // record is passed over, as there is nothing to restore it from.
    for (const QUuid &key : referenced - present) {
        const auto record = project->deletedAssets.constFind(key);
        if (record == project->deletedAssets.cend())
            continue;
        try {
            replacements.insert(key, host->restoreTombstonedAssetFile(*record, *project));
        } catch (const std::exception &error) {
            LoggingService::warn(kAssetsCategory, QStringLiteral("restoreDeletedAssetsFromSnapshot could not restore tombstoned file for asset ")
                                                + keyText(key) + QStringLiteral(": ") + describe(error));
            // A file that cannot be brought back does not cost the clip its asset: the record
            // returns to the list as it was.
            replacements.insert(key, *record);
        }
    }
    int restored = 0;
    host->mutateCurrentProject([&](Project &changed) {
        // Goes over all the used keys, not just the replaced ones: an asset already listed still
        // loses its deletion record here, and the check below keeps it from being listed twice.
        for (const QUuid &key : referenced) {
            if (!changed.deletedAssets.contains(key))
                continue;
            const AssetModel removed = changed.deletedAssets.take(key);
            ++restored;
            QList<AssetModel> &assets = changed.draft.timeline.assets;
            const bool listed = std::any_of(assets.cbegin(), assets.cend(), [&](const AssetModel &a) { return a.assetKey == key; });
            if (!listed)
                assets.append(replacements.value(key, removed));
        }
    });
    if (restored > 0)
        debugLog(QStringLiteral("[EditorStore.restoreDeletedAssetsFromSnapshot] Restored %1 asset(s) from deletedAssets").arg(restored));
}

// Takes out of the project each asset the snapshot does not list, the counterpart of
// restoreDeletedAssetsFromSnapshot(). The records it leaves in deletedAssets are what a later undo
// restores from.
void EditHistory::deleteAssetsFromSnapshot(const QList<AssetModel> &assets)
{
    const auto host = m_store.project().projectHost();
    const std::optional<Project> project = host ? host->currentProject() : std::nullopt;
    if (!project)
        return;
    QSet<QUuid> kept;
    for (const AssetModel &asset : assets)
        kept.insert(asset.assetKey);
    // A key listed twice counts once, with its first asset.
    QHash<QUuid, AssetModel> candidates;
    for (const AssetModel &asset : project->draft.timeline.assets)
        if (!kept.contains(asset.assetKey) && !candidates.contains(asset.assetKey))
            candidates.insert(asset.assetKey, asset);
    if (candidates.isEmpty())
        return;

    QHash<QUuid, AssetModel> tombstoned;
    for (auto it = candidates.cbegin(); it != candidates.cend(); ++it) {
        try {
            tombstoned.insert(it.key(), host->moveAssetFileToDeletedAssets(it.value(), *project));
        } catch (const std::exception &error) {
            LoggingService::warn(kAssetsCategory, QStringLiteral("deleteAssetsFromSnapshot could not move asset ") + keyText(it.key())
                                                + QStringLiteral(" into .deletedAssets: ") + describe(error));
            // The asset leaves the list even if its file could not be moved; its record then
            // describes it as it was.
            tombstoned.insert(it.key(), it.value());
        }
    }
    host->mutateCurrentProject([&](Project &changed) {
        for (auto it = tombstoned.cbegin(); it != tombstoned.cend(); ++it) {
            // Removes every listing of the key, while one record is kept. A project with A, B, B
            // and a snapshot with A ends with A listed and a single record of B.
            changed.draft.timeline.assets.removeIf([&](const AssetModel &asset) { return asset.assetKey == it.key(); });
            changed.deletedAssets.insert(it.key(), it.value());
        }
    });
    debugLog(QStringLiteral("[EditorStore.deleteAssetsFromSnapshot] Deleted %1 asset(s) (redo Asset Deletion)").arg(candidates.size()));
}

} // namespace quorvel
