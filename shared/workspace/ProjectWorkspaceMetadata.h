#pragma once

#include "platform/foundation/CodecDeclaration.h"
#include "shared/workspace/Project.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QUuid>

#include <optional>

namespace quorvel {

// The record of ".project_metadata.json" at the top of a project's workspace: the identity and
// dates of the project and its draft, its chat threads without their messages, their order, the
// owner and the starred assets. With ".current_spec.yaml" it is the workspace truth a project is
// rebuilt from. Dates are written in whole seconds; a fraction in the file fails the read.
struct ProjectWorkspaceMetadata {
    // A chat thread without its messages.
    struct PersistedChatThread {
        QUuid id;
        QString title;
        QDateTime createdAt;
        QDateTime updatedAt;
        std::optional<QString> openCodeSessionId;
        std::optional<QString> openCodeParentSessionId;

        static PersistedChatThread of(const ChatThreadModel &thread);
        ChatThreadModel chatThread() const;

        bool operator==(const PersistedChatThread &) const = default;
        template <class C> void code(C &c)
        {
            c.required("id", id);
            c.required("title", title);
            c.required("createdAt", createdAt);
            c.required("updatedAt", updatedAt);
            c.optional("openCodeSessionId", openCodeSessionId);
            c.optional("openCodeParentSessionId", openCodeParentSessionId);
        }
    };

    // Records made from a project hold this version; every version is read by the same rules.
    static constexpr qint64 currentSchemaVersion = 4;

    qint64 schemaVersion = currentSchemaVersion;
    QUuid projectID;
    QString projectSlug; // always the output of Project::slugify()
    QDateTime projectCreatedAt;
    QDateTime projectModifiedAt;
    QUuid draftID;
    QString draftName;
    QDateTime draftCreatedAt;
    QDateTime draftModifiedAt;
    std::optional<PersistedChatThread> activeChatThread;
    QHash<QUuid, PersistedChatThread> inactiveChatThreads;
    QList<QUuid> chatThreadOrder;
    std::optional<QString> ownerID;
    QSet<QUuid> starredAssetKeys;

    static QString fileName() { return QStringLiteral(".project_metadata.json"); }
    // The largest metadata file read; every reader of it holds to the same size.
    static constexpr qint64 maxFileBytes = 16 * 1024 * 1024;

    // The record of a project: version 4, always with an active thread.
    static ProjectWorkspaceMetadata of(const Project &project);

    // What the caller supplies when it rebuilds a project from the record.
    struct ProjectParts {
        // Width, height, frame rate, duration, timeline, YAML order and thumbnail; the draft's
        // identity, name and dates come from the record. Defaults to an empty 1080×1920, 30 fps draft.
        std::optional<Draft> draftContent;
        std::optional<QString> ownerID;
        // Taken through the slug rule when given; otherwise the slug of the draft name.
        std::optional<QString> projectSlug;
    };
    // The project the record stands for: no messages, no internal or deleted assets; a record
    // without an active thread gets a new "New chat" thread.
    Project project(const ProjectParts &parts = {}) const;

    // The file's bytes: pretty-printed, keys sorted, whole-second ISO 8601 dates.
    QByteArray encoded() const;
    // Throws DecodingError.
    static ProjectWorkspaceMetadata decode(const QByteArray &bytes);

    // Writes "<workspace>/.project_metadata.json" atomically: a reader, in this process or
    // another, sees the old record or the new one. Throws FileSystemError.
    void write(const QString &workspaceDirectory) const;
    // Reads the file of a workspace through the bounded reader: absent when there is none; throws
    // FileSystemError when it cannot be read (not a regular file, too large) and DecodingError when
    // its content is not a valid record.
    static std::optional<ProjectWorkspaceMetadata> read(const QString &workspaceDirectory);

    bool operator==(const ProjectWorkspaceMetadata &) const = default;
};

size_t qHash(const ProjectWorkspaceMetadata::PersistedChatThread &thread, size_t seed = 0);

} // namespace quorvel

QUORVEL_DECLARE_CODEC(quorvel::ProjectWorkspaceMetadata)
