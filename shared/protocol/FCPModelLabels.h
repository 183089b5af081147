#pragma once

#include <QString>

#include <optional>

namespace quorvel {

// The short label the Final Cut assistant shows for a model it offers by name; other models
// use the catalogue's own label. Shared by the broker's option catalogue and the thread bindings.
std::optional<QString> fcpFixedModelLabel(const QString &modelId);

} // namespace quorvel
