#include "Quorvel/editor/ui/segment-inspector/captions/CaptionRetiming.h"

#include "Quorvel/editor/ui/segment-inspector/shell/CaptionWindowEdits.h"
#include "Quorvel/editor/ui/segment-inspector/shell/SegmentInspectorState.h"

#include <QHash>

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

namespace {

// The walk over the table of longest common subsequences of the suffixes of `a` and `b`, where
// L(i, j) is the length of the longest common subsequence of a[i…] and b[j…]: from (0, 0), a
// match takes both, else the smaller of L(i + 1, j) and L(i, j + 1) decides, a tie skipping the
// old word. Both the walk and the table are the whole table's; only the rows held at once differ:
// the walk through a band of rows is worked out from the row below the band, and a tall band is
// halved, its lower half's top row worked out first, so a few rows are held at a time.
class AnchorWalk {
public:
    AnchorWalk(const std::vector<int> &a, const std::vector<int> &b, qsizetype offset, qint64 blockCells,
               QList<CaptionTokenAnchor> &anchors)
        : m_a(a), m_b(b), m_offset(offset), m_blockCells(std::max<qint64>(blockCells, 1)), m_anchors(anchors)
    {
    }

    void run()
    {
        const std::vector<int> lastRow(m_b.size() + 1, 0); // L(m, j) = 0
        walkRows(0, qsizetype(m_a.size()), 0, lastRow.data());
    }

private:
    // L(top, j) for j in [from, k] from L(bottom, j): rows bottom - 1 … top, two rows at a time.
    std::vector<int> rowAbove(qsizetype top, qsizetype bottom, qsizetype from, const int *below) const
    {
        const qsizetype k = qsizetype(m_b.size());
        const size_t width = size_t(k - from + 1);
        std::vector<int> next(below, below + width);
        std::vector<int> row(width, 0);
        for (qsizetype i = bottom - 1; i >= top; --i) {
            row[width - 1] = 0;
            for (qsizetype j = k - 1; j >= from; --j) {
                const size_t at = size_t(j - from);
                row[at] = m_a[size_t(i)] == m_b[size_t(j)] ? next[at + 1] + 1 : std::max(next[at], row[at + 1]);
            }
            std::swap(row, next);
        }
        return next;
    }

    // Walks from (top, from), where the walk stands as it enters row `top`, down to row `bottom`
    // (`below` holding L(bottom, j) for j in [from, k]); the column at which it enters `bottom`, or
    // k once it has taken every token.
    qsizetype walkRows(qsizetype top, qsizetype bottom, qsizetype from, const int *below)
    {
        const qsizetype k = qsizetype(m_b.size());
        if (from >= k || top >= bottom)
            return from;
        const qsizetype width = k - from + 1;
        const qsizetype rows = bottom - top;
        if (rows > 1 && qint64(rows + 1) * width > m_blockCells) {
            const qsizetype middle = top + rows / 2;
            const std::vector<int> middleRow = rowAbove(middle, bottom, from, below);
            const qsizetype entered = walkRows(top, middle, from, middleRow.data());
            if (entered >= k)
                return k;
            return walkRows(middle, bottom, entered, below + (entered - from));
        }
        // The band whole: its rows, the row below last.
        std::vector<int> table(size_t((rows + 1) * width), 0);
        auto at = [&](qsizetype i, qsizetype j) -> int & { return table[size_t((i - top) * width + (j - from))]; };
        std::copy(below, below + width, table.begin() + rows * width);
        for (qsizetype i = bottom - 1; i >= top; --i)
            for (qsizetype j = k - 1; j >= from; --j)
                at(i, j) = m_a[size_t(i)] == m_b[size_t(j)] ? at(i + 1, j + 1) + 1 : std::max(at(i + 1, j), at(i, j + 1));
        qsizetype i = top;
        qsizetype j = from;
        while (i < bottom && j < k) {
            if (m_a[size_t(i)] == m_b[size_t(j)]) {
                m_anchors.append({m_offset + i, m_offset + j});
                ++i;
                ++j;
            } else if (at(i + 1, j) < at(i, j + 1)) {
                ++j;
            } else {
                ++i;
            }
        }
        return j;
    }

    const std::vector<int> &m_a;
    const std::vector<int> &m_b;
    const qsizetype m_offset;
    const qint64 m_blockCells;
    QList<CaptionTokenAnchor> &m_anchors;
};

} // namespace

QList<CaptionTokenAnchor> captionTokenAnchors(const QStringList &existingTexts, const QStringList &editedTexts,
                                              qint64 blockCells)
{
    // Texts are the same when a reader sees the same characters: a letter typed with a combining
    // accent matches the precomposed one.
    const auto canonical = [](const QStringList &texts) {
        QStringList forms;
        forms.reserve(texts.size());
        for (const QString &text : texts)
            forms.append(text.normalized(QString::NormalizationForm_C));
        return forms;
    };
    const QStringList existing = canonical(existingTexts);
    const QStringList edited = canonical(editedTexts);
    const qsizetype m = existing.size();
    const qsizetype k = edited.size();
    QList<CaptionTokenAnchor> anchors;
    // A common beginning is matched one for one, as the walk below would match it.
    qsizetype p = 0;
    while (p < m && p < k && existing[p] == edited[p]) {
        anchors.append({p, p});
        ++p;
    }
    if (p == m || p == k)
        return anchors;
    // Each distinct text as a number: equal texts, equal numbers.
    QHash<QString, int> numbers;
    const auto numbered = [&](const QStringList &texts) {
        std::vector<int> list;
        list.reserve(size_t(texts.size() - p));
        for (qsizetype i = p; i < texts.size(); ++i) {
            auto number = numbers.constFind(texts[i]);
            if (number == numbers.cend())
                number = numbers.insert(texts[i], int(numbers.size()));
            list.push_back(*number);
        }
        return list;
    };
    const std::vector<int> a = numbered(existing);
    const std::vector<int> b = numbered(edited);
    AnchorWalk(a, b, p, blockCells, anchors).run();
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
