#pragma once

#include "Quorvel/editor/services/local-api/EditorLocalAPIServer.h"
#include "Quorvel/editor/services/local-api/LocalAPIConfigFile.h"
#include "platform/foundation/TaskScope.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <concepts>
#include <memory>
#include <optional>

namespace quorvel {

class ChatProjectHost;
class EditorDraftRoutes;
class YAMLApplicationHost;

// The editor application's local HTTP API for the agents in its workspaces. Made beside the
// project view model (through its ChatProjectHost and YAMLApplicationHost faces); the first time a project is open it starts the loopback server (the first
// free port from the editor's own base, a fresh secret per run) and keeps "local_api.json" in
// the support folder naming it, unless another running editor owns that file. The file goes
// when this object does, only while it still names this run's server.
class EditorLocalAPI : public QObject {
    Q_OBJECT

public:
    struct Options {
        // The support folder of "local_api.json"; the application's own when empty.
        QString supportFolder;
        // export_to_video_impl; the one in the application's resources when empty.
        QString exportExecutable;
        // The server's settings; its secret is made here.
        EditorLocalAPIServer::Configuration server;
    };

    // `project` and `yaml` are the open project's host, the project view model, seen twice.
    EditorLocalAPI(const std::shared_ptr<ChatProjectHost> &project, std::weak_ptr<YAMLApplicationHost> yaml, Options options,
                   QObject *parent = nullptr);
    template <class ProjectHost>
        requires std::derived_from<ProjectHost, ChatProjectHost> && std::derived_from<ProjectHost, YAMLApplicationHost>
    EditorLocalAPI(const std::shared_ptr<ProjectHost> &host, Options options, QObject *parent = nullptr)
        : EditorLocalAPI(std::shared_ptr<ChatProjectHost>(host), std::weak_ptr<YAMLApplicationHost>(host), std::move(options), parent)
    {
    }
    // Stops the server and removes the file when it is still this run's.
    ~EditorLocalAPI() override;

    // Whether the server is listening; port() and secret() are this run's then.
    bool isServing() const { return m_serving; }
    quint16 port() const;
    QString secret() const;
    // Whether "local_api.json" names this run (false while another editor owns it).
    bool ownsConfigFile() const;
    const LocalAPIConfigFile &configFile() const;
    // Why the server could not start, in one line; none while it serves or starts.
    std::optional<QString> startFailure() const { return m_startFailure; }

signals:
    void servingChanged();

private:
    struct Instance;

    void followProject();
    QCoro::Task<> startServing();

    const std::weak_ptr<ChatProjectHost> m_project;
    const Options m_options;
    QPointer<EditorDraftRoutes> m_routes;
    std::shared_ptr<Instance> m_instance;
    bool m_starting = false;
    bool m_serving = false;
    std::optional<QString> m_startFailure;
    TaskScope m_tasks{QStringLiteral("EditorLocalAPI")}; // last: its children read the members above
};

} // namespace quorvel
