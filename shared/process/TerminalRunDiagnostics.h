#pragma once

#include <QDateTime>
#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>

namespace quorvel {

// The narration of one TerminalService run in the application log. It is debug output: the
// switch (the "export" debug category, never in the extension or the background agent) is read
// once per object, and while it is off no line is even built. Environment values are never
// written, only their keys.
class TerminalRunDiagnostics {
public:
    TerminalRunDiagnostics();
    explicit TerminalRunDiagnostics(bool enabled) : m_enabled(enabled) {}

    bool enabled() const { return m_enabled; }

    void commandEntry(const QString &command, const QStringList &args, const QString &shell) const;
    void pathEntry(const QString &path, const QStringList &arguments) const;
    void executableCheck(const QString &path, bool runnable) const;

    void request(const QString &path, const QString &displayCommand, const QStringList &arguments) const;
    void workingDirectory(const std::optional<QString> &directory) const;
    void inputSummary(const std::optional<QString> &input) const;
    void timeout(const std::optional<double> &seconds) const;
    void environmentSummary(const QMap<QString, QString> &overrides, qsizetype mergedCount) const;
    void pipesConfigured() const;
    void readerStarted(const char *stream) const;
    void readerFinished(const char *stream, qsizetype bytes) const;
    void stdinWriting(qsizetype bytes) const;
    void stdinDelivered() const;
    void stdinClosedWithoutInput() const;

    void launching(const QDateTime &start) const;
    void launchFailed(double seconds, const QString &error) const;
    void launched(qint64 pid, double seconds, const QDateTime &at) const;
    void terminated(qint64 pid, int status, double seconds, const QDateTime &at) const;

    void waitingWithoutTimeout(bool spinning) const;
    void completedWithoutTimeout(double total, double waited) const;
    void waitingWithTimeout(double timeout, const QDateTime &deadline, bool spinning) const;
    void progress(double elapsed, double timeout) const;
    void completedInTime(double duration, double timeout) const;
    void exceededTimeout(double timeout, double elapsed) const;
    void terminatedGracefully(double took) const;
    void ignoredTerminate(double took, qint64 pid) const;
    void killed(double took) const;

    void capturedOutput(const QString &standardOutput, const QString &standardError) const;
    void outcomeTimedOut() const;
    void outcomeSucceeded() const;
    void outcomeFailed(int status) const;

    void slotAcquired(const QString &label, double waited) const;
    void dedicatedThreadStarted(const QString &label) const;

    // Helpers with the texts' own rules, public for tests.
    static qsizetype lineCount(const QString &text);
    static QStringList outputPreviewLines(const QString &label, const QString &text);
    static QString dateText(const QDateTime &dateTime);

private:
    void line(const QString &message) const;
    void rule() const;

    bool m_enabled;
};

} // namespace quorvel
