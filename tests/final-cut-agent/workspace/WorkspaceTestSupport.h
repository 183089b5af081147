/*
 * Shared helpers for the workspace tests: they write and read raw files, set up a minimal
 * workspace through the service itself, and catch an expected error as a value.
 */
#pragma once

#include "final-cut-agent/workspace/QuorvelFinalCutWorkspaceService.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>

#include <gtest/gtest.h>

namespace quorvel::testing {

// Creates missing parent folders first. A failed open ends only this helper, not the calling test.
inline void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    file.write(bytes);
}

// An unreadable file gives the same empty array as an empty one.
inline QByteArray readFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

// A folder that passes as a Final Cut workspace: its folders and a fresh "workspace.json".
inline void makeWorkspace(const QString &root, const QString &libraryPath = QStringLiteral("/Volumes/Media/Trip.fcpbundle"))
{
    const QuorvelFinalCutWorkspacePaths paths(root);
    QuorvelFinalCutWorkspaceService::createWorkspaceDirectories(paths);
    QuorvelFinalCutWorkspaceService::writeMetadata(
        QuorvelFinalCutWorkspaceMetadata::makeNew(libraryPath, std::nullopt, QDateTime::currentDateTimeUtc()),
        paths.metadata);
}

// Runs the body and returns a copy of the error. Exceptions of other types pass through.
template <class Error, class Body>
Error expectThrows(Body &&body)
{
    try {
        body();
    } catch (const Error &error) {
        return error;
    }
    ADD_FAILURE() << "expected an error";
    // There is no error to return, so throwing ends the test here.
    throw std::runtime_error("expected an error");
}

} // namespace quorvel::testing
