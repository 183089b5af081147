#pragma once

#include <QByteArray>
#include <QString>

#include <nlohmann/json_fwd.hpp>

namespace quorvel::ToolAPIJSON {

// {"error": message} as compact JSON.
QByteArray errorObject(const QString &message);
// The object as compact JSON, or "{}" when it cannot be serialised (text that is not UTF-8).
QByteArray compact(const nlohmann::json &object);

} // namespace quorvel::ToolAPIJSON
