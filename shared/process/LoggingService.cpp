/*
 * Formats log lines on the calling thread and writes them from one serial queue to the log file,
 * or to standard error when usesTaggedLogLines() holds. The level helpers, event() and log() go
 * through write(), which builds the line with formatLine and passes it to appendLine; from there
 * appendLineOnQueue does the output. The first line written to the file opens the descriptors and
 * puts a session banner in front. Descriptors and banner state belong to the queue alone and have
 * no lock, while the device identifier's store has its own mutex. Application name and device
 * store must be set before that first line.
 */
#include "shared/process/LoggingService.h"

#include <algorithm>

#include "platform/foundation/BuildVersion.h"
#include "platform/foundation/Iso8601.h"
#include "platform/foundation/LogSink.h"
#include "platform/foundation/PlatformPaths.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/foundation/PosixIO.h"
#include "platform/foundation/ProcessRole.h"
#include "platform/foundation/SerialQueue.h"
#include "platform/process/PipeWrite.h"
#include "platform/foundation/TextUtilities.h"
#include "platform/foundation/UuidText.h"
#include "shared/config/OAuthDiagnostics.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QSysInfo>
#include <QUuid>

#include <mutex>

#include <fcntl.h>
#include <unistd.h>

namespace quorvel {

namespace {

// The log's one serial queue; never destroyed, so lines posted during exit are not lost to
// a destroyed queue. When the application object goes, the lines already posted are written
// out, so that no writing job still runs while the process tears down its static objects.
SerialQueue &logQueue()
{
    static SerialQueue *queue = [] {
        auto *made = new SerialQueue(QStringLiteral("com.quorvel.logging-service"));
        // The routine runs when the QCoreApplication is destroyed. It calls logQueue() again
        // instead of using the pointer, which works because the static is initialised by then; the
        // same call made directly in this initialiser would re-enter it.
        qAddPostRoutine([] { logQueue().runSync([] {}); });
        return made;
    }();
    return *queue;
}

LoggingService::LogLevel oauthStepLevel(OAuthDiagnostics::Level level)
{
    switch (level) {
    case OAuthDiagnostics::Level::error: return LoggingService::LogLevel::error;
    case OAuthDiagnostics::Level::warn: return LoggingService::LogLevel::warn;
    case OAuthDiagnostics::Level::info: break;
    }
    return LoggingService::LogLevel::info;
}

// Touched only by blocks running on the log queue.
struct QueueState {
    // Stays -1 until an open succeeds, so after a failed open the next line tries again.
    int fileDescriptor = -1;
    // Set after the first attempt, whether or not a descriptor was there to take the banner.
    bool bannerAttempted = false;
    // The private copy a parent process asked for (LoggingService::copyVariable); -1 without one.
    int copyDescriptor = -1;
    bool copyAttempted = false;
};
QueueState g_queueState;

// Declared ahead of g_deviceStore, although the store's functions read the key only when they are
// called.
const QString kDeviceIDKey = QStringLiteral("quorvel.release_debug.device_id");

// "quorvel.release_debug.device_id" of the standard user defaults.
LoggingService::DeviceIDStore standardDefaultsStore()
{
    return {
        [] { return UserDefaults::standard()->string(kDeviceIDKey); },
        [](const QString &value) {
            // An exception must not get out of here: resolveDeviceID would then not return the
            // identifier it has just made, and the banner needs one.
            try {
                UserDefaults::standard()->set(kDeviceIDKey, value);
            } catch (const std::exception &) {
                // Not stored: the next process makes its own identifier.
            }
        },
    };
}

std::mutex g_deviceStoreMutex;
// Building the default store touches no user defaults. They are read on the first deviceID() call,
// which leaves time to put another store in place with setDeviceIDStore.
LoggingService::DeviceIDStore g_deviceStore = standardDefaultsStore();

// The directory must exist before open, because O_CREAT creates only the file. The size cap runs
// first, while this process does not yet hold its own descriptor; it is not applied again as long
// as that descriptor stays open.
void openLogFile()
{
    const QString path = LoggingService::logFilePath();
    QDir().mkpath(QFileInfo(path).path());
    LoggingService::capLogFileSize(path);
    // Appending (O_APPEND) keeps every write at the end even if another process appends too.
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd >= 0)
        g_queueState.fileDescriptor = fd;
}

// The copy is opened once, never through a link, and readable by its owner alone; without one
// (none asked for, or it cannot be opened) the log is written as ever.
void openCopyFile()
{
    // Set before the variable is read, so a missing variable or a failed open is not tried again
    // for every line.
    g_queueState.copyAttempted = true;
    const QByteArray path = qgetenv(LoggingService::copyVariable);
    if (path.isEmpty())
        return;
    g_queueState.copyDescriptor = ::open(path.constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
}

// Text for the log goes to the file and, byte for byte the same, to the copy.
void writeToLog(const QByteArray &bytes)
{
    if (g_queueState.fileDescriptor >= 0)
        PosixIO::writeAll(g_queueState.fileDescriptor, bytes);
    if (g_queueState.copyDescriptor >= 0)
        PosixIO::writeAll(g_queueState.copyDescriptor, bytes);
}

// Runs only as a job on the log queue, which is what lets it use g_queueState without a lock.
// Tagged mode returns early, so it opens no file and writes neither banner nor copy.
void appendLineOnQueue(const QString &line)
{
    if (usesTaggedLogLines()) {
        // Standard error may be a pipe whose reader is gone: the line is lost, never the process.
        const QByteArray bytes = (line + QLatin1Char('\n')).toUtf8();
        // A write may take only part of the bytes, so the loop goes on from where it stopped. An
        // error or a count of 0 drops the rest of the line.
        for (qsizetype written = 0; written < bytes.size();) {
            const ssize_t n = writeWithoutSigpipe(STDERR_FILENO, bytes.constData() + written, std::size_t(bytes.size() - written));
            if (n <= 0)
                break;
            written += n;
        }
        return;
    }
    // Both descriptors are opened before the banner is written, so that the copy starts with the
    // banner too.
    if (!g_queueState.copyAttempted)
        openCopyFile();
    if (g_queueState.fileDescriptor < 0)
        openLogFile();
    if (!g_queueState.bannerAttempted) {
        writeToLog(LoggingService::sessionBanner().toUtf8());
        g_queueState.bannerAttempted = true;
    }
    writeToLog((line + QLatin1Char('\n')).toUtf8());
}

QString newUpperUUID()
{
    return uuidText(QUuid::createUuid());
}

} // namespace

// LoggedMessages::messages accepts only the capitals A to Z as a label, so a new word has to keep
// to them.
QString LoggingService::levelWord(LogLevel level)
{
    switch (level) {
    case LogLevel::error: return QStringLiteral("ERROR");
    case LogLevel::warn: return QStringLiteral("WARN");
    case LogLevel::info: return QStringLiteral("INFO");
    case LogLevel::debug: return QStringLiteral("DEBUG");
    }
    return {};
}

QString LoggingService::timestampNow()
{
    return iso8601MillisecondsText(QDateTime::currentDateTimeUtc());
}

QString LoggingService::escapeContextValue(const QString &value)
{
    QString escaped = value;
    // Backslashes come first. Were quotes done before them, the backslash added to each quote
    // would itself be doubled and the quote would end the value early. Line breaks come last for
    // the same reason: their escapes keep a single backslash, which sets them apart from a
    // backslash and "n" that were already in the value.
    escaped.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    escaped.replace(QLatin1Char('"'), QStringLiteral("\\\""));
    return escapeLineBreaks(escaped);
}

QString LoggingService::escapeLineBreaks(const QString &text)
{
    // Messages carry file names, tool output and agent text: a line break in them would start a
    // line of its own that reads like one we wrote. Each break becomes visible text instead.
    const auto isBreak = [](QChar c) {
        const char16_t u = c.unicode();
        return u == u'\n' || u == u'\r' || u == 0x0B || u == 0x0C || u == 0x85 || u == 0x2028 || u == 0x2029;
    };
    // Most text has no break and returns here without being rebuilt. Text that was escaped before
    // also passes unchanged, so running a line through twice does no harm.
    if (std::none_of(text.cbegin(), text.cend(), isBreak))
        return text;
    QString escaped;
    escaped.reserve(text.size() + 8);
    for (const QChar c : text) {
        switch (c.unicode()) {
        case u'\n': escaped += QStringLiteral("\\n"); break;
        case u'\r': escaped += QStringLiteral("\\r"); break;
        case 0x0B: case 0x0C: case 0x85: case 0x2028: case 0x2029:
            // Padded to four hexadecimal digits: 0x0B ends in 000b and 0x85 in 0085.
            escaped += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
            break;
        default: escaped += c;
        }
    }
    return escaped;
}

// Gives [time] [label] [category] message, then key="value" for each context entry. Only the
// message and the values are escaped. Time, label, category and keys go in as they are, so they
// must hold no line break, and a "]" in the category would stop LoggedMessages::messages from
// matching the line.
QString LoggingService::formatLine(const QString &time, const QString &label, const QString &category,
                                   const QString &message, const std::optional<Context> &context)
{
    QString line = QLatin1Char('[') + time + QStringLiteral("] [") + label + QStringLiteral("] [") + category
        + QStringLiteral("] ") + escapeLineBreaks(message);
    if (context) {
        for (auto it = context->cbegin(); it != context->cend(); ++it)
            line += QLatin1Char(' ') + it.key() + QStringLiteral("=\"") + escapeContextValue(it.value()) + QLatin1Char('"');
    }
    return line;
}

void LoggingService::write(LogLevel level, const QString &category, const QString &message, bool isEvent,
                           const std::optional<Context> &context)
{
    const QString label = isEvent ? QStringLiteral("EVENT") : levelWord(level);
    // The time is taken on the calling thread, so it tells when write() was called and not when
    // the queue got to the line. Lines from several threads can therefore stand slightly out of
    // time order.
    const QString line = formatLine(timestampNow(), label, category, message, context);
    // Debug lines end here in every build, events at debug level included.
    if (level == LogLevel::debug)
        return;
    appendLine(line);
}

// Returns without waiting for the write; the job holds its own copy of the line. Nothing is
// escaped here, so a caller that brings a ready line must deal with its line breaks first, as
// LoggedMessages::writeToLog does.
void LoggingService::appendLine(const QString &line)
{
    logQueue().post([line] { appendLineOnQueue(line); });
}

void LoggingService::error(const QString &category, const QString &message)
{
    write(LogLevel::error, category, message);
}

void LoggingService::warn(const QString &category, const QString &message)
{
    write(LogLevel::warn, category, message);
}

void LoggingService::event(const QString &category, const QString &message, const std::optional<QString> &userID,
                           const std::optional<QString> &projectID, const std::optional<QString> &projectName,
                           Context context)
{
    // The three named identifiers replace entries of the same key in the caller's context. Only
    // absence is tested, so an empty identifier is still written, as user_id="".
    if (userID)
        context.insert(QStringLiteral("user_id"), *userID);
    if (projectID)
        context.insert(QStringLiteral("project_id"), *projectID);
    if (projectName)
        context.insert(QStringLiteral("project_name"), *projectName);
    write(LogLevel::info, category, message, true, context.isEmpty() ? std::nullopt : std::optional<Context>(context));
}

// "/src/Main.cpp" gives "Main", and "Main.cpp.cpp" does too. A name whose only point leads it,
// like ".env", stays whole, and a path without any component gives "App".
QString LoggingService::categoryForFile(const QString &filePath)
{
    const QStringList pieces = filePath.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (pieces.isEmpty())
        return QStringLiteral("App");
    QString name = pieces.last();
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot > 0)
        name.remove(name.mid(dot)); // every occurrence of the extension text
    return name;
}

