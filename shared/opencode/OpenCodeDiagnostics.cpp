/*
 * Appends diagnostics to files on a background queue and prepares the text that goes into them.
 * appendJSON builds its text with jsonLine and passes it to appendLine, which adds the time and
 * passes the bytes to appendData; that posts the job in which writeDiagnosticFile does the disk
 * work. The redaction helpers touch neither queue nor files.
 */
#include "shared/opencode/OpenCodeDiagnostics.h"

#include "platform/foundation/FileOps.h"
#include "platform/foundation/FileSystemError.h"
#include "platform/foundation/NumberFormat.h"
#include "platform/foundation/SerialQueue.h"
#include "shared/opencode/OpenCodeAuthService.h"
#include "shared/opencode/OpenCodeLogLine.h"

#include <nlohmann/json.hpp>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace quorvel::OpenCodeDiagnostics {

namespace {

SerialQueue &diagnosticsQueue()
{
    // Never destroyed: appends may still be queued while the process ends.
    static auto *queue = new SerialQueue(QStringLiteral("com.quorvel.opencode-manager-diagnostics"));
    return *queue;
}

void writeDiagnosticFile(const QByteArray &data, const QString &path)
{
    const QString folder = QFileInfo(path).absolutePath();
    // Opened anew for each append and closed when the function returns, so no handle is kept
    // between jobs.
    QFile file(path);
    QString failure;
    try {
        FileOps::makeFolders(folder);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Append) || file.write(data) != data.size())
            failure = file.errorString();
    } catch (const FileSystemError &error) {
        failure = error.description();
    }
    // The background agent's diagnostics files are its only record: it writes no manager lines to
    // its log, this warning included.
    if (!failure.isEmpty() && !OpenCodeAuthService::isBackgroundAgentProcess())
        OpenCodeLogLine::info(QStringLiteral("[OpenCodeManager] WARNING: failed to write OpenCode diagnostic file ") + path
                              + QStringLiteral(": ") + failure);
}

} // namespace

void appendData(const QByteArray &data, const std::optional<QString> &filePath)
{
    if (!filePath || data.isEmpty())
        return;
    // The job runs after the caller has returned, so it holds its own copies of the bytes and the
    // path.
    diagnosticsQueue().post([data, path = *filePath] { writeDiagnosticFile(data, path); });
}

void appendLine(const QString &text, const std::optional<QString> &filePath)
{
    if (!filePath)
        return;
    // Read when the line is queued, not when it is written, so a slow disk doesn't shift it.
    // 1700000000123 ms becomes "[1700000000.123] ".
    const double seconds = double(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
    const QString line = u'[' + formatFixed(seconds, 3) + QStringLiteral("] ") + text + u'\n';
    appendData(line.toUtf8(), filePath);
}

QString jsonLine(const QString &label, const QMap<QString, QString> &value)
{
    nlohmann::json object = nlohmann::json::object();
    for (auto it = value.cbegin(); it != value.cend(); ++it)
        object[it.key().toStdString()] = it.value().toStdString();
    try {
        // dump without an indent stays on one line and escapes line breaks inside values; it
        // throws on text that is not valid UTF-8.
        return label + u'=' + QString::fromStdString(object.dump());
    } catch (const nlohmann::json::exception &) {
        return label + QStringLiteral("=<json-encoding-failed>");
    }
}

void appendJSON(const QString &label, const QMap<QString, QString> &value, const std::optional<QString> &filePath)
{
    if (filePath)
        appendLine(jsonLine(label, value), filePath);
}

void flush()
{
    // An empty job on the same serial queue can run only after the appends ahead of it.
    diagnosticsQueue().runSync([] {});
}

// Matches anywhere in the name, so "openai_api_key" counts, and so does "GIT_AUTHOR_NAME" because
// it contains AUTH.
bool isSensitiveName(const QString &name)
{
    const QString upper = name.toUpper();
    for (const char *word : {"AUTH", "KEY", "PASSWORD", "SECRET", "TOKEN"})
        if (upper.contains(QLatin1String(word)))
            return true;
    return false;
}

// Names are kept so that a log still shows which variables were set.
QMap<QString, QString> redactedEnvironment(const QMap<QString, QString> &environment)
{
    QMap<QString, QString> redacted;
    for (auto it = environment.cbegin(); it != environment.cend(); ++it)
        redacted.insert(it.key(), isSensitiveName(it.key()) ? QStringLiteral("<redacted>") : it.value());
    return redacted;
}

} // namespace quorvel::OpenCodeDiagnostics
