#pragma once

#include <QByteArray>

#include <nlohmann/json_fwd.hpp>

namespace quorvel::coding {

// The bytes of one JSON document as the platform encoder writes it with its pretty-print and
// sorted-keys options, for reports that people and scripts compare byte for byte: two-space
// indentation, "key" : value, keys sorted, "/" written as "\/", an empty array or object opened
// and closed on lines of their own, and whole doubles without ".0".
QByteArray writeFoundationJson(const nlohmann::json &value);

} // namespace quorvel::coding
