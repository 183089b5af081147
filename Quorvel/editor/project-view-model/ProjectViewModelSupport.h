#pragma once

#include "shared/config/FeatureFlags.h"
#include "shared/timeline-model/TrackRowModel.h"

#include "platform/foundation/CancellationToken.h"
#include "platform/foundation/TaskScope.h"

#include <QString>
#include <QUuid>

#include <QCoroTask>

#include <exception>
#include <memory>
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

// Awaits `work` while keeping what it reads (the service or worker whose call it is, an out
// parameter) alive until the call ends, awaited or not.
template <typename T, typename... Held>
QCoro::Task<T> holdingWhileRunning(QCoro::Task<T> work, std::shared_ptr<Held>... held)
{
    ((void)held, ...);
    co_return co_await std::move(work);
}

// `work`, a call that reads nothing of the view model but `held`, awaited until the view model's
// `token` is cancelled: the wait then ends with CancelledError and the call goes on to its own
// end, holding what it reads.
template <typename T, typename... Held>
QCoro::Task<T> untilOwnerGoes(QCoro::Task<T> work, CancellationToken token, std::shared_ptr<Held>... held)
{
    return unlessCancelled(holdingWhileRunning(std::move(work), std::move(held)...), std::move(token));
}

// A token cancelled once either of two is, while this object lives: work the view model hands
// a caller's token to also stops when the view model goes.
class EitherCancellation {
public:
    EitherCancellation(const CancellationToken &first, const CancellationToken &second);
    EitherCancellation(const EitherCancellation &) = delete;
    EitherCancellation &operator=(const EitherCancellation &) = delete;
    const CancellationToken &token() const { return m_token; }

private:
    CancellationToken m_token;
    CancellationRegistration m_first;
    CancellationRegistration m_second;
};

} // namespace quorvel::ProjectViewModelSupport
