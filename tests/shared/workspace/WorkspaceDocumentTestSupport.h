#pragma once

#include "platform/foundation/Collation.h"
#include "platform/foundation/Paths.h"
#include "tests/testkit/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace quorvel::testing {

// A scratch folder holding a workspace "ws" and whatever lies around it, with helpers that lay
// out files and links by relative path. Paths are the scratch folder's real ones, so the
// listing's resolved locations can be compared as text.
class WorkspaceFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        Collation::pinLocale(QLocale(QStringLiteral("en_US")));
        m_base = Paths::resolved(m_scratch.path());
        QDir().mkpath(workspace());
    }
    void TearDown() override { Collation::unpinLocale(); }

    QString base() const { return m_base; }
    QString workspace() const { return m_base + QStringLiteral("/ws"); }
    QString at(const QString &relative) const { return m_base + QLatin1Char('/') + relative; }
    QString inWorkspace(const QString &relative) const { return workspace() + QLatin1Char('/') + relative; }

    // Writes `contents` at the path below the scratch folder, creating the folders on the way.
    QString write(const QString &relative, const QByteArray &contents = QByteArrayLiteral("x")) const
    {
        const QString path = at(relative);
        QDir().mkpath(QFileInfo(path).path());
        QFile out(path);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly)) << path.toStdString();
        out.write(contents);
        return path;
    }
    QString makeFolder(const QString &relative) const
    {
        QDir().mkpath(at(relative));
        return at(relative);
    }
    // A symbolic link at `relative` whose target text is `target`.
    QString link(const QString &relative, const QString &target) const
    {
        const QString path = at(relative);
        QDir().mkpath(QFileInfo(path).path());
        EXPECT_TRUE(QFile::link(target, path)) << path.toStdString();
        return path;
    }

private:
    ScratchDir m_scratch;
    QString m_base;
};

} // namespace quorvel::testing
