/*
 * Checks that userIDFromAccessToken yields a user ID only for a three-part token whose middle part
 * decodes to JSON with non-blank text under "sub". One table pairs each input with its expected
 * result, and token() wraps given claims in a header and a signature.
 */
#include "final-cut-agent/intents/UserIDFromAccessToken.h"

#include <gtest/gtest.h>

#include <QByteArray>

namespace quorvel {
namespace {

QString token(const QByteArray &claims)
{
    // The outer space and newline make every built token one that needs trimming. Padding is left
    // off, so the decoder must take a middle part of any usable length: the 26 bytes of the
    // "subject" row become 35 characters, not 36.
    return QStringLiteral(" header.")
        + QString::fromLatin1(claims.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals))
        + QStringLiteral(".signature\n");
}

TEST(UserIDFromAccessToken, OnlyATrimmedSubjectOfAThreePartTokenCounts)
{
    const struct {
        const char *name;
        std::optional<QString> token;
        std::optional<QString> userID;
    } cases[] = {
        {"subject", token(R"({"sub":" user-7 ","exp":1})"), QStringLiteral("user-7")},
        {"no token", std::nullopt, std::nullopt},
        {"empty", QString(), std::nullopt},
        {"two parts", QStringLiteral("a.b"), std::nullopt},
        {"middle not base64", QStringLiteral("a.!!!.c"), std::nullopt},
        {"middle not JSON", token("not json"), std::nullopt},
        {"subject not text", token(R"({"sub":7})"), std::nullopt},
        {"blank subject", token(R"({"sub":"  "})"), std::nullopt},
        {"no subject", token(R"({"exp":1})"), std::nullopt},
        // The middle part's "-" and "_" read as "+" and "/": either alphabet decodes.
        {"URL-safe letters", QStringLiteral("h.eyJzdWIiOiAidT5-Pj8ifQ.s"), QStringLiteral("u>~>?")},
        {"standard letters", QStringLiteral("h.eyJzdWIiOiAidT5+Pj8ifQ.s"), QStringLiteral("u>~>?")},
        {"standard slash, padded", QStringLiteral("h.eyJzdWIiOiAidXNlci0wPj4/In0=.s"), QStringLiteral("user-0>>?")},
        {"a length no padding mends", QStringLiteral("h.eyJzd.s"), std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(userIDFromAccessToken(c.token), c.userID) << c.name;
}

} // namespace
} // namespace quorvel
