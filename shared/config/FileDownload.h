#pragma once

#include "platform/foundation/CancellationToken.h"
#include "platform/foundation/QuorvelError.h"

#include <QByteArray>
#include <QString>
#include <QTemporaryFile>
#include <QUrl>

#include <QCoroTask>

#include <chrono>
#include <exception>
#include <memory>

class QNetworkAccessManager;

namespace quorvel {

// Why a download did not land. Messages name the address without its query, user or fragment:
// a signed address carries its signature there.
class DownloadError : public QuorvelError {
public:
    enum class Kind {
        cannotCreate, // no temporary file could be made beside the destination
        tooLarge,     // the answer passed maxBytes and the transfer was ended
        httpStatus,   // an answer whose status is not 2xx
        transfer,     // no answer at all, or the transfer failed after a 2xx status
        cannotWrite,  // the bytes could not be written
        cannotMove,   // the finished file could not be moved to the destination
        exists,       // a file is at the destination and the download keeps it
    };
    DownloadError(Kind kind, QString shownURL, int status, QString detail, int networkError = 0,
                  std::exception_ptr fileSystemError = {});

    Kind kind() const { return m_kind; }
    // The address as messages show it.
    const QString &shownURL() const { return m_shownURL; }
    int status() const { return m_status; }
    // The system's or the transfer's own words, the address in them shown the same way.
    const QString &detail() const { return m_detail; }
    // For transfer: the transport's QNetworkReply::NetworkError, so a caller can pass it on as its own.
    int networkError() const { return m_networkError; }
    // For cannotMove and exists: the file system's FileSystemError behind it, null when none.
    const std::exception_ptr &fileSystemError() const { return m_fileSystemError; }
    const char *what() const noexcept override { return m_what.constData(); }

private:
    Kind m_kind;
    QString m_shownURL;
    int m_status;
    QString m_detail;
    int m_networkError;
    std::exception_ptr m_fileSystemError;
    QByteArray m_what;
};

struct DownloadOptions {
    // Past this many bytes the transfer is ended (DownloadError::Kind::tooLarge); 0: no cap.
    qint64 maxBytes = 0;
    // Cancelling ends the transfer: the download throws CancelledError and leaves nothing.
    CancellationToken token;
    // How long the transfer may go without a byte.
    std::chrono::milliseconds timeout{60'000};
    // A file already at the destination: replaced in one step, or kept (the download then fails
    // with Kind::exists and leaves it as it was).
    enum class Existing { replace, keep } existing = Existing::replace;
    // The caller's network access; a manager of the download's own when null.
    QNetworkAccessManager *network = nullptr;
};

// The bytes of one transfer, written to a hidden temporary file beside the destination, at most
// maxBytes, each write checked; published at the destination in one rename, or removed with
// this object. The destination's folder must exist.
class DownloadSink {
public:
    // Throws DownloadError (cannotCreate).
    DownloadSink(QString destination, qint64 maxBytes, QString shownURL);

    // False once the cap is passed or a write failed; nothing more is written then.
    bool append(const QByteArray &bytes);
    // Throws DownloadError (tooLarge or cannotWrite) for what append() met.
    void checkWritten() const;
    // Moves the finished file to the destination (0644 less the umask). Throws DownloadError.
    void publish(DownloadOptions::Existing existing);

private:
    QString m_destination;
    qint64 m_maxBytes;
    QString m_shownURL;
    std::unique_ptr<QTemporaryFile> m_partial;
    qint64 m_written = 0;
    bool m_tooLarge = false;
    bool m_writeFailed = false;
};

// The address as messages show it: without query, user or fragment.
QString shownDownloadURL(const QUrl &url);

// GETs url into destination (its folder must exist): the bytes land in a DownloadSink and reach
// the destination only once the whole answer is a 2xx. Throws DownloadError, or CancelledError
// when the token is cancelled; nothing is left behind either way.
QCoro::Task<> downloadToFile(QUrl url, QString destination, DownloadOptions options = {});

} // namespace quorvel
