#pragma once

#include "Quorvel/editor/services/backend/GCSFileUploadService.h"
#include "platform/foundation/UuidText.h"
#include "shared/config/AppDataPaths.h"
#include "shared/process/LoggingService.h"
#include "tests/fakes/FakeMediaBackend.h"
#include "tests/shared/media/MediaTestSupport.h"
#include "tests/testkit/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace quorvel::testing {

// What the storage resolver of the upload tests answers: a copy named after the content, as a PNG.
inline CloudUploadResolvedMedia storedCopyOf(const QString &uploadKey)
{
    CloudUploadResolvedMedia media;
    media.sourceContentMD5 = uploadKey;
    media.gcsURI = QStringLiteral("gs://bucket/") + uploadKey;
    media.mimeType = QStringLiteral("image/png");
    media.variantKey = QStringLiteral("original");
    return media;
}

// The backend's analysis of the one asset of each preprocessing request, every required field
// filled; any other request gets the fake's standard answer.
inline std::optional<FakeMediaBackend::Reply> preprocessingAnswer(const FakeMediaBackend::Request &request, int)
{
    if (request.path != QStringLiteral("/assets/preprocess"))
        return std::nullopt;
    const QJsonObject asset = QJsonDocument::fromJson(request.body)[QStringLiteral("attached_assets")][0].toObject();
    const QJsonObject answer{
        {QStringLiteral("name"), asset[QStringLiteral("human_readable_file_name")].toString(QStringLiteral("asset"))},
        {QStringLiteral("type"), QStringLiteral("image")},
        {QStringLiteral("mimetype"), QStringLiteral("image/png")},
        {QStringLiteral("source"), QStringLiteral("backend")},
        {QStringLiteral("summary"), QStringLiteral("A coloured square.")},
        {QStringLiteral("summary_success"), true},
        {QStringLiteral("assetKey"), asset[QStringLiteral("assetKey")]}};
    return FakeMediaBackend::json(
        200, QJsonDocument(QJsonObject{{QStringLiteral("assets"), QJsonArray{answer}}}).toJson(QJsonDocument::Compact));
}

// Holds a write lease on a file: any other open of it, in this process too, waits until the hold
// ends (or the kernel's lease-break time passes), so work that opens the file can be caught in
// the middle.
class LeaseHold {
public:
    explicit LeaseHold(const QString &path)
        : m_previous(std::signal(SIGIO, SIG_IGN)),
          m_fd(::open(QFile::encodeName(path).constData(), O_RDWR | O_CLOEXEC))
    {
        m_held = m_fd >= 0 && ::fcntl(m_fd, F_SETLEASE, F_WRLCK) == 0;
    }
    ~LeaseHold()
    {
        release();
        std::signal(SIGIO, m_previous);
    }
    LeaseHold(const LeaseHold &) = delete;
    LeaseHold &operator=(const LeaseHold &) = delete;

    bool held() const { return m_held; }
    void release()
    {
        if (m_fd < 0)
            return;
        ::fcntl(m_fd, F_SETLEASE, F_UNLCK);
        ::close(m_fd);
        m_fd = -1;
    }

private:
    void (*m_previous)(int);
    int m_fd;
    bool m_held = false;
};

// A real HEIC photo (ImageMagick with libheif), 64 by 48 pixels.
inline bool writeHeicPhoto(const QString &path)
{
    return QProcess::execute(QStringLiteral("convert"),
                             {QStringLiteral("-size"), QStringLiteral("64x48"), QStringLiteral("gradient:red-blue"), path})
           == 0;
}

// A data root of each test's own, a project in it, a folder for source files and the real
// ffmpeg to make media.
class UploadFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_savedDataHome = qgetenv("XDG_DATA_HOME");
        qputenv("XDG_DATA_HOME", QFile::encodeName(m_dataHome.path()));
        LoggingService::resetForTesting();
    }
    void TearDown() override
    {
        LoggingService::drain();
        qputenv("XDG_DATA_HOME", m_savedDataHome);
        LoggingService::resetForTesting();
    }

    QString source(const QString &name, const QByteArray &bytes = QByteArrayLiteral("bytes"))
    {
        const QString path = sources.filePath(name);
        QDir().mkpath(QFileInfo(path).path());
        return writeBytes(path, bytes);
    }
    QString image(const QString &name, QSize size = QSize(40, 20), QColor color = Qt::red)
    {
        const QString path = sources.filePath(name);
        QDir().mkpath(QFileInfo(path).path());
        QImage picture(size, QImage::Format_RGB32);
        picture.fill(color);
        EXPECT_TRUE(picture.save(path));
        return path;
    }
    // A WAV of a sine tone made by ffmpeg: about 88 KB a second.
    QString tone(const QString &name, double seconds)
    {
        const QString path = sources.filePath(name);
        makeMedia({QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                   QStringLiteral("sine=duration=%1").arg(seconds), path});
        return path;
    }
    QString assetsFolder() const { return AppDataPaths::assetsDirectory(project); }
    QString stagingFolder() const { return AppDataPaths::assetStagingDirectory(project); }
    static QStringList namesIn(const QString &folder)
    {
        QStringList names = QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System);
        names.sort();
        return names;
    }
    const QUuid project = QUuid::createUuid();
    ScratchDir sources;

private:
    ScratchDir m_dataHome;
    QByteArray m_savedDataHome;
};

} // namespace quorvel::testing
