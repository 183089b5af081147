/*
 * Turns values into parsed wire JSON and back, so that tests compare documents by content and not
 * by text. Round-trip checks go through both directions, and refusal checks turn a thrown decoding
 * error into an optional that a table of cases can hold.
 */
#pragma once

#include "platform/foundation/Coding.h"

#include <QByteArray>
#include <QUuid>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <optional>
#include <string>

namespace quorvel::testing {

inline const QUuid kJobID{"{E621E1F8-C36C-495A-93FC-0C247A3E6E5F}"};
inline const QUuid kThreadID{"{0B6F6B2A-5C1E-4D7A-9C3B-2F1D8E7A6B5C}"};
inline constexpr const char *kJobText = "E621E1F8-C36C-495A-93FC-0C247A3E6E5F";
inline constexpr const char *kThreadText = "0B6F6B2A-5C1E-4D7A-9C3B-2F1D8E7A6B5C";

inline nlohmann::json parsed(const std::string &text)
{
    return nlohmann::json::parse(text);
}

template <class T>
nlohmann::json wireJson(const T &value)
{
    return parsed(coding::encodeJson(value, coding::JsonStyle::wire).toStdString());
}

template <class T>
T fromWire(const std::string &text)
{
    return coding::decodeJson<T>(QByteArray::fromStdString(text));
}

// Encoding gives exactly `expected` (key order aside) and reading it back gives the value.
template <class T>
void expectRoundTrip(const T &value, const std::string &expected)
{
    EXPECT_EQ(wireJson(value), parsed(expected));
    EXPECT_TRUE(fromWire<T>(expected) == value) << expected;
}

// Only a `DecodingError` counts as a refusal: any other exception leaves this function and fails
// the test, and text that decodes gives `nullopt`.
template <class T>
std::optional<coding::DecodingError> decodingFailure(const std::string &text)
{
    try {
        fromWire<T>(text);
    } catch (const coding::DecodingError &error) {
        return error;
    }
    return std::nullopt;
}

} // namespace quorvel::testing