void LoggingService::log(const QStringList &values, const QString &separator, const QString &filePath)
{
    const QString joined = values.join(separator);
    // The joined text is tested, not the list: two empty values joined by a blank still write a
    // line.
    if (joined.isEmpty())
        return;
    write(LogLevel::info, categoryForFile(filePath), joined);
}

void LoggingService::log(const QStringList &values, const QString &separator, const std::source_location &location)
{
    log(values, separator, QString::fromUtf8(location.file_name()));
}

void LoggingService::log(const QString &message, const std::source_location &location)
{
    log(QStringList{message}, QStringLiteral(" "), QString::fromUtf8(location.file_name()));
}

// Made on first use and fixed until the process ends; resetForTesting does not renew it.
const QString &LoggingService::sessionID()
{
    static const QString id = newUpperUUID();
    return id;
}

// Has an effect only before the first deviceID() call, because the identifier is kept from then
// on. The first banner makes that call as well.
void LoggingService::setDeviceIDStore(DeviceIDStore store)
{
    std::lock_guard lock(g_deviceStoreMutex);
    g_deviceStore = std::move(store);
}

// A stored value that is blank counts as missing and is replaced. Either function of the store may
// be empty: without read a new identifier is made, without write it is returned but not stored.
QString LoggingService::resolveDeviceID(const DeviceIDStore &store)
{
    if (store.read) {
        if (const std::optional<QString> stored = store.read(); stored && !Text::isBlank(*stored))
            return *stored;
    }
    const QString fresh = newUpperUUID();
    if (store.write)
        store.write(fresh);
    return fresh;
}

