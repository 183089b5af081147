/*
 * Plays the part of a running Final Cut for other processes: it listens on a local socket, takes
 * one JSON command per line and answers each with one JSON line. serve reads the lines, handle
 * picks the command and turns library and file errors into answers, and the command methods change
 * the shared m_state. After a successful change publish writes that state to a file in the state
 * directory, where others can read it. select is the central step, since opening a library, and
 * closing the active one while others are open, also end there. start has to succeed before any
 * command can arrive, and the destructor removes the socket and the state file.
 */
#include "StandinApplication.h"

#include "platform/finalcut/FinalCutError.h"
#include "platform/finalcut/FinalCutLibrary.h"
#include "platform/foundation/FileSystemError.h"
#include "platform/foundation/Paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLocalSocket>

#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>

namespace quorvel {

namespace {

QJsonObject failure(const QString &text) { return {{"ok", false}, {"error", text}}; }
QJsonObject success() { return {{"ok", true}}; }

// The clips of the sequence's primary storyline; gaps are not clips.
std::vector<FinalCutTimelineClip> storylineClips(xmlNodePtr sequence)
{
    // Only elements directly under a spine are taken, so a clip nested inside another item is not
    // listed. A missing offset or duration is passed on as empty text.
    std::vector<FinalCutTimelineClip> clips;
    for (xmlNodePtr spine : Xml::childElements(sequence, "spine"))
        for (xmlNodePtr item : Xml::childElements(spine))
            if (Xml::name(item) != QLatin1String("gap"))
                clips.push_back({elementName(item), fcpxmlSeconds(Xml::attribute(item, "offset").value_or(QString())),
                                 fcpxmlSeconds(Xml::attribute(item, "duration").value_or(QString()))});
    return clips;
}

} // namespace

StandinApplication::StandinApplication(QString stateDirectory, QObject *parent)
    : QObject(parent), m_directory(std::move(stateDirectory))
{
    m_state.pid = ::getpid();
}

StandinApplication::~StandinApplication()
{
    // Descriptors are plain integers that nothing else closes, so each one still held has to be
    // closed here.
    for (auto &[path, descriptors] : m_heldFiles)
        for (int fd : descriptors)
            ::close(fd);
    m_server.close();
    // Both files go away with the application, so that a leftover state file does not suggest that
    // it still runs.
    QFile::remove(FinalCutHostState::controlSocketPath(m_directory));
    QFile::remove(FinalCutHostState::statePath(m_directory));
}

bool StandinApplication::start()
{
    const QString socketPath = FinalCutHostState::controlSocketPath(m_directory);
    try {
        // Checked before anything is created, so an unusable socket path ends the start with a
        // message and leaves nothing behind.
        Paths::checkSocketPath(socketPath);
        // Our own runtime folder in /tmp is made and checked before anything goes in it.
        if (QFileInfo(m_directory).absolutePath() == Paths::socketRuntimeDirectory())
            Paths::preparedSocketRuntimeDirectory();
    } catch (const FileSystemError &error) {
        std::fprintf(stderr, "finalcut-standin: %s\n", qPrintable(error.description()));
        return false;
    }
    if (!QDir().mkpath(m_directory)) {
        std::fprintf(stderr, "finalcut-standin: cannot create %s\n", qPrintable(m_directory));
        return false;
    }
    // Access for the owner alone is set before listening, so the socket and the state file are
    // created in a folder that already has these rights.
    QFile::setPermissions(m_directory, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // A run that crashed leaves its socket file behind, and listen would then fail because the
    // address is in use.
    QLocalServer::removeServer(socketPath);
    m_server.setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server.listen(socketPath)) {
        std::fprintf(stderr, "finalcut-standin: cannot listen on %s: %s\n", qPrintable(socketPath),
                     qPrintable(m_server.errorString()));
        return false;
    }
    // One signal may stand for several waiting connections, so the loop takes them until none is
    // left.
    connect(&m_server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket *socket = m_server.nextPendingConnection())
            serve(socket);
    });
    // Comes last: once the state file is there, the socket already accepts connections.
    publish();
    return true;
}

