/*
 * Edits the list of caption windows in the inspector state by splitting one window, merging two or
 * regrouping all of them. Window ends are inclusive, so neighbours that meet have end + 1 equal to
 * the next start. Split and remove first run their own can… check and do nothing when it fails.
 * Check and edit use the same lookups on unchanged state, which is why the edits can dereference
 * the results without testing them again.
 */
#include "Quorvel/editor/ui/segment-inspector/shell/CaptionWindowEdits.h"

#include "Quorvel/editor/ui/segment-inspector/shell/SegmentInspectorState.h"

#include <algorithm>

namespace quorvel::CaptionWindowEdits {

namespace {

// The selected boundary when it lies between two words.
std::optional<qint64> innerBoundary(const SegmentInspectorState &state)
{
    const std::optional<qsizetype> &b = state.selectedCaptionWindowBoundaryIndex;
    // Boundaries 0 and size are the outer edges of the word list, so with 4 words only 1…3 pass.
    // This also refuses a selection left behind by a longer list.
    if (!b || *b < 1 || *b >= state.captionWords.size())
        return std::nullopt;
    return *b;
}

// The start is exclusive and the end inclusive because boundary b lies before word b. A window 2…5
// matches 3, 4 and 5, so both halves keep at least one word.
std::optional<qsizetype> windowSplitAt(const QList<CaptionRenderGroupEditor> &windows, qint64 boundary)
{
    for (qsizetype i = 0; i < windows.size(); ++i)
        if (windows[i].startWordIndex < boundary && boundary <= windows[i].endWordIndex)
            return i;
    return std::nullopt;
}

} // namespace

QList<CaptionRenderGroupEditor> makeCaptionRenderGroupEditors(const QList<CaptionRenderGroupModel> &groups,
                                                              qint64 wordCount)
{
    QList<CaptionRenderGroupEditor> editors;
    if (wordCount <= 0)
        return editors;
    for (const CaptionRenderGroupModel &group : groups) {
        if (group.startWordIndex >= wordCount)
            continue;
        // The end is raised to the start before it is capped, so an inverted group cannot stay
        // inverted. With 5 words, 3…1 becomes 3…3 and 2…9 becomes 2…4.
        const qint64 start = std::max<qint64>(group.startWordIndex, 0);
        editors.append({group.id, start, std::min(wordCount - 1, std::max(group.endWordIndex, start)), group.alignment});
    }
    return editors;
}

bool canSplitCaptionWindow(const SegmentInspectorState &state)
{
    if (state.captionRenderGroups.isEmpty() || state.captionWords.isEmpty())
        return false;
    const std::optional<qint64> boundary = innerBoundary(state);
    return boundary && windowSplitAt(state.captionRenderGroups, *boundary);
}

void splitCaptionWindow(SegmentInspectorState &state)
{
    if (!canSplitCaptionWindow(state))
        return;
    const qint64 boundary = *innerBoundary(state);
    const qsizetype index = *windowSplitAt(state.captionRenderGroups, boundary);
    CaptionRenderGroupEditor &old = state.captionRenderGroups[index];
    // Copy the old end before it is shortened, and finish with the reference before the insert,
    // which may move the list's storage. Splitting 2…5 at 4 gives 2…3 and 4…5.
    const CaptionRenderGroupEditor added{QUuid::createUuid(), boundary, old.endWordIndex, old.alignment};
    old.endWordIndex = boundary - 1;
    state.captionRenderGroups.insert(index + 1, added);
}

std::optional<std::pair<qsizetype, qsizetype>> captionWindowPair(const QList<CaptionRenderGroupEditor> &windows,
                                                                 qint64 boundary)
{
    if (windows.size() < 2)
        return std::nullopt;
    // Sorts list positions rather than the windows, because callers need positions in the list as
    // it stands, whatever its order.
    QList<qsizetype> order(windows.size());
    for (qsizetype i = 0; i < order.size(); ++i)
        order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](qsizetype a, qsizetype b) {
        const CaptionRenderGroupEditor &x = windows[a];
        const CaptionRenderGroupEditor &y = windows[b];
        return x.startWordIndex != y.startWordIndex ? x.startWordIndex < y.startWordIndex
                                                    : x.endWordIndex < y.endWordIndex;
    });
    // Windows 0…2 and 3…5 meet at 3. A gap or an overlap at the boundary gives no pair.
    for (qsizetype i = 0; i + 1 < order.size(); ++i)
        if (windows[order[i]].endWordIndex + 1 == boundary && windows[order[i + 1]].startWordIndex == boundary)
            return std::pair(order[i], order[i + 1]);
    return std::nullopt;
}

bool canRemoveCaptionWindowSplit(const SegmentInspectorState &state)
{
    if (state.captionRenderGroups.size() < 2 || state.captionWords.isEmpty())
        return false;
    const std::optional<qint64> boundary = innerBoundary(state);
    return boundary && captionWindowPair(state.captionRenderGroups, *boundary);
}

void removeCaptionWindowSplit(SegmentInspectorState &state)
{
    if (!canRemoveCaptionWindowSplit(state))
        return;
    const auto [p, q] = *captionWindowPair(state.captionRenderGroups, *innerBoundary(state));
    if (p == q)
        return;
    const qsizetype lo = std::min(p, q);
    const qsizetype hi = std::max(p, q);
    QList<CaptionRenderGroupEditor> &windows = state.captionRenderGroups;
    windows[lo].endWordIndex = std::max(windows[lo].endWordIndex, windows[hi].endWordIndex);
    // Removing the higher position leaves the lower one, which holds the merged window, where it
    // was.
    windows.removeAt(hi);
    state.selectedCaptionWindowBoundaryIndex.reset();
    state.refreshCaptionRenderGroupEditors();
}

void autoGroupCaptionWindows(SegmentInspectorState &state)
{
    const QList<CaptionWordModel> words = state.currentCaptionWordModels();
    // The default groups take the same conversion as stored ones, so without words the list ends
    // up empty.
    state.captionRenderGroups = makeCaptionRenderGroupEditors(CaptionRenderGroupModel::defaultGroups(words), words.size());
    state.selectedCaptionWindowBoundaryIndex.reset();
}

double captionTimelineContentWidth(qsizetype wordCount, double zoom)
{
    // Each word takes 120 points at zoom 1, with a floor of 800. Three words give 800 and ten give
    // 1200, and both figures scale with the zoom.
    return std::max(zoom * 120 * double(wordCount), zoom * 800);
}

} // namespace quorvel::CaptionWindowEdits
