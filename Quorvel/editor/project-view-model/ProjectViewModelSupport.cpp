/*
 * Gives the view model's source files their log lines, error texts and a way to join two
 * cancellation tokens. Debug lines pass a category check and then take the same route as info
 * lines, while errors and warnings are written at their own levels. A caught failure travels as an
 * exception_ptr: isCancellation tells whether it was a cancellation and describe turns it into
 * text, both by throwing it again and catching it by type. Apart from EitherCancellation, nothing
 * here keeps state of its own.
 */
#include "Quorvel/editor/project-view-model/ProjectViewModelSupport.h"

#include "Quorvel/editor/document/project-yaml/CurrentYAMLStateSerializerService.h"
#include "Quorvel/editor/services/project-manager/ProjectManagerService.h"
#include "platform/foundation/CancelledError.h"
#include "platform/foundation/DecodingError.h"
#include "platform/foundation/FileSystemError.h"
#include "platform/foundation/UuidText.h"
#include "shared/process/LoggingService.h"
#include "shared/runtimes/UserFacingError.h"

namespace quorvel::ProjectViewModelSupport {

void info(const QString &message)
{
    LoggingService::log(QStringList{message}, QStringLiteral(" "), QStringLiteral("ProjectViewModel"));
}

bool debugEnabled(FeatureFlags::Developer::Logging::Category category)
{
    return FeatureFlags::Developer::isDebugLoggingEnabled(category, false);
}

// The message is already built when the check is made. Callers with costly text, such as a list of
// file names, ask debugEnabled first.
void debug(FeatureFlags::Developer::Logging::Category category, const QString &message)
{
    if (debugEnabled(category))
        info(message);
}

void error(const QString &message)
{
    LoggingService::write(LoggingService::LogLevel::error, QStringLiteral("ProjectVM"), message);
}

void warn(const QString &message)
{
    LoggingService::write(LoggingService::LogLevel::warn, QStringLiteral("ProjectVM"), message);
}

qsizetype segmentCount(const QList<TrackRowModel> &tracks)
{
    return TrackRowModel::segmentCount(tracks);
}

// Unlike the short form used for projects, no dots follow the 8 characters.
QString shortID(const std::optional<QUuid> &id)
{
    return id ? uuidText(*id).left(8) : QStringLiteral("nil");
}

// The failure must not be null: std::rethrow_exception requires an exception, and there is no
// check here as there is in describe.
bool isCancellation(const std::exception_ptr &failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const CancelledError &) {
        return true;
    } catch (...) {
        return false;
    }
}

// Null gives an empty string. The specific types are tried before std::exception, because handlers
// are matched in order and a base type listed first would take the derived ones. A type with no
// handler of its own gets its what() text, or the fixed sentence if it isn't a std::exception.
QString describe(const std::exception_ptr &failure)
{
    if (!failure)
        return {};
    try {
        std::rethrow_exception(failure);
    } catch (const UserFacingError &e) {
        return e.description();
    } catch (const FileSystemError &e) {
        return e.description();
    } catch (const ProjectManagerService::PersistenceError &e) {
        return e.description();
    } catch (const ProjectManagerService::EncodingError &e) {
        return e.description();
    } catch (const CurrentYAMLStateSerializerService::SerializationError &e) {
        return e.description();
    } catch (const coding::DecodingError &e) {
        return e.description();
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("An unknown error occurred.");
    }
}

// Each callback cancels a copy of m_token, which relies on copies sharing one state. m_token is
// declared before the registrations and so is built before the callbacks copy it.
EitherCancellation::EitherCancellation(const CancellationToken &first, const CancellationToken &second)
    : m_first(first, [token = m_token]() mutable { token.cancel(); })
    , m_second(second, [token = m_token]() mutable { token.cancel(); })
{
}

} // namespace quorvel::ProjectViewModelSupport
