#pragma once

// A Final Cut workspace bound to a one-event library, as a first Refresh leaves it, whose
// library export the stand-in `quorvel` of tests/fakes/bin answers with a minimal document.

#include "final-cut-agent/workspace/QuorvelFinalCutWorkspaceMetadata.h"
#include "final-cut-agent/workspace/QuorvelFinalCutWorkspaceService.h"
#include "tests/testkit/TestEnvironment.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QList>
#include <QUuid>

#include <utility>

namespace quorvel::testing {

struct LibraryBoundWorkspace {
    QString workspacePath;
    QString library;
    QString document; // what the export gives

    explicit LibraryBoundWorkspace(const ScratchDir &scratch)
        : workspacePath(QuorvelFinalCutWorkspaceService::finalCutWorkspacesRoot() + QStringLiteral("/ws-")
                        + QUuid::createUuid().toString(QUuid::Id128))
        , library(scratch.filePath(QStringLiteral("Trip.fcpbundle")))
        , document(scratch.filePath(QStringLiteral("export.fcpxml")))
    {
        QDir().mkpath(library + QStringLiteral("/Day 1"));
        QFile file(document);
        if (file.open(QIODevice::WriteOnly))
            file.write("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE fcpxml>\n<fcpxml version=\"1.13\">\n"
                       "  <resources/>\n  <library location=\"file:///Trip.fcpbundle/\">\n"
                       "    <event name=\"Day 1\"/>\n  </library>\n</fcpxml>\n");
        QDir().mkpath(workspacePath);
        QuorvelFinalCutWorkspaceService::writeMetadata(
            QuorvelFinalCutWorkspaceMetadata::makeNew(library, std::nullopt, QDateTime::currentDateTimeUtc()),
            workspacePath + QStringLiteral("/workspace.json"));
    }

    // The variables the agent's export and workspace seeding read, with `resources` as the
    // application's resources.
    QList<std::pair<const char *, QString>> variables(const QString &resources) const
    {
        return {{"QUORVEL_CLI", sourceDir() + QStringLiteral("/tests/fakes/bin/quorvel")},
                {"FAKE_QUORVEL_DOCUMENT", document},
                {"QUORVEL_APP_RESOURCES_DIR", resources}};
    }
};

} // namespace quorvel::testing