void StandinApplication::serve(QLocalSocket *socket)
{
    // The socket deletes itself once the client is gone; deleteLater puts this off until its
    // signal handlers have returned.
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
        // Commands are separated by newlines. Half a line stays in the buffer until the next
        // readyRead, and several lines that arrive together are answered in order.
        while (socket->canReadLine()) {
            // Reads at most 1,048,576 bytes at a time. Text that does not parse gives a document
            // that is no object, and the client gets a failure answer instead of silence.
            const QJsonDocument command = QJsonDocument::fromJson(socket->readLine(1 << 20));
            const QJsonObject answer = command.isObject() ? handle(command.object()) : failure(QStringLiteral("Not a command."));
            socket->write(QJsonDocument(answer).toJson(QJsonDocument::Compact) + '\n');
            socket->flush();
            // The answer has been written and flushed by now. The quit is queued rather than
            // called, so this handler finishes before the event loop ends.
            if (command.object().value("command") == QLatin1String("quit"))
                QMetaObject::invokeMethod(qApp, "quit", Qt::QueuedConnection);
        }
    });
}

QJsonObject StandinApplication::handle(const QJsonObject &command)
{
    const QString name = command.value("command").toString();
    // The command methods may throw from deep inside library access. Turning these two error types
    // into answers here keeps the connection usable and the application running.
    try {
        if (name == QLatin1String("open"))
            return openLibrary(command.value("library").toString());
        if (name == QLatin1String("close"))
            return closeLibrary(command.value("library").toString());
        if (name == QLatin1String("select"))
            return select(command);
        if (name == QLatin1String("setWindowFrame"))
            return setWindowFrame(command);
        if (name == QLatin1String("showExtension"))
            return showExtension(command);
        // Only acknowledges the command; serve starts the actual exit after the answer is sent.
        if (name == QLatin1String("quit"))
            return success();
    } catch (const FinalCutError &error) {
        return failure(error.description());
    } catch (const FileSystemError &error) {
        return failure(error.description());
    }
    return failure(QStringLiteral("Unknown command: %1").arg(name));
}

QJsonObject StandinApplication::openLibrary(const QString &givenPath)
{
    if (givenPath.isEmpty())
        return failure(QStringLiteral("No library was named."));
    const FinalCutLibrary library = FinalCutLibrary::open(givenPath);
    // The library's own form of the path is used as the key from here on, for the open list, the
    // held files and the active library.
    const QString path = library.path();
    // Opening a library again does not list it twice, but it still becomes the active one and its
    // files are opened afresh.
    if (!m_state.openLibraries.contains(path))
        m_state.openLibraries << path;
    holdFiles(path);
    // Opening a library makes it active with its first event and that event's first project.
    m_state.libraryPath = path;
    m_state.libraryName = library.name();
    // select falls back on the current event and project for names that a command leaves out.
    // Without this clearing, it would look for the previous library's event in the new one and
    // fail.
    m_state.eventName.clear();
    m_state.eventUID.clear();
    m_state.projectName.clear();
    m_state.projectUID.clear();
    m_state.sequenceDurationSeconds = 0;
    m_state.playheadSeconds = 0;
    m_state.selectedClips.clear();
    // Stays empty for a library without events; select then finds the cleared names and succeeds
    // with no event and no project.
    QJsonObject first;
    const auto events = library.events();
    if (!events.empty()) {
        first.insert("event", elementName(events.front()));
        const auto projects = library.projects(events.front());
        if (!projects.empty())
            first.insert("project", elementName(projects.front()));
    }
    // select fills in the uids, the duration and the clips, and publishes the state.
    const QJsonObject selected = select(first);
    if (!selected.value("ok").toBool())
        return selected;
    return {{"ok", true}, {"library", path}};
}

