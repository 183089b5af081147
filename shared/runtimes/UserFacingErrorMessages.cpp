/*
 * Turns an error or raw text into what the screen shows: a fixed sentence picked by category, with
 * the trimmed original sent to a debug log line. The overloads without launch arguments fetch the
 * process's own and forward to those that take them, so the decision can be driven by an explicit
 * list. Errors whose type and case declare their description fit for users pass through unchanged,
 * as do blank texts and, in verbose mode, everything. Names and messages come from one table
 * indexed by the category's numeric value, so the table and the enumeration must change together.
 */
#include "shared/runtimes/UserFacingErrorMessages.h"

#include "platform/foundation/TextUtilities.h"
#include "shared/process/LoggingService.h"
#include "shared/runtimes/UserFacingError.h"

#include <QCoreApplication>

namespace quorvel {

namespace {

// Counted in graphemes, not UTF-16 units, so the cut never splits a visible character.
constexpr qsizetype sanitizeLogLimit = 240;

struct CategoryText {
    const char *name;
    const char *message;
};

// Indexed by the enumeration's value, in declaration order.
constexpr CategoryText categoryTexts[] = {
    {"project", "Project error: Something went wrong. Please try again."},
    {"auth", "Sign-in failed. Please try again or contact support."},
    {"opencodeAuth", "OpenCode sign-in failed. Please retry from Settings."},
    {"tiktok", "TikTok error: Unable to complete that action. Please try again."},
    {"opencode", "OpenCode error: The assistant ran into a problem. Please start a new chat."},
    {"voice", "Voice input failed. Please try again."},
    {"generation", "Generation error: We couldn't complete that request."},
    {"render", "Render error: The export didn't complete. Please try again."},
    {"workspace", "Workspace error: We couldn't load that."},
    {"feedback", "We couldn't submit your feedback. Please try again."},
    {"importFlow", "Import error: That file couldn't be imported."},
    {"captions", "We couldn't load that video."},
    {"backgroundRemoval", "Background removal failed. Please try again."},
    {"save", "Save error: We couldn't save your project."},
    {"copy", "Copy error: We couldn't copy that project."},
    {"generic", "Something went wrong. Please try again."},
};
// Checks the number of rows only. Two swapped rows still compile and give categories each other's
// text, so a new category needs its row at the matching position and 16 raised here and in the
// array type of allUserFacingErrorCategories().
static_assert(std::size(categoryTexts) == 16);

// No range check: the value must be one of the declared enumerators, because it is used directly
// as the array index.
const CategoryText &textsOf(UserFacingErrorCategory category)
{
    return categoryTexts[static_cast<int>(category)];
}

// Matches a whole argument exactly, so "--verbose-user-errors=1" does not count.
bool asksForVerboseErrors(const QStringList &launchArguments)
{
    return launchArguments.contains(QStringLiteral("--verbose-user-errors"));
}

// Before the application object exists there are no arguments to read; the empty list then means
// the normal, non-verbose behaviour.
QStringList currentLaunchArguments()
{
    return QCoreApplication::instance() ? QCoreApplication::arguments() : QStringList{};
}

// Prefers the QString kept by UserFacingError; any other exception, UserOnboardingError included,
// is read through what() as UTF-8.
QString errorDescription(const std::exception &error)
{
    if (const auto *described = dynamic_cast<const UserFacingError *>(&error))
        return described->description();
    return QString::fromUtf8(error.what());
}

} // namespace

const std::array<UserFacingErrorCategory, 16> &allUserFacingErrorCategories()
{
    static const std::array<UserFacingErrorCategory, 16> cases = [] {
        // Casting the index yields every case only while the enumerators keep their implicit
        // values 0 to 15.
        std::array<UserFacingErrorCategory, 16> all{};
        for (std::size_t index = 0; index < all.size(); ++index)
            all[index] = static_cast<UserFacingErrorCategory>(index);
        return all;
    }();
    return cases;
}

QString userFacingErrorCategoryName(UserFacingErrorCategory category)
{
    return QString::fromLatin1(textsOf(category).name);
}

QString genericMessage(UserFacingErrorCategory category)
{
    return QString::fromUtf8(textsOf(category).message);
}

QString userFacingMessage(const QString &rawText, UserFacingErrorCategory category)
{
    return userFacingMessage(rawText, category, currentLaunchArguments());
}

QString userFacingMessage(const QString &rawText, UserFacingErrorCategory category, const QStringList &launchArguments)
{
    // Tested first, so verbose mode returns the text untrimmed and writes no log line.
    if (asksForVerboseErrors(launchArguments))
        return rawText;
    const QString trimmed = Text::trimmingWhitespaceAndNewlines(rawText);
    // Blank input comes back as it was, whitespace included, and is not logged. By contrast "
    // timeout \n" under render logs original="timeout" and returns the render sentence.
    if (trimmed.isEmpty())
        return rawText;
    logUserFacingSanitize(category, trimmed);
    return genericMessage(category);
}

QString userFacingMessage(const std::exception &error, UserFacingErrorCategory category)
{
    return userFacingMessage(error, category, currentLaunchArguments());
}

QString userFacingMessage(const std::exception &error, UserFacingErrorCategory category,
                          const QStringList &launchArguments)
{
    const QString description = errorDescription(error);
    // A description meant for users returns before the logging step, so only replaced texts leave
    // a sanitize line.
    if (asksForVerboseErrors(launchArguments) || isAlreadyUserFacing(error))
        return description;
    const QString trimmed = Text::trimmingWhitespaceAndNewlines(description);
    if (trimmed.isEmpty())
        return description;
    logUserFacingSanitize(category, trimmed);
    return genericMessage(category);
}

// False for exceptions not derived from UserFacingError, and for derived ones whose current case
// withholds its description.
bool isAlreadyUserFacing(const std::exception &error)
{
    const auto *described = dynamic_cast<const UserFacingError *>(&error);
    return described && described->descriptionIsUserFacing();
}

QString userFacingSanitizeLogMessage(UserFacingErrorCategory category, const QString &original)
{
    QString text = original;
    const qsizetype count = Text::graphemeCount(original);
    // 240 graphemes are kept whole; 241 become the first 240 followed by "…(truncated, original
    // was 241 chars)".
    if (count > sanitizeLogLimit)
        text = Text::graphemePrefix(original, sanitizeLogLimit) + QStringLiteral("…(truncated, original was ")
               + QString::number(count) + QStringLiteral(" chars)");
    return QStringLiteral("category=") + userFacingErrorCategoryName(category) + QStringLiteral(" original=\"")
           + text + QLatin1Char('"');
}

void logUserFacingSanitize(UserFacingErrorCategory category, const QString &original)
{
    LoggingService::write(LoggingService::LogLevel::debug, QStringLiteral("user_facing.sanitize"),
                          userFacingSanitizeLogMessage(category, original));
}

} // namespace quorvel
