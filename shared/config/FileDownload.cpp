/*
 * Downloads a URL into a temporary file and moves it to the destination only after every check has
 * passed. downloadToFile() drives the transfer and feeds each chunk to a DownloadSink, which
 * counts, writes and finally publishes the bytes. The sink records a failure instead of throwing
 * while data arrives, because append() runs inside a signal handler; checkWritten() turns the
 * record into a DownloadError later. Until publish() succeeds, the temporary file is removed
 * together with the sink.
 */
#include "shared/config/FileDownload.h"

#include "platform/foundation/FileOps.h"
#include "platform/foundation/FileSystemError.h"
#include "platform/foundation/ReplyFinished.h"
#include "shared/config/NetworkSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

#include <cstdio>

namespace quorvel {

namespace {

QString downloadErrorText(DownloadError::Kind kind, const QString &shown, int status, const QString &detail)
{
    switch (kind) {
    case DownloadError::Kind::cannotCreate: return QStringLiteral("Cannot create a file for the download of ") + shown + QStringLiteral(": ") + detail;
    case DownloadError::Kind::tooLarge: return QStringLiteral("The download of ") + shown + QStringLiteral(" is larger than its limit");
    case DownloadError::Kind::httpStatus: return QStringLiteral("The download of %1 failed (HTTP %2)").arg(shown).arg(status);
    case DownloadError::Kind::transfer: return QStringLiteral("The download of ") + shown + QStringLiteral(" failed: ") + detail;
    case DownloadError::Kind::cannotWrite: return QStringLiteral("The download of ") + shown + QStringLiteral(" could not be written: ") + detail;
    case DownloadError::Kind::cannotMove: return QStringLiteral("The download of ") + shown + QStringLiteral(" could not be moved into place: ") + detail;
    case DownloadError::Kind::exists: return QStringLiteral("A file is already where the download of ") + shown + QStringLiteral(" goes: ") + detail;
    }
    // Reached only for a value outside the enumerators; the switch has no default, so a compiler
    // can warn when a new Kind lacks its text.
    return {};
}

} // namespace

DownloadError::DownloadError(Kind kind, QString shownURL, int status, QString detail, int networkError,
                             std::exception_ptr fileSystemError)
    : m_kind(kind), m_shownURL(std::move(shownURL)), m_status(status), m_detail(std::move(detail)),
      m_networkError(networkError), m_fileSystemError(std::move(fileSystemError))
{
    // Built once here because what() is noexcept and returns a pointer into these bytes, which
    // must live as long as the error.
    m_what = downloadErrorText(m_kind, m_shownURL, m_status, m_detail).toUtf8();
}

QString shownDownloadURL(const QUrl &url)
{
    return url.toString(QUrl::RemoveQuery | QUrl::RemoveUserInfo | QUrl::RemoveFragment);
}

DownloadSink::DownloadSink(QString destination, qint64 maxBytes, QString shownURL)
    : m_destination(std::move(destination)), m_maxBytes(maxBytes), m_shownURL(std::move(shownURL))
{
    const QFileInfo target(m_destination);
    // The file sits in the destination's own folder because rename() cannot cross file systems.
    // For "clip.mov" the template is ".clip.mov.download-XXXXXX", where Qt fills in the X's;
    // cutting the name at 64 characters leaves room for the additions.
    m_partial = std::make_unique<QTemporaryFile>(
        target.dir().filePath(QStringLiteral(".") + target.fileName().left(64) + QStringLiteral(".download-XXXXXX")));
    if (!m_partial->open())
        throw DownloadError(DownloadError::Kind::cannotCreate, m_shownURL, 0,
                            QStringLiteral("Cannot create a file in '%1'").arg(target.absolutePath()));
}

bool DownloadSink::append(const QByteArray &bytes)
{
    if (m_tooLarge || m_writeFailed)
        return false;
    // Counted before the test, so the chunk that passes the cap is not written at all. With a cap
    // of 10, chunks of 6 and 5 bytes give 11: the first is on disk, the second is refused. Exactly
    // 10 bytes are accepted.
    m_written += bytes.size();
    if (m_maxBytes > 0 && m_written > m_maxBytes)
        m_tooLarge = true;
    else if (m_partial->write(bytes) != bytes.size())
        m_writeFailed = true;
    return !m_tooLarge && !m_writeFailed;
}

void DownloadSink::checkWritten() const
{
    if (m_tooLarge)
        throw DownloadError(DownloadError::Kind::tooLarge, m_shownURL, 0, {});
    if (m_writeFailed)
        throw DownloadError(DownloadError::Kind::cannotWrite, m_shownURL, 0, m_partial->errorString());
}

void DownloadSink::publish(DownloadOptions::Existing existing)
{
    // Repeated here because the caller may have appended since its last check.
    checkWritten();
    // The flush brings out write errors that buffering had held back. QTemporaryFile creates its
    // file for the owner alone, so read access for group and others is added before the file
    // appears under its final name.
    if (!m_partial->flush() || !m_partial->setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                                          | QFileDevice::ReadGroup | QFileDevice::ReadOther))
        throw DownloadError(DownloadError::Kind::cannotWrite, m_shownURL, 0, m_partial->errorString());
    m_partial->close();
    if (existing == DownloadOptions::Existing::replace) {
        // rename() replaces whatever is there in one step: the destination is never missing.
        if (std::rename(QFile::encodeName(m_partial->fileName()).constData(), QFile::encodeName(m_destination).constData()) != 0) {
            // Reads errno, so it has to come before any other call that could overwrite it.
            const FileSystemError cause = FileSystemError::fromErrno(m_destination, QStringLiteral("Moving the download"));
            throw DownloadError(DownloadError::Kind::cannotMove, m_shownURL, 0, cause.description(), 0,
                                std::make_exception_ptr(cause));
        }
    } else {
        try {
            FileOps::moveItemNoReplace(m_partial->fileName(), m_destination);
        } catch (const FileSystemError &error) {
            // Only itemExists becomes Kind::exists, which lets a caller tell a kept file from a
            // failed move. The original error travels along as an exception_ptr.
            throw DownloadError(error.kind() == FileSystemError::Kind::itemExists ? DownloadError::Kind::exists
                                                                                  : DownloadError::Kind::cannotMove,
                                m_shownURL, 0, error.description(), 0, std::make_exception_ptr(error));
        }
    }
    // From here the temporary name no longer belongs to this object. Every throw above leaves
    // auto-removal on, which is what cleans up a failed publish.
    m_partial->setAutoRemove(false);
}

