#pragma once

#include "platform/foundation/CancellationToken.h"
#include "platform/foundation/TaskScope.h"
#include "shared/workspace/Draft.h"

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <nlohmann/json.hpp>

#include <functional>
#include <memory>
#include <optional>

namespace quorvel {

class ChatProjectHost;
class YAMLApplicationHost;

// The routes of the editor's local API that work on the open project, on the main thread where
// the project's host (the project view model) lives: the asset manifest's refresh and the draft routes of the
// workspace tools (the current YAML, an agent's rewrite as one "Agent Edit" step, validation
// and a preview render). A draft session's base is the YAML it last read or wrote, kept per
// "x-quorvel-session" value, so that a rewrite merges with the user's edits made meanwhile.
class EditorDraftRoutes : public QObject {
    Q_OBJECT

public:
    struct Answer {
        int status = 200;
        nlohmann::json body;
    };
    using Reply = std::function<void(const Answer &)>;

    // Draft sessions remembered at once; the oldest is forgotten beyond this.
    static constexpr int maxSessions = 64;
    // A render's output_path, and each name in it.
    static constexpr qsizetype maxOutputPathLength = 1024;
    static constexpr qsizetype maxOutputNameBytes = 255;

    // The open project's two faces (the project view model is both); `exportExecutable` is the
    // export_to_video_impl program the previews run.
    EditorDraftRoutes(std::weak_ptr<ChatProjectHost> project, std::weak_ptr<YAMLApplicationHost> yaml, QString exportExecutable,
                      QObject *parent = nullptr);
    ~EditorDraftRoutes() override;

    // Whether the path is one of these routes (all POST).
    static bool handles(const QString &path);
    // Answers the route through `reply`, exactly once, from the main thread. `callerGone` is
    // cancelled once the caller hung up: a render no one waits for ends with it.
    void serve(const QString &path, nlohmann::json body, QString session, Reply reply, CancellationToken callerGone = {});

    QCoro::Task<Answer> refreshManifest();
    QCoro::Task<Answer> getDraft(QString session);
    QCoro::Task<Answer> editDraft(nlohmann::json body, QString session);
    Answer validateDraft(const nlohmann::json &body) const;
    QCoro::Task<Answer> renderDraft(nlohmann::json body, CancellationToken callerGone = {});

private:
    void rememberBase(const QString &session, const Draft &draft);

    const std::weak_ptr<ChatProjectHost> m_project;
    const std::weak_ptr<YAMLApplicationHost> m_yaml;
    const QString m_exportExecutable;
    QHash<QString, Draft> m_sessionBases;
    QStringList m_sessionOrder;
    TaskScope m_tasks{QStringLiteral("EditorDraftRoutes")}; // last: its children read the members above
};

} // namespace quorvel
