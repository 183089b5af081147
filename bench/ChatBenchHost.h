#pragma once

// The chat store of the chat benchmarks, over an open project held in memory: what the chat view
// and the editor's chat column read, without a project on disk or a backend.

#include "Quorvel/editor/services/chat-store/ChatProjectHost.h"
#include "Quorvel/editor/services/chat-store/ChatStore.h"

namespace quorvel::bench {

// The open project as the chat store sees it: one project in memory, nothing saved.
class InMemoryProjectHost : public ChatProjectHost {
public:
    std::optional<Project> project = Project::newEmpty(QStringLiteral("Bench"));

    std::optional<Project> currentProject() const override { return project; }
    std::optional<QString> currentProjectWorkspaceURL() const override { return std::nullopt; }
    QCoro::Task<> mutateProjectMetadata(std::function<void(Project &)> change) override
    {
        change(*project);
        co_return;
    }
    void mutateProjectInMemory(const std::function<void(Project &)> &change) override { change(*project); }
    QCoro::Task<> mutateCurrentProjectAndSave(std::function<void(Project &)> change) override
    {
        change(*project);
        co_return;
    }
    QCoro::Task<> clearChat() override { co_return; }
    QList<QUuid> segmentsUsingAsset(const QUuid &) const override { return {}; }
    QCoro::Task<> removeAsset(AssetModel, bool) override { co_return; }
    BackendAPIService *backendAPIService() const override { return nullptr; }
    void observeCurrentProject(QObject *, std::function<void()>) override {}
    const QObject *notificationSender() const override { return &m_sender; }
    void startBackgroundUploads() override {}
    QCoro::Task<> writeAssetManifestSnapshot() override { co_return; }
    QCoro::Task<YAMLApplication> applyAIGeneratedYAML(QString) override { co_return YAMLApplication{}; }

private:
    QObject m_sender;
};

inline InMemoryProjectHost &projectHost()
{
    static InMemoryProjectHost *const host = new InMemoryProjectHost;
    return *host;
}

inline ChatStore &chatStore()
{
    static ChatStore *const store = [] {
        ChatStore::Configuration configuration;
        configuration.shouldPerformStartupWork = false;
        configuration.playSound = [](const QString &) {};
        auto *made = new ChatStore(std::move(configuration));
        made->configure(&projectHost());
        return made;
    }();
    return *store;
}

} // namespace quorvel::bench