QCoro::Task<> downloadToFile(QUrl url, QString destination, DownloadOptions options)
{
    const QString shown = shownDownloadURL(url);
    // The order of these locals matters, since they are destroyed in reverse: the reply's handler
    // holds a reference to sink, and the reply belongs to a manager that may be own.
    DownloadSink sink(destination, options.maxBytes, shown);
    std::unique_ptr<QNetworkAccessManager> own;
    if (!options.network)
        own = std::make_unique<QNetworkAccessManager>();
    QNetworkAccessManager *network = options.network ? options.network : own.get();
    QNetworkRequest request(url);
    // Qt counts this in milliseconds and restarts it whenever bytes move, so it limits silence and
    // not the total duration. Zero switches it off.
    request.setTransferTimeout(int(options.timeout.count()));
    OwnedReply reply(network->get(request));
    QObject::connect(reply.get(), &QNetworkReply::readyRead, reply.get(), [&sink, raw = reply.get()] {
        // Aborting finishes the reply, which wakes the wait below; checkWritten() then reports the
        // real cause.
        if (!sink.append(raw->readAll()))
            raw->abort();
    });
    const CancellationRegistration stopOnCancel(options.token, [raw = reply.get()] { raw->abort(); });
    // A reply that has already finished will not signal again, so waiting for it would never end.
    if (!reply->isFinished())
        co_await ReplyFinished(reply.get(), ReplyFinished::Resume::fromTheEventLoop);
    // Cancelling and a refused append() both abort the reply, which then also carries a transport
    // error. These two checks must therefore precede the tests of status and error, or either case
    // would surface as a transfer failure.
    options.token.throwIfCancelled();
    sink.checkWritten();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // No answer at all (refused, timed out, no such protocol) is the transport's failure, not a status.
    const bool answered = status != 0 || reply->error() == QNetworkReply::NoError;
    // Tested before the reply's error because Qt reports a 404 as an error as well; this order
    // makes it httpStatus. A 200 whose connection breaks midway passes here and becomes a transfer
    // failure below.
    if (answered && (status < 200 || status > 299))
        throw DownloadError(DownloadError::Kind::httpStatus, shown, status, {});
    if (reply->error() != QNetworkReply::NoError)
        throw DownloadError(DownloadError::Kind::transfer, shown, status,
                            reply->errorString().replace(url.toString(), shown), int(reply->error()));
    // Takes what is still buffered in the reply. The result can be ignored because publish()
    // checks the sink first.
    sink.append(reply->readAll());
    sink.publish(options.existing);
}

} // namespace quorvel
