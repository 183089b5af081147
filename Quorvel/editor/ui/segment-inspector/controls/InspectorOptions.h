#pragma once

#include "shared/timeline-model/SegmentModel.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace quorvel::InspectorOptions {

struct FitModeOption {
    VideoFitMode mode;
    QString label;
};
struct TransitionOption {
    QString name;
    QString label;
};
struct CaptionEffectPresetOption {
    QString value;
    QString label;
};

// Fill, Fit and Stretch; the native size is reached through the source-size switch instead.
const QList<FitModeOption> &fitModeOptions();
// The 29 transitions the picker offers, in menu order.
const QList<TransitionOption> &standardTransitionOptions();
// Three more that a segment may already carry.
const QList<TransitionOption> &furtherTransitionOptions();
// The picker's list for a segment whose transition is `currentName`: the standard list, with the
// current one appended when only the further list has it (names compared exactly).
QList<TransitionOption> transitionPickerOptions(const QString &currentName);
const QList<CaptionEffectPresetOption> &captionEffectPresetOptions();
// The inspector's copy of the supported font names.
const QStringList &fontNames();

} // namespace quorvel::InspectorOptions
