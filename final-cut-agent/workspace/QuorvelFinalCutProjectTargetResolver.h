#pragma once

#include "final-cut-agent/workspace/QuorvelFinalCutWorkspaceMetadata.h"

#include <QString>

#include <optional>

namespace quorvel {

// What a turn acts on: one Final Cut project, or the whole library, and the rung that decided.
struct FCPResolvedTurnTarget {
    QString kind; // "project" or "library"
    std::optional<QString> projectName;
    std::optional<QString> eventName;
    std::optional<QString> eventPath;
    QString source;

    bool operator==(const FCPResolvedTurnTarget &) const = default;
};

// Ranks the user's choice, the detected project and the workspace binding into the target of
// a turn, and owns the turn-target state kept in ".quorvel/fcp_target.json".
struct QuorvelFinalCutProjectTargetResolver {
    enum class Source { sdk, axConfirmedByFilesystem, manual, libraryOnly };

    static QString rawValue(Source source);
    // Exact, case-sensitive comparison with the four raw values.
    static std::optional<Source> sourceFromRaw(const QString &raw);

    struct ProjectIdentity {
        QString libraryPath;
        QString libraryName;
        QString eventName;
        QString eventPath;
        QString projectName;
        Source source = Source::manual;

        bool operator==(const ProjectIdentity &) const = default;
    };

    struct State {
        std::optional<ProjectIdentity> lastAffirmativelyDetectedProject;
        std::optional<ProjectIdentity> lastUserSetProject;
        bool userSelectedLibraryScope = false;

        // A detection never clears the user's pin or library choice.
        void recordAffirmativeDetection(const ProjectIdentity &identity);
        // The user's pin turns the library choice off.
        void recordUserSetProject(const ProjectIdentity &identity);
        void selectLibraryScope();

        bool operator==(const State &) const = default;
    };

    // The identity of a project the user picked in the panel: source manual, and the library
    // named after its bundle ("/Volumes/Media/Trip.fcpbundle" gives "Trip").
    static ProjectIdentity userSelectedIdentity(const QString &libraryPath, const QString &eventName,
                                                const QString &eventPath, const QString &projectName);
    // A library's name from its bundle's path; a bundle is a folder, so a closing slash may follow.
    static QString libraryNameOfPath(const QString &libraryPath);

    // Reads the target file afresh (no cache, no lock); throws FCPTargetFileStoreError unchanged.
    static FCPResolvedTurnTarget resolve(const QString &workspacePath, const std::optional<QString> &boundLibraryPath,
                                         const std::optional<QuorvelFinalCutWorkspaceMetadata> &workspaceMetadata);
};

// The form in which two library paths are compared: trimmed, made absolute and standardized
// lexically (a trailing "/" and "." components vanish), Unicode NFC; letter case and
// symbolic links are kept.
QString normalizedLibraryPath(const QString &path);

} // namespace quorvel
