/*
 * Turns stored filters and clip effects into editable inspector rows, and reads edited caption
 * words back as values. A word's speaker and confidence stay text while edited and are parsed only
 * on reading back, where unreadable text gives no value. Filter rows get new ids on each rebuild,
 * while effect rows can carry theirs over.
 */
#include "Quorvel/editor/ui/segment-inspector/shell/InspectorEditors.h"

#include "Quorvel/editor/ui/segment-inspector/shell/CaptionWordEdits.h"

#include "platform/foundation/NumberFormat.h"
#include "platform/foundation/NumberParsing.h"

#include <QHash>
#include <QSet>

#include <algorithm>

namespace quorvel {

CaptionWordModel CaptionWordEditor::model() const
{
    CaptionWordModel word;
    word.text = text;
    word.start = start;
    word.end = end;
    word.speaker = parseDecimalInt64(speaker);
    word.confidence = parseCLocaleDouble(confidence);
    return word;
}

std::optional<double> CaptionWordEditor::confidenceValue() const
{
    // With 0.934 stored the field shows 0.93, and text that still reads 0.93 returns 0.934, even
    // if retyped; 0.95 is parsed as new input.
    if (shownConfidence && confidence.trimmed() == formatFixed(*shownConfidence, 2))
        return shownConfidence;
    return CaptionWordEdits::parsedConfidence(confidence);
}

QString captionText(const QList<CaptionWordEditor> &words)
{
    QStringList texts;
    for (const CaptionWordEditor &word : words) {
        const QString trimmed = word.text.trimmed();
        if (!trimmed.isEmpty())
            texts.append(trimmed);
    }
    return texts.join(QLatin1Char(' '));
}

QString collapsedCaptionText(const QString &text)
{
    return text.simplified();
}

void CaptionRenderGroupEditor::clampTo(qint64 wordCount)
{
    // Without words the upper bound below would be -1, under the lower bound 0, which std::clamp
    // does not allow.
    if (wordCount <= 0) {
        startWordIndex = 0;
        endWordIndex = 0;
        return;
    }
    // Start goes first because it is the lower bound for end: with 5 words, a range of 7 to 3
    // becomes 4 to 4.
    startWordIndex = std::clamp<qint64>(startWordIndex, 0, wordCount - 1);
    endWordIndex = std::clamp<qint64>(endWordIndex, startWordIndex, wordCount - 1);
}

QList<VideoFilterEditor> VideoFilterEditor::fromFilters(const QList<VideoFilterModel> &filters)
{
    QList<VideoFilterEditor> editors;
    for (const VideoFilterModel &filter : filters)
        editors.append({QUuid::createUuid(), filter.type, filter.value,
                        filter.secondaryValue ? filter.secondaryValue : VideoFilterModel::defaultSecondaryValue(filter.type)});
    return editors;
}

QList<BeautyFilterEditor> BeautyFilterEditor::fromFilters(const QList<BeautyFilterModel> &filters)
{
    QList<BeautyFilterEditor> editors;
    for (const BeautyFilterModel &filter : filters)
        editors.append({QUuid::createUuid(), filter.type, filter.intensity});
    return editors;
}

QList<ClipEffectEditor> ClipEffectEditor::fromEffects(const QList<ClipEffectModel> &effects,
                                                      const QList<ClipEffectEditor> &shown)
{
    QHash<QUuid, QUuid> rowByEffect;
    for (const ClipEffectEditor &row : shown)
        if (!rowByEffect.contains(row.effectID))
            rowByEffect.insert(row.effectID, row.id);
    QList<ClipEffectEditor> editors;
    editors.reserve(effects.size());
    QSet<QUuid> given;
    for (const ClipEffectModel &effect : effects) {
        // Effects that repeat an id (a hand-edited project) each get a row of their own.
        QUuid rowID = rowByEffect.value(effect.id);
        // A missing key gives a null id, and a row id already handed out is not used twice: for
        // effects A, A, B with one shown row for A, the first A keeps that row's id and the other
        // two get new ones.
        if (rowID.isNull() || given.contains(rowID))
            rowID = QUuid::createUuid();
        given.insert(rowID);
        editors.append({rowID, effect.id, effect.type, effect.startTime, effect.duration, effect.strength()});
    }
    return editors;
}

} // namespace quorvel
