/*
 * Ties the open project to a local HTTP server and to the config file that names it. Each project
 * change hands the workspace to the server, and the first one with a workspace starts it in a
 * background task, since binding a port blocks. The port and file work sits in Instance, which the
 * blocking job and the owner both hold, so either may end first.
 */
#include "Quorvel/editor/services/local-api/EditorLocalAPI.h"

#include "Quorvel/editor/services/chat-store/ChatProjectHost.h"
#include "Quorvel/editor/services/local-api/EditorDraftRoutes.h"
#include "platform/foundation/BlockingExecutor.h"
#include "platform/foundation/CancelledError.h"
#include "platform/foundation/PlatformPaths.h"
#include "shared/process/LoggingService.h"

#include <QDir>

#include <mutex>

namespace quorvel {

// What the blocking start and the teardown share: whichever comes second undoes the first, so
// a file written by a start that outlived its owner is removed again.
struct EditorLocalAPI::Instance {
    Instance(std::shared_ptr<EditorLocalAPIServer> server, LocalAPIConfigFile file)
        : server(std::move(server)), file(std::move(file))
    {
    }

    // Binds the port and claims the file; throws when no port is free.
    void start()
    {
        // Runs before the lock is taken, so the lock is not held during the port search. If
        // close() ran meanwhile, closed is already set, and the server just started is stopped
        // again without claiming the file.
        server->serverCore().start();
        std::lock_guard guard(lock);
        if (closed)
            return server->serverCore().stop();
        // Set before the claim so that close() can release exactly this port and secret. A claim
        // that throws leaves ownsFile false, and the server goes on serving without the file.
        record = LocalAPIConfigFile::Record{server->serverCore().port(), server->secret()};
        try {
            ownsFile = file.claim(*record);
        } catch (const std::exception &error) {
            LoggingService::write(LoggingService::LogLevel::warn, QStringLiteral("EditorLocalAPI"),
                                  QStringLiteral("[EditorLocalAPI] local_api.json could not be written: ") + QString::fromUtf8(error.what()));
        }
    }

    void close()
    {
        std::lock_guard guard(lock);
        closed = true;
        // A start that took the lock first has finished its claim by now; one that takes it later
        // sees closed and claims nothing.
        if (ownsFile && record)
            file.release(*record);
        ownsFile = false;
        server->serverCore().stop();
    }

    const std::shared_ptr<EditorLocalAPIServer> server;
    const LocalAPIConfigFile file;
    mutable std::mutex lock;
    std::optional<LocalAPIConfigFile::Record> record;
    bool ownsFile = false;
    bool closed = false;
};

namespace {

QString supportFolderOf(const EditorLocalAPI::Options &options)
{
    return options.supportFolder.isEmpty() ? PlatformPaths::quorvelSupportDirectory() : options.supportFolder;
}

QString exportExecutableOf(const EditorLocalAPI::Options &options)
{
    return options.exportExecutable.isEmpty()
               ? QDir(PlatformPaths::bundleResourcesDirectory()).filePath(QStringLiteral("export_to_video_impl"))
               : options.exportExecutable;
}

} // namespace

EditorLocalAPI::EditorLocalAPI(const std::shared_ptr<ChatProjectHost> &project, std::weak_ptr<YAMLApplicationHost> yaml,
                               Options options, QObject *parent)
    : QObject(parent), m_project(project), m_options(std::move(options))
{
    // Made before the server, which gets a QPointer to it. As a child it is deleted by QObject's
    // destructor, after this class's own members.
    m_routes = new EditorDraftRoutes(m_project, std::move(yaml), exportExecutableOf(m_options), this);
    EditorLocalAPIServer::Configuration configuration = m_options.server;
    configuration.secret = EditorLocalAPIServer::makeSecret();
    m_instance = std::make_shared<Instance>(EditorLocalAPIServer::create(std::move(configuration), m_routes),
                                            LocalAPIConfigFile(supportFolderOf(m_options)));
    if (project)
        project->observeCurrentProject(this, [this] { followProject(); });
    followProject();
}

EditorLocalAPI::~EditorLocalAPI()
{
    m_instance->close();
}

quint16 EditorLocalAPI::port() const
{
    return m_instance->server->serverCore().port();
}

QString EditorLocalAPI::secret() const
{
    return m_instance->server->secret();
}

bool EditorLocalAPI::ownsConfigFile() const
{
    std::lock_guard guard(m_instance->lock);
    return m_instance->ownsFile;
}

const LocalAPIConfigFile &EditorLocalAPI::configFile() const
{
    return m_instance->file;
}

void EditorLocalAPI::followProject()
{
    const std::shared_ptr<ChatProjectHost> project = m_project.lock();
    const std::optional<QString> workspace =
        project && project->currentProject() ? project->currentProjectWorkspaceURL() : std::nullopt;
    m_instance->server->setWorkspacePath(workspace);
    // A failed start leaves both flags false, so the next change with a workspace tries again. A
    // change while starting or serving only updates the path.
    if (workspace && !m_starting && !m_serving) {
        m_starting = true;
        m_tasks.start([this] { return startServing(); });
    }
}

QCoro::Task<> EditorLocalAPI::startServing()
{
    try {
        // The job holds its own reference to the instance and none to this object, which may be
        // gone before the bind returns.
        QCoro::Task<> starting =
            BlockingExecutor::shared().runBlocking([instance = m_instance] { instance->start(); }, m_tasks.token());
        co_await std::move(starting);
        // A start that finished as this object tore down resumes inside its teardown: touch nothing.
        if (m_tasks.token().isCancelled())
            co_return;
        m_serving = true;
        m_startFailure.reset();
    } catch (const CancelledError &) {
        // Cancellation is not a start failure, so no failure text is stored and no signal is sent.
        throw;
    } catch (const std::exception &error) {
        m_startFailure = QString::fromUtf8(error.what());
        LoggingService::write(LoggingService::LogLevel::warn, QStringLiteral("EditorLocalAPI"),
                              QStringLiteral("[EditorLocalAPI] The local API could not start: ") + *m_startFailure);
    }
    // Success and failure both get here, so a listener must ask isServing() which it was.
    m_starting = false;
    emit servingChanged();
}

} // namespace quorvel
