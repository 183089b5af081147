/*
 * Compiles the pattern once in the constructor, then makes a fresh ICU matcher for each search, so
 * that concurrent searches share only the constant pattern. Both searches read the caller's text
 * in place and pass each hit to matchOf, which copies the groups into Qt strings, so a match
 * outlives the text and matcher.
 */
#include "platform/foundation/IcuRegex.h"

#include <unicode/regex.h>
#include <unicode/unistr.h>

#include <stdexcept>

namespace quorvel {

struct IcuRegex::Compiled {
    std::unique_ptr<icu::RegexPattern> pattern;
};

namespace {

// The text as ICU reads it, without a copy: both count in UTF-16 units.
icu::UnicodeString aliasOf(const QString &text)
{
    return icu::UnicodeString(false, reinterpret_cast<const char16_t *>(text.utf16()), int32_t(text.size()));
}

IcuRegex::Match matchOf(const icu::RegexMatcher &matcher, const QString &text)
{
    IcuRegex::Match match;
    UErrorCode status = U_ZERO_ERROR;
    for (int32_t group = 0; group <= matcher.groupCount(); ++group) {
        const int32_t start = matcher.start(group, status);
        const int32_t end = matcher.end(group, status);
        // A group that matched empty text has start equal to end and is kept; only one that took
        // no part has start -1.
        if (U_FAILURE(status) || start < 0)
            match.groups.append(std::nullopt);
        else
            match.groups.append(IcuRegex::Match::Group{start, text.mid(start, end - start)});
        // ICU calls do nothing on a failed status, so one failure would otherwise blank every
        // later group.
        status = U_ZERO_ERROR;
    }
    return match;
}

} // namespace

IcuRegex::IcuRegex(const QString &pattern) : m_compiled(std::make_unique<Compiled>())
{
    UErrorCode status = U_ZERO_ERROR;
    UParseError where{};
    m_compiled->pattern.reset(icu::RegexPattern::compile(aliasOf(pattern), 0, where, status));
    if (U_FAILURE(status) || !m_compiled->pattern)
        throw std::invalid_argument("ICU cannot compile the expression " + pattern.toStdString() + ": " + u_errorName(status));
}

IcuRegex::~IcuRegex() = default;

std::optional<IcuRegex::Match> IcuRegex::firstMatch(const QString &text) const
{
    // The matcher refers to this string without copying it, so it must be a local that outlives
    // the matcher.
    const icu::UnicodeString input = aliasOf(text);
    UErrorCode status = U_ZERO_ERROR;
    const std::unique_ptr<icu::RegexMatcher> matcher(m_compiled->pattern->matcher(input, status));
    if (U_FAILURE(status) || !matcher->find(status) || U_FAILURE(status))
        return std::nullopt;
    return matchOf(*matcher, text);
}

QList<IcuRegex::Match> IcuRegex::allMatches(const QString &text) const
{
    const icu::UnicodeString input = aliasOf(text);
    UErrorCode status = U_ZERO_ERROR;
    const std::unique_ptr<icu::RegexMatcher> matcher(m_compiled->pattern->matcher(input, status));
    QList<Match> matches;
    // A failure midway ends the loop, and the matches found so far are returned.
    while (U_SUCCESS(status) && matcher->find(status) && U_SUCCESS(status))
        matches.append(matchOf(*matcher, text));
    return matches;
}

} // namespace quorvel
