#pragma once

#include "shared/config/FeatureFlags.h"
#include "shared/timeline-model/TrackRowModel.h"

#include <QString>
#include <QUuid>

#include <exception>
#include <optional>

// Logging and error texts shared by the view model's source files.
namespace quorvel::ProjectViewModelSupport {

// An info line under the view model's own category, "ProjectViewModel".
void info(const QString &message);
// The same, only while DEBUG logging of the category is on.
void debug(FeatureFlags::Developer::Logging::Category category, const QString &message);
bool debugEnabled(FeatureFlags::Developer::Logging::Category category);
// Errors and warnings go under "ProjectVM".
void error(const QString &message);
void warn(const QString &message);
// The number of segments on all the tracks.
qsizetype segmentCount(const QList<TrackRowModel> &tracks);
// The first 8 characters of the id's upper-case text, "nil" for none.
QString shortID(const std::optional<QUuid> &id);
// Whether the error is a cancellation (CancelledError).
bool isCancellation(const std::exception_ptr &error);
// The one-line text of an error for users and logs.
QString describe(const std::exception_ptr &error);

} // namespace quorvel::ProjectViewModelSupport
