#pragma once

#include <QVariant>

#include <nlohmann/json.hpp>

#include <optional>

// JSON values and Qt variants, converted in one place for the few records that carry free-form
// JSON (user metadata, analytics properties). Included by sources only.
namespace quorvel::VariantJson {

// A string, boolean, integer or floating-point variant as its JSON value (tested in that
// order); nothing for any other kind.
std::optional<nlohmann::json> scalar(const QVariant &value);
// Any variant: lists and maps become arrays and objects; unknown kinds become null.
nlohmann::json toJson(const QVariant &value);
// Any JSON value: strings as QString, numbers keep integer or double, objects as QVariantMap;
// nesting deeper than maxDepth is cut to null.
QVariant fromJson(const nlohmann::json &value, int maxDepth = 32);

} // namespace quorvel::VariantJson