const QString &LoggingService::deviceID()
{
    static const QString id = [] {
        // The lock is held while the store's functions run, so they must not call
        // setDeviceIDStore, which takes the same non-recursive mutex.
        std::lock_guard lock(g_deviceStoreMutex);
        return resolveDeviceID(g_deviceStore);
    }();
    return id;
}

const QString &LoggingService::appVersion()
{
    // The marketing version and the build number, as the build was configured with them.
    static const QString version = [] {
        // Each part is replaced on its own, so a missing build number gives text like "2.1
        // (unknown)".
        const auto orUnknown = [](const QString &text) { return text.isEmpty() ? QStringLiteral("unknown") : text; };
        return orUnknown(BuildVersion::shortVersion()) + QStringLiteral(" (") + orUnknown(BuildVersion::bundleVersion())
            + QLatin1Char(')');
    }();
    return version;
}

// Read once from the application object, so organisation domain and application name must be set
// before the first call. Values set later do not show.
const QString &LoggingService::bundleIdentifier()
{
    static const QString identifier = [] {
        const QString domain = QCoreApplication::organizationDomain();
        if (domain.isEmpty())
            return QStringLiteral("Quorvel");
        return domain + QLatin1Char('.') + QCoreApplication::applicationName();
    }();
    return identifier;
}

