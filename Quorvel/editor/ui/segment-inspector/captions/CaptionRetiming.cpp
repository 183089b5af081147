#include "Quorvel/editor/ui/segment-inspector/captions/CaptionRetiming.h"

#include "Quorvel/editor/ui/segment-inspector/shell/CaptionWindowEdits.h"
#include "Quorvel/editor/ui/segment-inspector/shell/SegmentInspectorState.h"

#include <algorithm>
#include <vector>

namespace quorvel::CaptionRetiming {

namespace {

CaptionWordEditor renamedWord(CaptionWordEditor word, const QString &text)
{
    word.text = text;
    return word;
}

// Appends the words of one stretch between anchors: old words E[e, a), tokens T[t, b).
void appendCaptionWordsBetweenAnchors(QList<CaptionWordEditor> &result, const QList<CaptionWordEditor> &existing,
                                      qsizetype e, qsizetype a, const QStringList &tokens, qsizetype t, qsizetype b,
                                      const std::optional<CaptionWordEditor> &next)
{
    const qsizetype oldCount = a - e;
    const qsizetype newCount = b - t;
    if (oldCount == 0 && newCount == 0)
        return;
    const qsizetype paired = std::min(oldCount, newCount);
    for (qsizetype q = 0; q < paired; ++q)
        result.append(renamedWord(existing[e + q], tokens[t + q]));
    if (oldCount >= newCount)
        return;
    const QStringList rest = tokens.mid(t + paired, newCount - paired);
    const std::optional<CaptionWordEditor> previous = result.isEmpty() ? std::nullopt : std::optional(result.last());
    const auto [from, to] = captionGapRange(previous, next, rest.size());
    result.append(evenlySpacedCaptionWords(rest, from, to));
}

} // namespace

QStringList captionTextTokens(const QString &text)
{
    // Every white-space character parts words, a no-break space or a line separator as much as a
    // blank, as the collapsed comparison of the draft counts them.
    QStringList tokens;
    qsizetype start = -1;
    for (qsizetype i = 0; i <= text.size(); ++i) {
        const bool space = i == text.size() || text[i].isSpace();
        if (!space && start < 0)
            start = i;
        else if (space && start >= 0) {
            tokens.append(text.mid(start, i - start));
            start = -1;
        }
    }
    return tokens;
}

QStringList captionWordTexts(const QList<CaptionWordEditor> &words)
{
    QStringList texts;
    for (const CaptionWordEditor &word : words)
        if (const QString trimmed = word.text.trimmed(); !trimmed.isEmpty())
            texts.append(trimmed);
    return texts;
}

QList<CaptionTokenAnchor> captionTokenAnchors(const QStringList &existing, const QStringList &edited)
{
    const qsizetype m = existing.size();
    const qsizetype k = edited.size();
    QList<CaptionTokenAnchor> anchors;
    // A common beginning is matched one for one, as the walk below would match it.
    qsizetype p = 0;
    while (p < m && p < k && existing[p] == edited[p]) {
        anchors.append({p, p});
        ++p;
    }
    const qsizetype rows = m - p;
    const qsizetype columns = k - p;
    if (rows == 0 || columns == 0)
        return anchors;
    // The table grows with the product of both lengths; past the cap the rest is matched by
    // position, so a huge caption cannot exhaust memory.
    if (double(rows + 1) * double(columns + 1) > double(maxAnchorTableCells))
        return anchors;
    std::vector<int> table(size_t((rows + 1) * (columns + 1)), 0);
    auto at = [&](qsizetype i, qsizetype j) -> int & { return table[size_t((i - p) * (columns + 1) + (j - p))]; };
    for (qsizetype i = m - 1; i >= p; --i)
        for (qsizetype j = k - 1; j >= p; --j)
            at(i, j) = existing[i] == edited[j] ? at(i + 1, j + 1) + 1 : std::max(at(i + 1, j), at(i, j + 1));
    qsizetype i = p;
    qsizetype j = p;
    while (i < m && j < k) {
        if (existing[i] == edited[j]) {
            anchors.append({i, j});
            ++i;
            ++j;
        } else if (at(i + 1, j) < at(i, j + 1)) {
            ++j;
        } else {
            ++i;
        }
    }
    return anchors;
}

QList<CaptionWordEditor> retimedCaptionWords(const QList<CaptionWordEditor> &existing, const QStringList &tokens)
{
    if (tokens.isEmpty())
        return {};
    if (existing.isEmpty())
        return evenlySpacedCaptionWords(tokens, 0, double(tokens.size()) * defaultWordLength);
    QList<CaptionWordEditor> result;
    qsizetype e = 0;
    qsizetype t = 0;
    for (const CaptionTokenAnchor &anchor : captionTokenAnchors(captionWordTexts(existing), tokens)) {
        appendCaptionWordsBetweenAnchors(result, existing, e, anchor.existingIndex, tokens, t, anchor.editedIndex,
                                         existing[anchor.existingIndex]);
        result.append(renamedWord(existing[anchor.existingIndex], tokens[anchor.editedIndex]));
        e = anchor.existingIndex + 1;
        t = anchor.editedIndex + 1;
    }
    appendCaptionWordsBetweenAnchors(result, existing, e, existing.size(), tokens, t, tokens.size(), std::nullopt);
    return result;
}

std::pair<double, double> captionGapRange(const std::optional<CaptionWordEditor> &previous,
                                          const std::optional<CaptionWordEditor> &next, qsizetype count)
{
    const double room = double(std::max<qsizetype>(count, 1)) * defaultWordLength;
    if (previous && next)
        return next->start > previous->end ? std::pair(previous->end, next->start)
                                           : std::pair(previous->end, previous->end + room);
    if (previous)
        return {previous->end, previous->end + room};
    if (next) {
        const double end = std::max(next->start, 0.0);
        return {std::max(end - room, 0.0), end};
    }
    return {0, room};
}

QList<CaptionWordEditor> evenlySpacedCaptionWords(const QStringList &tokens, double from, double to)
{
    QList<CaptionWordEditor> words;
    const qsizetype count = tokens.size();
    if (count == 0)
        return words;
    double spacing = defaultWordLength;
    double first = from;
    if (from < to) {
        spacing = (to - from) / double(count);
        double run = to - from;
        if (spacing >= defaultWordLength) {
            spacing = defaultWordLength;
            run = double(count) * defaultWordLength;
        } else if (spacing < shortestWordLength) {
            spacing = shortestWordLength;
            run = double(count) * shortestWordLength;
        }
        first = std::min(std::max(from, to - run), std::max(from, (from + to) / 2 - run / 2));
    }
    for (qsizetype q = 0; q < count; ++q) {
        const double start = first + spacing * double(q);
        words.append({QUuid::createUuid(), tokens[q], start, start + spacing, QString(), QString()});
    }
    return words;
}

void applyCaptionWordsTextDraft(SegmentInspectorState &state)
{
    if (!state.captionDraftDiffersFromWords()) {
        state.syncCaptionTextFromWordEditors();
        return;
    }
    QList<CaptionWordEditor> existing;
    for (const CaptionWordEditor &word : state.captionWords)
        if (!word.text.trimmed().isEmpty())
            existing.append(word);
    state.captionWords = retimedCaptionWords(existing, captionTextTokens(state.captionWordsTextDraft));
    state.syncCaptionTextFromWordEditors();
    state.selectedCaptionWordIndex.reset();
    state.selectedCaptionWordGap.reset();
    state.selectedCaptionWindowBoundaryIndex.reset();
    if (state.captionRenderGroups.isEmpty() && !state.captionWords.isEmpty())
        CaptionWindowEdits::autoGroupCaptionWindows(state);
    else
        state.refreshCaptionRenderGroupEditors();
}

void setCaptionWordsTextDraft(SegmentInspectorState &state, const QString &draft)
{
    state.captionWordsTextDraft = draft;
    state.captionWordsTextDraftDirty = state.captionDraftDiffersFromWords();
}

} // namespace quorvel::CaptionRetiming
