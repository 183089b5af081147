#pragma once

#include "platform/foundation/CodecDeclaration.h"

#include <QString>
#include <QUrl>

namespace quorvel {

// A URL in the project files: its absolute text ("file:///Users/a/b%20c.mov"). Reading accepts any
// text that parses as a URL reference, as Foundation does; an empty or malformed one fails.
struct UrlText {
    QUrl url;
};

// The local file path of a file URL; the URL's path for any other URL.
QString urlPath(const QUrl &url);

} // namespace quorvel

QUORVEL_DECLARE_CODEC(quorvel::UrlText)
