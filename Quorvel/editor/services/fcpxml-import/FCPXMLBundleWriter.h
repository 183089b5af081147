#pragma once

#include "platform/foundation/QuorvelError.h"

#include <QByteArray>
#include <QStringList>
#include <QUrl>

namespace quorvel {

// Writes an FCPXML document as a ".fcpxmld" bundle: "Info.fcpxml" with every media reference
// pointing at "./Media/<name>", and the media files inside "Media".
namespace FCPXMLBundleWriter {

class BundleError : public QuorvelError {
public:
    enum class Kind { notXML, ioFailed };
    BundleError(Kind kind, const QString &payload);
    Kind kind() const { return m_kind; }
    QString errorDescription() const { return QString::fromUtf8(what()); }

private:
    Kind m_kind;
};

struct Result {
    QUrl bundleURL;
    qint64 bundledMediaCount = 0;
    // One line per media reference left outside the bundle, in document order.
    QStringList warnings;
};

// The bundle is built in a sibling staging folder and renamed into place, replacing an earlier
// bundle only once the new one is whole; the staging folder is gone on every path. Every existing
// file a reference names is placed, whatever its kind; a missing one stays as it is, with a warning.
Result writeBundle(const QByteArray &fcpxmlData, const QUrl &destination, bool linkAssets);

// The bundle location: kept for ".fcpxmld" (any case), else with that extension.
QUrl bundleURL(const QUrl &destination);

} // namespace FCPXMLBundleWriter

} // namespace quorvel
