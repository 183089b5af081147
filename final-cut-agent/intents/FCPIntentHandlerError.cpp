/*
 * Builds the description once in the constructor and keeps it as a std::string, so the pointer
 * from what() stays valid for as long as the error object is left unchanged.
 */
#include "final-cut-agent/intents/FCPIntentHandlerError.h"

namespace quorvel {

FCPIntentHandlerError::FCPIntentHandlerError(QString source)
    : m_source(std::move(source))
{
    m_what = description().toStdString();
}

FCPIntentHandlerError FCPIntentHandlerError::unknownProjectSource(const QString &source)
{
    return FCPIntentHandlerError(source);
}

QString FCPIntentHandlerError::description() const
{
    return QStringLiteral("Sensor report carried an unrecognized project-target source '") + m_source
           + QStringLiteral("'. Refusing to coerce it (would misrank the turn-target resolver).");
}

} // namespace quorvel
