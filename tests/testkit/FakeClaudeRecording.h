#pragma once

// Drives the fake `claude` of tests/fakes/bin, a real child process that plays a script of
// stream-json lines and records how each run was started: a test fixture that takes this as a
// base starts the recording in its SetUp and stops it in its TearDown.

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

namespace quorvel::testing {

class FakeClaudeRecording {
protected:
    // Runs record into `folder` ("argv.N" and "env.N", NUL-separated); no script yet.
    void startRecording(const QString &folder)
    {
        recordDir = folder;
        qputenv("FAKE_CLAUDE_RECORD_DIR", recordDir.toUtf8());
        qunsetenv("FAKE_CLAUDE_SCRIPT");
    }
    void stopRecording()
    {
        qunsetenv("FAKE_CLAUDE_RECORD_DIR");
        qunsetenv("FAKE_CLAUDE_SCRIPT");
    }

    // The script of every run, or of run `run` only ("<script>.<run>"), written beside the record.
    void script(const QString &text, int run = 0)
    {
        const QString path = recordDir + QStringLiteral(".script");
        QFile file(run == 0 ? path : path + QLatin1Char('.') + QString::number(run));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text.toUtf8());
        qputenv("FAKE_CLAUDE_SCRIPT", path.toUtf8());
    }

    // The NUL-separated record of run `run` ("argv" or "env").
    QStringList recorded(const QString &kind, int run) const
    {
        QFile file(recordDir + QLatin1Char('/') + kind + QLatin1Char('.') + QString::number(run));
        if (!file.open(QIODevice::ReadOnly))
            return {};
        QByteArray bytes = file.readAll();
        if (bytes.endsWith('\0'))
            bytes.chop(1);
        QStringList items;
        for (const QByteArray &item : bytes.split('\0'))
            items.append(QString::fromUtf8(item));
        return items;
    }

    QString recordDir;
};

} // namespace quorvel::testing