// Decided by whether NDEBUG is defined when this file is compiled.
bool LoggingService::isReleaseBuild()
{
#ifdef NDEBUG
    return true;
#else
    return false;
#endif
}

QString LoggingService::logFilePath()
{
    return PlatformPaths::quorvelSupportDirectory() + QStringLiteral("/logs/quorvel.log");
}

// Keeps the last capKeepBytes of a file that has grown past capThresholdBytes, by moving them to
// the front of the same file. The cut is made by bytes, so the first line kept may be a fragment.
void LoggingService::capLogFileSize(const QString &path)
{
    QFile file(path);
    if (!file.exists() || file.size() <= capThresholdBytes)
        return;
    if (!file.open(QIODevice::ReadWrite))
        return;
    if (!file.seek(file.size() - capKeepBytes))
        return;
    const QByteArray tail = file.read(capKeepBytes);
    // A short read leaves the file untouched.
    if (tail.size() != capKeepBytes)
        return;
    // The file is shortened only after the whole tail is written at the front; cutting it earlier
    // could lose lines that are not yet stored.
    if (file.seek(0) && file.write(tail) == tail.size())
        file.resize(tail.size());
}

QString LoggingService::hostPlatformName()
{
#if defined(Q_OS_MACOS)
    return QStringLiteral("macOS");
#elif defined(Q_OS_LINUX)
    return QStringLiteral("Linux");
#else
    return QSysInfo::kernelType();
#endif
}

// None of these lines begins with a bracketed time, so LoggedMessages::messages passes over them.
// Building the banner also settles the device and session identifiers, if nothing asked for them
// earlier.
QString LoggingService::sessionBanner()
{
    const QString rule(66, QChar(0x2550));
    return QStringLiteral("\n") + rule + QLatin1Char('\n')
        + QStringLiteral("SESSION START  ") + timestampNow() + QLatin1Char('\n')
        + QStringLiteral("App: ") + bundleIdentifier() + QLatin1Char(' ') + appVersion() + QLatin1Char('\n')
        + QStringLiteral("Platform: ") + hostPlatformName() + QLatin1Char(' ') + QSysInfo::prettyProductName()
        + QStringLiteral("  PID: ") + QString::number(QCoreApplication::applicationPid())
        + QStringLiteral("  Arch: ") + QSysInfo::currentCpuArchitecture() + QLatin1Char('\n')
        + QStringLiteral("Device: ") + deviceID() + QStringLiteral("  Session: ") + sessionID() + QLatin1Char('\n')
        + QStringLiteral("Build: ") + (isReleaseBuild() ? QStringLiteral("Release") : QStringLiteral("Debug"))
        + QLatin1Char('\n') + rule + QLatin1Char('\n');
}

// Connects two sources to this log: the platform layer's LogSink and the OAuth steps. Debug
// messages from the sink are passed on like the others and dropped in write().
void LoggingService::installAsLogSink()
{
    LogSink::install([](LogSink::Level level, const QString &category, const QString &message) {
        switch (level) {
        case LogSink::Level::debug: write(LogLevel::debug, category, message); break;
        case LogSink::Level::info: write(LogLevel::info, category, message); break;
        case LogSink::Level::warning: write(LogLevel::warn, category, message); break;
        case LogSink::Level::error: write(LogLevel::error, category, message); break;
        }
    });
    OAuthDiagnostics::installStepDelivery(
        [](OAuthDiagnostics::Level level, const QString &step, const QMap<QString, QString> &details) {
            authDiagnostic(oauthStepLevel(level), step, details, std::nullopt, QStringLiteral("AuthOAuth"));
        });
}

// The queue is serial, so by the time this empty job has run, the lines posted before the call
// have been handled. Lines posted by other threads meanwhile may still be waiting.
void LoggingService::drain()
{
    logQueue().runSync([] {});
}

void LoggingService::resetForTesting()
{
    // Closing on the queue lets the lines already posted finish with valid descriptors. The fresh
    // state makes the next line open the files and write a banner again.
    logQueue().runSync([] {
        if (g_queueState.fileDescriptor >= 0)
            ::close(g_queueState.fileDescriptor);
        if (g_queueState.copyDescriptor >= 0)
            ::close(g_queueState.copyDescriptor);
        g_queueState = QueueState{};
    });
}

} // namespace quorvel
