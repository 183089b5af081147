#pragma once

#include "shared/timeline-model/CaptionModels.h"
#include "shared/timeline-model/SegmentEffects.h"

#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

namespace quorvel {

// The inspector's editable copies of a segment's list values. Each row has an id of its own, so
// the controls of a row keep their identity while its values change.

struct CaptionWordEditor {
    QUuid id;
    QString text;
    double start = 0;
    double end = 0;
    QString speaker;    // a base-10 integer, or empty
    QString confidence; // a C-locale decimal number, or empty
    // The stored confidence the text was made from: a text left as shown gives it back whole,
    // so an apply that did not touch it keeps 0.876 rather than the 0.88 on screen.
    std::optional<double> shownConfidence;

    // The word as its editors show it: text and times as they are, the speaker and confidence
    // texts read whole in the C locale (0.93 for "0.93", whatever stored value it was shown
    // from); a text that does not read gives none.
    CaptionWordModel model() const;
    // The confidence a written word takes: the shown one while its text is left as shown, else
    // the text read with white space trimmed.
    std::optional<double> confidenceValue() const;
    bool operator==(const CaptionWordEditor &) const = default;
};

// The caption text of word editors: each trimmed, empty ones dropped, joined with one blank.
QString captionText(const QList<CaptionWordEditor> &words);
// A caption text in its compared form: every run of white space one blank, none at the ends.
QString collapsedCaptionText(const QString &text);

struct CaptionRenderGroupEditor {
    QUuid id;
    qint64 startWordIndex = 0;
    qint64 endWordIndex = 0;
    CaptionRenderGroupAlignment alignment = CaptionRenderGroupAlignment::center;

    // The word range moved into the words: both 0 without words, else start into 0…count − 1
    // and end into start…count − 1.
    void clampTo(qint64 wordCount);
    bool operator==(const CaptionRenderGroupEditor &) const = default;
};

struct CaptionEffectPresetEditor {
    QUuid id;
    QString selectedPreset;
    std::optional<QString> onChangeColor;
    bool operator==(const CaptionEffectPresetEditor &) const = default;
};

struct VideoFilterEditor {
    QUuid id;
    VideoFilterModel::FilterType type = VideoFilterModel::FilterType::brightness;
    double value = 0;
    std::optional<double> secondaryValue;

    static QList<VideoFilterEditor> fromFilters(const QList<VideoFilterModel> &filters);
    bool operator==(const VideoFilterEditor &) const = default;
};

struct BeautyFilterEditor {
    QUuid id;
    BeautyFilterModel::BeautyEffectType type = BeautyFilterModel::BeautyEffectType::skinSmoothing;
    double intensity = 0;

    static QList<BeautyFilterEditor> fromFilters(const QList<BeautyFilterModel> &filters);
    bool operator==(const BeautyFilterEditor &) const = default;
};

struct ClipEffectEditor {
    QUuid id;
    QUuid effectID;
    ClipEffectType type = ClipEffectType::pulse;
    double startTime = 0;
    double duration = 0;
    double strength = 0.5;

    // One row per effect, in order; an effect already shown keeps its row id.
    static QList<ClipEffectEditor> fromEffects(const QList<ClipEffectModel> &effects,
                                               const QList<ClipEffectEditor> &shown = {});
    bool operator==(const ClipEffectEditor &) const = default;
};

} // namespace quorvel
