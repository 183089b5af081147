#pragma once

#include <QByteArray>
#include <QString>

namespace quorvel::ToolAPIJSON {

// {"error": message} as compact JSON.
QByteArray errorObject(const QString &message);

} // namespace quorvel::ToolAPIJSON
