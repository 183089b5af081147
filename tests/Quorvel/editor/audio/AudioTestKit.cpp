/*
 * Captures Qt log messages that start with a given prefix for as long as a SystemLogCapture lives,
 * then puts the previous message handler back. Qt calls the handler as a plain function with no
 * object, so prefix and lines are globals behind one mutex.
 */
#include "AudioTestKit.h"

#include <QMutex>
#include <QStringList>

namespace quorvel::testing {

namespace {

QMutex logMutex;
QStringList capturedLines;
QString capturePrefix;

} // namespace

SystemLogCapture::SystemLogCapture(QString prefix) : m_prefix(std::move(prefix))
{
    QMutexLocker lock(&logMutex);
    capturedLines.clear();
    capturePrefix = m_prefix;
    m_previous = qInstallMessageHandler(&SystemLogCapture::handler);
}

SystemLogCapture::~SystemLogCapture()
{
    qInstallMessageHandler(m_previous);
    QMutexLocker lock(&logMutex);
    capturedLines.clear();
}

QStringList SystemLogCapture::lines() const
{
    QMutexLocker lock(&logMutex);
    return capturedLines;
}

void SystemLogCapture::handler(QtMsgType, const QMessageLogContext &, const QString &message)
{
    QMutexLocker lock(&logMutex);
    if (message.startsWith(capturePrefix))
        capturedLines.append(message);
}

} // namespace quorvel::testing
