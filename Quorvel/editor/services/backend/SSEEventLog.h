#pragma once

#include "platform/foundation/DecodingError.h"

#include <QMap>
#include <QString>
#include <QStringList>

// The diagnostic lines written while backend events are read, under the category "SSEModels".
// Jobs carry credentials (reply tokens, signed URLs, environment values): what these helpers
// put in a line never holds any of them.
namespace quorvel::SSEEventLog {

void line(const QString &text);

// What stands in the log for a reply token.
QString redactedMarker();

// The keys of a coding path joined by " -> ".
QString pathText(const coding::CodingPath &path);

// The first three arguments joined by a blank, " ..." when there are more; a URL argument shows
// without its query or fragment (a signed URL's query is its credential).
QString commandPreview(const QStringList &arguments);

// The environment's keys only, never their values: ["A", "B"].
QString environmentKeysText(const QMap<QString, QString> &environment);

} // namespace quorvel::SSEEventLog
