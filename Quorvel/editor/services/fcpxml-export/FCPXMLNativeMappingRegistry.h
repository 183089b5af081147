#pragma once

#include "Quorvel/editor/services/fcpxml-export/FCPXMLNativeMappingRecords.h"

#include "shared/timeline-model/SegmentEffects.h"

#include <QList>
#include <QMap>
#include <QString>

#include <optional>

// The fixed table that ties the editor's transitions and video filters to Final Cut Pro's
// built-in effects, both ways: the export names native effects with the parameters that pick a
// variant, the import turns such effects back into editor transitions and filters. Pure functions
// of their arguments and constant tables.
namespace quorvel::FCPXMLNativeMappingRegistry {

// Lower-cased, letters and numbers only: "Wipe_left", "wipe left" and "WIPE-LEFT" are "wipeleft".
QString normalizedTransitionName(const QString &name);
// The Final Cut transition that stands for an editor transition name; none without a counterpart.
std::optional<TransitionMapping> transitionMapping(const QString &quorvelName);
// The editor transition (one of allTransitionNames()) for a Final Cut transition: by effect uid,
// by name, then by how many parameters agree.
std::optional<QString> quorvelTransitionName(const std::optional<QString> &effectUID, const std::optional<QString> &name,
                                             const QMap<QString, QString> &parameters);

// A segment's video filters as at most four Final Cut effects, in the order Color Adjustments,
// Sharpen, Gaussian, Vignette; neutral filters are dropped first.
QList<VideoFilterMapping> videoFilterMappings(const QList<VideoFilterModel> &filters);
// The four builders, given the filters without the neutral ones.
std::optional<VideoFilterMapping> colorAdjustmentsMapping(const QList<VideoFilterModel> &filters);
std::optional<VideoFilterMapping> sharpenMapping(const QList<VideoFilterModel> &filters);
std::optional<VideoFilterMapping> gaussianBlurMapping(const QList<VideoFilterModel> &filters);
std::optional<VideoFilterMapping> vignetteMapping(const QList<VideoFilterModel> &filters);
// The editor filters of one of the four Final Cut effects (possibly none); none for another uid.
std::optional<QList<VideoFilterModel>> videoFilters(const QString &effectUID, const QMap<QString, QString> &parameters);

} // namespace quorvel::FCPXMLNativeMappingRegistry