QJsonObject StandinApplication::closeLibrary(const QString &givenPath)
{
    // Made absolute and standardized first, so that a relative path can match the entry in the
    // open list.
    const QString path = Paths::standardized(QFileInfo(givenPath).absoluteFilePath());
    // removeAll returns how many entries it removed; 0 means the library was not open.
    if (!m_state.openLibraries.removeAll(path))
        return failure(QStringLiteral("The library is not open: %1").arg(path));
    for (int fd : m_heldFiles[path])
        ::close(fd);
    m_heldFiles.erase(path);
    // Closing a library in the background leaves the active one and its selection alone.
    if (m_state.libraryPath == path) {
        // Gives an empty string when no library is left open.
        const QString next = m_state.openLibraries.value(0);
        // Starts from a fresh state so that nothing of the closed library's event, project or
        // selection survives. A field that has to outlast a close must be copied here, as the
        // process id and the window frames are.
        FinalCutHostState closed{.pid = m_state.pid, .openLibraries = m_state.openLibraries};
        // Closing a library leaves the windows where they are.
        closed.mainWindowFrame = m_state.mainWindowFrame;
        closed.mainWindowMinimumWidth = m_state.mainWindowMinimumWidth;
        closed.extensionWindowFrame = m_state.extensionWindowFrame;
        closed.displayFrame = m_state.displayFrame;
        m_state = std::move(closed);
        // The next library is opened in full, and the answer is that of the opening: with A and B
        // open and A active, closing A answers with B's path.
        if (!next.isEmpty())
            return openLibrary(next);
    }
    publish();
    return success();
}

QJsonObject StandinApplication::select(const QJsonObject &command)
{
    // A command may leave the library out, and the active one is then meant.
    const QString libraryPath = command.contains("library")
        ? Paths::standardized(QFileInfo(command.value("library").toString()).absoluteFilePath())
        : m_state.libraryPath;
    if (libraryPath.isEmpty() || !m_state.openLibraries.contains(libraryPath))
        return failure(QStringLiteral("The library is not open: %1").arg(libraryPath));
    const FinalCutLibrary library = FinalCutLibrary::open(libraryPath);
    // All changes go into this copy, and m_state is replaced at the very end. A command that fails
    // halfway, say on an unknown clip, therefore changes nothing.
    FinalCutHostState next = m_state;
    next.libraryPath = libraryPath;
    next.libraryName = library.name();

    // A missing key keeps the current event, while an empty string selects none.
    const QString eventName = command.contains("event") ? command.value("event").toString() : next.eventName;
    xmlNodePtr event = eventName.isEmpty() ? nullptr : library.findEvent(eventName);
    if (!eventName.isEmpty() && !event)
        return failure(QStringLiteral("No event named \"%1\".").arg(eventName));
    next.eventName = eventName;
    next.eventUID = event ? Xml::attribute(event, "uid").value_or(QString()) : QString();

    // Follows the same rule as the event. A command that moves to another event should therefore
    // name a project too, or an empty one: the current project's name is otherwise looked up in
    // the new event, and the command fails if it is not there.
    const QString projectName = command.contains("project") ? command.value("project").toString() : next.projectName;
    xmlNodePtr project = nullptr;
    // There is no early exit, so among projects with the same name the last one is taken.
    for (xmlNodePtr candidate : event ? library.projects(event) : std::vector<xmlNodePtr>{})
        if (elementName(candidate) == projectName)
            project = candidate;
    if (!projectName.isEmpty() && !project)
        return failure(QStringLiteral("No project named \"%1\" in the event.").arg(projectName));
    next.projectName = projectName;
    next.projectUID = project ? Xml::attribute(project, "uid").value_or(QString()) : QString();
    // Reset first, so that selecting no project leaves neither a duration nor clips from the one
    // before.
    next.sequenceDurationSeconds = 0;
    next.timelineClips.clear();
    if (project)
        for (xmlNodePtr sequence : Xml::childElements(project, "sequence")) {
            next.sequenceDurationSeconds = fcpxmlSeconds(Xml::attribute(sequence, "duration").value_or(QString()));
            next.timelineClips = storylineClips(sequence);
        }

    if (command.contains("playhead"))
        next.playheadSeconds = command.value("playhead").toDouble();
    // Keeps the playhead inside the sequence: 90 s in a sequence of 60 s becomes 60 s. Without a
    // project the duration is 0, and so is the playhead.
    next.playheadSeconds = std::clamp(next.playheadSeconds, 0.0, next.sequenceDurationSeconds);

    // The named clips replace the selection, and an empty list clears it. Each name has to exist
    // in the event; with no event selected, any name fails.
    if (command.contains("clips")) {
        next.selectedClips.clear();
        for (const QJsonValue &clip : command.value("clips").toArray()) {
            bool found = false;
            for (xmlNodePtr candidate : event ? library.clips(event) : std::vector<xmlNodePtr>{})
                found = found || elementName(candidate) == clip.toString();
            if (!found)
                return failure(QStringLiteral("No clip named \"%1\" in the event.").arg(clip.toString()));
            next.selectedClips << clip.toString();
        }
    } else if (next.eventName != m_state.eventName) {
        // Selected clips are kept by name and belong to the previous event, so they are dropped
        // when the event's name changes.
        next.selectedClips.clear();
    }
    m_state = next;
    publish();
    return success();
}

