#include "Quorvel/editor/ui/assets-panel/PhotosPickerExport.h"

#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/CancelledError.h"
#include "platform/foundation/Paths.h"
#include "shared/config/ErrorText.h"
#include "shared/process/LoggingService.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QUuid>

namespace quorvel::PhotosPickerExport {

namespace {

void logExportLine(const QString &message)
{
    LoggingService::log(QStringList{message}, QStringLiteral(" "), QStringLiteral("AddAssetsButton.cpp"));
}

} // namespace

QString temporaryExportURL(const QString &contentType)
{
    QString extension = QMimeDatabase().mimeTypeForName(contentType).preferredSuffix();
    if (extension.isEmpty())
        extension = QStringLiteral("dat");
    return Paths::privateTemporaryRoot() + QStringLiteral("/imported_") + QString::number(QDateTime::currentMSecsSinceEpoch())
           + QLatin1Char('_') + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() + QLatin1Char('.') + extension;
}

QCoro::Task<QStringList> exportPickerItemsToTemporaryFiles(QList<Item> items, std::function<void(double)> progress,
                                                           CancellationToken cancellation)
{
    QStringList written;
    const qsizetype count = items.size();
    try {
        for (qsizetype index = 0; index < count; ++index) {
            cancellation.throwIfCancelled();
            const Item &item = items[index];
            QByteArray data;
            std::optional<QString> failure;
            try {
                QCoro::Task<QByteArray> loading = item.loadData();
                data = co_await std::move(loading);
            } catch (const CancelledError &) {
                throw;
            } catch (...) {
                failure = errorText(std::current_exception());
            }
            cancellation.throwIfCancelled();
            if (!failure && data.isEmpty())
                continue;
            if (!failure) {
                try {
                    const QString file =
                        temporaryExportURL(item.supportedContentTypes.value(0, QStringLiteral("application/octet-stream")));
                    AtomicFile::write(file, data, AtomicFile::secretMode);
                    written.append(file);
                } catch (...) {
                    failure = errorText(std::current_exception());
                }
            }
            if (failure)
                logExportLine(QStringLiteral("[AddAssetsButton] Failed to export picker item ")
                              + item.itemIdentifier.value_or(QStringLiteral("unknown")) + QStringLiteral(": ") + *failure);
            if (progress && count > 0)
                progress(double(index + 1) / double(count));
        }
    } catch (const CancelledError &) {
        // Nothing exported is left behind by an export that did not finish.
        removeTemporaryFiles(written);
        throw;
    }
    co_return written;
}

void removeTemporaryFiles(const QStringList &files)
{
    for (const QString &file : files) {
        QFile handle(file);
        if (!handle.remove())
            logExportLine(QStringLiteral("[AddAssetsButton] Failed to remove temporary file ") + QFileInfo(file).fileName()
                          + QStringLiteral(": ") + handle.errorString());
    }
}

} // namespace quorvel::PhotosPickerExport
