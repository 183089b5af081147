#include "Quorvel/editor/services/upload/PhotosPickerItemExport.h"

#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/CancelledError.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/TaskScope.h"
#include "shared/config/ErrorText.h"
#include "shared/process/FileExtensionClassifier.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QUuid>

#include <algorithm>

namespace quorvel::PhotosPickerItemExport {

QString temporaryExportURL(const QString &contentType)
{
    // The type's first suffix that the importer takes: the database prefers "qt" for a QuickTime
    // movie, a name the importer would pass over where the movie's own name is "mov".
    const QMimeType type = QMimeDatabase().mimeTypeForName(contentType);
    const QStringList suffixes = type.suffixes();
    const auto supported = std::find_if(suffixes.begin(), suffixes.end(), [](const QString &suffix) {
        return FileExtensionClassifier::allSupportedExtensions().contains(suffix.toLower());
    });
    QString extension = supported != suffixes.end() ? *supported : type.preferredSuffix();
    if (extension.isEmpty())
        extension = QStringLiteral("dat");
    return Paths::privateTemporaryRoot() + QStringLiteral("/imported_") + QString::number(QDateTime::currentMSecsSinceEpoch())
           + QLatin1Char('_') + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() + QLatin1Char('.') + extension;
}

QCoro::Task<QStringList> exportItems(QList<Item> items, Report report, CancellationToken cancellation)
{
    QStringList written;
    const qsizetype count = items.size();
    const auto reportProgress = [&](qsizetype index) {
        if (report.progress && count > 0)
            report.progress(double(index + 1) / double(count));
    };
    try {
        for (qsizetype index = 0; index < count; ++index) {
            cancellation.throwIfCancelled();
            const Item &item = items[index];
            const QString identifier = item.itemIdentifier.value_or(QStringLiteral("unknown"));
            QByteArray data;
            std::optional<QString> failure;
            try {
                // A cancelled export stops waiting for the library's load at once, even for a
                // load that does not end with the cancellation it is given.
                QCoro::Task<QByteArray> loading = unlessCancelled(item.loadData(cancellation), cancellation);
                data = co_await std::move(loading);
            } catch (const CancelledError &) {
                throw;
            } catch (...) {
                failure = errorText(std::current_exception());
            }
            cancellation.throwIfCancelled();
            if (!failure && data.isEmpty()) {
                if (report.emptyItem)
                    report.emptyItem(identifier);
                continue;
            }
            if (!failure) {
                try {
                    const QString file =
                        temporaryExportURL(item.supportedContentTypes.value(0, QStringLiteral("application/octet-stream")));
                    AtomicFile::write(file, data, AtomicFile::secretMode);
                    written.append(file);
                    if (report.wroteItem)
                        report.wroteItem(QFileInfo(file).fileName());
                } catch (...) {
                    failure = errorText(std::current_exception());
                }
            }
            if (failure && report.failedItem)
                report.failedItem(identifier, *failure);
            if (!failure || report.progressAfterFailures)
                reportProgress(index);
        }
    } catch (const CancelledError &) {
        // Nothing exported is left behind by an export that did not finish.
        removeFiles(written, {});
        throw;
    }
    co_return written;
}

void removeFiles(const QStringList &files, const std::function<void(const QString &fileName, const QString &reason)> &failed)
{
    for (const QString &file : files) {
        QFile handle(file);
        if (!handle.remove() && failed)
            failed(QFileInfo(file).fileName(), handle.errorString());
    }
}

} // namespace quorvel::PhotosPickerItemExport