QJsonObject StandinApplication::setWindowFrame(const QJsonObject &command)
{
    const QString window = command.value("window").toString();
    // Points into m_state, so the new frame text assigned at the end goes straight to the right
    // window's field.
    QString *frame = window == QLatin1String("main")        ? &m_state.mainWindowFrame
                     : window == QLatin1String("extension") ? &m_state.extensionWindowFrame
                                                            : nullptr;
    // An unknown window name and a window whose stored frame does not parse get the same answer.
    const auto current = frame ? parseWindowFrame(*frame) : std::nullopt;
    if (!current)
        return failure(QStringLiteral("No such window: %1").arg(window));
    auto [x, y, width, height] = *current;
    const QString attribute = command.value("attribute").toString();
    // NaN as the default makes a missing or non-numeric value fail the test below; the usual
    // default of 0 would pass as a real coordinate.
    const double first = command.value("first").toDouble(qQNaN());
    const double second = command.value("second").toDouble(qQNaN());
    if (!std::isfinite(first) || !std::isfinite(second))
        return failure(QStringLiteral("The value is not a pair of numbers."));
    if (attribute == QLatin1String("AXPosition")) {
        x = first;
        y = second;
    } else if (attribute == QLatin1String("AXSize")) {
        // A window takes the size it is given, within its own limits.
        width = std::max(first, window == QLatin1String("main") ? m_state.mainWindowMinimumWidth : 1.0);
        height = std::max(second, 1.0);
    } else {
        return failure(QStringLiteral("The attribute cannot be set: %1").arg(attribute));
    }
    *frame = windowFrameText(x, y, width, height);
    publish();
    return success();
}

QJsonObject StandinApplication::showExtension(const QJsonObject &command)
{
    // An empty or missing frame is stored as it is and leaves the extension window without a
    // frame; any other text has to parse first.
    const QString frame = command.value("frame").toString();
    if (!frame.isEmpty() && !parseWindowFrame(frame))
        return failure(QStringLiteral("A frame is \"x y width height\"."));
    m_state.extensionWindowFrame = frame;
    publish();
    return success();
}

void StandinApplication::holdFiles(const QString &libraryPath)
{
    // Descriptors from an earlier opening of the same library are closed first, since replacing
    // the list below would lose them while they stay open.
    for (int fd : m_heldFiles[libraryPath])
        ::close(fd);
    std::vector<int> descriptors;
    const auto hold = [&](const QString &file) {
        // O_CLOEXEC keeps child processes from inheriting the descriptor. A file that cannot be
        // opened is left out without an error.
        const int fd = ::open(QFile::encodeName(file).constData(), O_RDONLY | O_CLOEXEC);
        if (fd >= 0)
            descriptors.push_back(fd);
    };
    hold(FinalCutLibrary::libraryDatabasePath(libraryPath));
    // Searches folders at any depth below the library for event files with exactly this name.
    QDirIterator it(libraryPath, {QStringLiteral("CurrentVersion.fcpevent")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        hold(it.next());
    m_heldFiles[libraryPath] = std::move(descriptors);
}

void StandinApplication::publish()
{
    // The main window's description is derived from the rest of the state, so it is computed anew
    // before each write; a command method that changes m_state must end here for others to see it.
    m_state.mainWindow = finalCutMainWindow(m_state);
    m_state.write(FinalCutHostState::statePath(m_directory));
}

} // namespace quorvel
