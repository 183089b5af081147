/*
 * Gathers matching system log lines in one mutex-guarded list for the whole process, filled by an
 * observer that lives from the capture's construction to its destruction; readers get copies.
 */
#include "AudioTestKit.h"

#include "platform/systemlog/SystemLog.h"

#include <QMutex>
#include <QStringList>

namespace quorvel::testing {

namespace {

QMutex logMutex;
QStringList capturedLines;

} // namespace

SystemLogCapture::SystemLogCapture(QString prefix)
{
    {
        QMutexLocker lock(&logMutex);
        capturedLines.clear();
    }
    SystemLog::setObserver([prefix = std::move(prefix)](const QString &text) {
        if (!text.startsWith(prefix))
            return;
        QMutexLocker lock(&logMutex);
        capturedLines.append(text);
    });
}

SystemLogCapture::~SystemLogCapture()
{
    // The observer goes first, so that later log calls do not refill the list cleared below.
    SystemLog::setObserver({});
    QMutexLocker lock(&logMutex);
    capturedLines.clear();
}

QStringList SystemLogCapture::lines() const
{
    QMutexLocker lock(&logMutex);
    return capturedLines;
}

} // namespace quorvel::testing
