/*
 * Describes the stored record of a Final Cut workspace and how it is coded. The metadata structs
 * list their fields once, in a code template that hands the visitor a key, a reference to the
 * field and whether the key is required; the top-level code passes host and authoritativeDocument
 * on in the same way. The key strings are the stored format, so renaming a key, unlike renaming a
 * field, changes which files can be read.
 */
#pragma once

#include "platform/foundation/Coding.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

namespace quorvel {

enum class QuorvelWorkspaceProfile { quorvel, finalCut };

} // namespace quorvel

// Ties each profile to its stored text, where finalCut becomes "final_cut". A specialization must
// be declared before the first use that would instantiate the template, so it stands ahead of the
// struct whose code passes a profile. A new enumerator needs a row here.
template <>
struct quorvel::coding::StringEnum<quorvel::QuorvelWorkspaceProfile> {
    static constexpr const char *typeName = "QuorvelWorkspaceProfile";
    static constexpr std::pair<QuorvelWorkspaceProfile, const char *> cases[] = {
        {QuorvelWorkspaceProfile::quorvel, "quorvel"},
        {QuorvelWorkspaceProfile::finalCut, "final_cut"},
    };
};

namespace quorvel {

// The content of a Final Cut workspace's "workspace.json".
struct QuorvelFinalCutWorkspaceMetadata {
    static constexpr const char *codingTypeName = "QuorvelFinalCutWorkspaceMetadata";

    struct Host {
        static constexpr const char *codingTypeName = "Host";
        QString app = QStringLiteral("final_cut_pro");
        std::optional<QString> libraryPath;
        std::optional<QString> eventPath;
        std::optional<QString> eventName;
        std::optional<QString> projectName;
        std::optional<QString> contextKind;
        std::optional<QString> assetScope;
        std::optional<QList<QString>> excludedEventNames;

        // Fields go out as non-const references, so a visitor can fill them as well as read them.
        // Only app is required; the rest are optionals, which keeps an absent event name distinct
        // from an empty one.
        template <class C>
        void code(C &c)
        {
            c.required("app", app);
            c.optional("libraryPath", libraryPath);
            c.optional("eventPath", eventPath);
            c.optional("eventName", eventName);
            c.optional("projectName", projectName);
            c.optional("contextKind", contextKind);
            c.optional("assetScope", assetScope);
            c.optional("excludedEventNames", excludedEventNames);
        }
        bool operator==(const Host &) const = default;
    };

    struct AuthoritativeDocument {
        static constexpr const char *codingTypeName = "AuthoritativeDocument";
        QString format = QStringLiteral("fcpxml");
        // Relative to the workspace root, and the same text that QuorvelFinalCutWorkspacePaths
        // joins for currentLibraryXML; change both together.
        QString path = QStringLiteral("fcp/current_library.fcpxml");
        QString sourceHash;

        template <class C>
        void code(C &c)
        {
            c.required("format", format);
            c.required("path", path);
            c.required("sourceHash", sourceHash);
        }
        bool operator==(const AuthoritativeDocument &) const = default;
    };

    qint64 schemaVersion = 1;
    QuorvelWorkspaceProfile workspaceProfile = QuorvelWorkspaceProfile::finalCut;
    // A default-constructed record has a null id and invalid dates; makeNew fills all three.
    QUuid workspaceId;
    QDateTime createdAt;
    QDateTime modifiedAt;
    Host host;
    AuthoritativeDocument authoritativeDocument;

    template <class C>
    void code(C &c)
    {
        c.required("schemaVersion", schemaVersion);
        c.required("workspaceProfile", workspaceProfile);
        c.required("workspaceId", workspaceId);
        c.required("createdAt", createdAt);
        c.required("modifiedAt", modifiedAt);
        c.required("host", host);
        c.required("authoritativeDocument", authoritativeDocument);
    }
    bool operator==(const QuorvelFinalCutWorkspaceMetadata &) const = default;

    // A fresh value for a library: a new identity, both dates `now`, context "library", the
    // asset scope trimmed (or "library"), and an authoritative document not hashed yet.
    static QuorvelFinalCutWorkspaceMetadata makeNew(const QString &libraryPath,
                                                    const std::optional<QString> &assetScope,
                                                    const QDateTime &now);
};

} // namespace quorvel
