#pragma once

#include <QMap>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <source_location>

namespace quorvel {

// The application's one log sink. Lines are formatted on the caller's thread and handed to one
// serial writer ("com.quorvel.logging-service"), which appends them in hand-over order to
// "<support folder>/logs/quorvel.log"; callers never wait for the file. The first line of a
// process is preceded by a session banner, and a file over 2 MiB is cut to its last 1 MiB when
// the process first opens it. DEBUG lines are never written and nothing goes to the console.
//
// A process whose environment names a file in "QUORVEL_LOG_COPY" also appends everything it
// writes to the log to that file, the same bytes in the same order: the one way for the process
// that started it to read this process's lines alone (the log is shared by every process of the
// user), even where a sandbox keeps this process from the log itself.
//
// The extension and the background agent keep no log file: there the same lines go to standard
// error, without banner (their bracket-tagged profile).
class LoggingService {
public:
    LoggingService() = delete;

    enum class LogLevel { error = 0, warn = 1, info = 2, debug = 3 };
    using Context = QMap<QString, QString>; // ordered by key, as the line wants it

    static QString levelWord(LogLevel level);

    static void write(LogLevel level, const QString &category, const QString &message, bool isEvent = false,
                      const std::optional<Context> &context = std::nullopt);
    static void error(const QString &category, const QString &message);
    static void warn(const QString &category, const QString &message);
    // An "EVENT" line (info level); the three identifiers replace same-named context entries.
    static void event(const QString &category, const QString &message,
                      const std::optional<QString> &userID = std::nullopt,
                      const std::optional<QString> &projectID = std::nullopt,
                      const std::optional<QString> &projectName = std::nullopt, Context context = {});
    // The common shorthand: an info line whose category is the calling source file's name.
    static void log(const QStringList &values, const QString &separator = QStringLiteral(" "),
                    const std::source_location &location = std::source_location::current());
    static void log(const QString &message, const std::source_location &location = std::source_location::current());
    static void log(const QStringList &values, const QString &separator, const QString &filePath);

    // One step of an editor sign-in: an "[AUTH_DIAGNOSTIC/<LEVEL>]" line in the log at any level
    // (DEBUG included), and a fire-and-forget POST of the same event to the backend's
    // "/auth/diagnostics" (6 s time-out, no retry). A failed delivery only prints one line on
    // standard output. Never blocks and never fails. The category is sent with "AuthOAuth." in
    // front unless it is "AuthOAuth" or already begins with "AuthOAuth.".
    static void authDiagnostic(LogLevel level, const QString &message, const QMap<QString, QString> &extra,
                               const std::optional<QString> &context, const QString &category);
    static QString normalizedAuthDiagnosticCategory(const QString &category);
    // Deliveries started and not yet finished (shutdown, tests).
    static int pendingAuthDiagnosticDeliveries();

    // Hands a finished line to the log queue whatever its level.
    static void appendLine(const QString &line);

    // The environment variable naming the file that receives a copy of this process's log text.
    static constexpr const char *copyVariable = "QUORVEL_LOG_COPY";

    // ---- Line building (pure) ---------------------------------------------------------------
    static QString formatLine(const QString &time, const QString &label, const QString &category,
                              const QString &message, const std::optional<Context> &context);
    static QString escapeContextValue(const QString &value);
    // Every line break (\n, \r, vertical tab, form feed, NEL, U+2028, U+2029) as visible text, so
    // that one call writes exactly one line.
    static QString escapeLineBreaks(const QString &text);
    static QString categoryForFile(const QString &filePath);
    // ISO 8601 UTC with milliseconds: 2025-01-31T23:59:59.123Z.
    static QString timestampNow();

    // ---- Identity --------------------------------------------------------------------------
    static const QString &sessionID();
    static const QString &deviceID();
    static const QString &appVersion();
    static const QString &bundleIdentifier();
    static QString platformName() { return QStringLiteral("macOS"); }
    // The system this process runs on, as the session banner names it beside its version and
    // processor ("Linux", "x86_64"): the log is read to tell machines apart.
    static QString hostPlatformName();
    static bool isReleaseBuild();

    // Where the device identifier is read and stored: "quorvel.release_debug.device_id" of the
    // standard user defaults unless replaced (tests). Set it before the first line.
    struct DeviceIDStore {
        std::function<std::optional<QString>()> read;
        std::function<void(const QString &)> write;
    };
    static void setDeviceIDStore(DeviceIDStore store);
    static QString resolveDeviceID(const DeviceIDStore &store);

    // ---- File ------------------------------------------------------------------------------
    static QString logFilePath();
    static constexpr qint64 capThresholdBytes = 2 * 1024 * 1024;
    static constexpr qint64 capKeepBytes = 1024 * 1024;
    // Cuts a file over the threshold to its last capKeepBytes bytes, reading only that tail.
    static void capLogFileSize(const QString &path);
    static QString sessionBanner();

    // Routes the lines of the layers below this one (LogSink) here, and the sign-in's OAuth step
    // diagnostics to authDiagnostic() with the category "AuthOAuth"; each deliverable's main()
    // calls it once at start.
    static void installAsLogSink();

    // Blocks until every line handed over so far has been written (shutdown, tests).
    static void drain();
    // Closes the file and forgets the banner, as if the process had just started (tests only).
    static void resetForTesting();
};

} // namespace quorvel
