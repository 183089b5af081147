#pragma once

#include <QString>
#include <QStringList>

#include <array>
#include <exception>

// Errors that reach the screen are shown as a short generic message chosen by the area of the
// application in which they happened; the raw text goes to a debug log line. The launch argument
// "--verbose-user-errors" shows raw texts instead. Free functions without state, any thread.
namespace quorvel {

enum class UserFacingErrorCategory {
    project,
    auth,
    opencodeAuth,
    tiktok,
    opencode,
    voice,
    generation,
    render,
    workspace,
    feedback,
    importFlow,
    captions,
    backgroundRemoval,
    save,
    copy,
    generic,
};

// Every case in declaration order.
const std::array<UserFacingErrorCategory, 16> &allUserFacingErrorCategories();
// The case's name ("importFlow"), its textual form in the log line.
QString userFacingErrorCategoryName(UserFacingErrorCategory category);
QString genericMessage(UserFacingErrorCategory category);

// The text to show for a raw text: the generic message, or the raw text itself when it is blank
// or the launch arguments ask for verbose errors.
QString userFacingMessage(const QString &rawText, UserFacingErrorCategory category);
QString userFacingMessage(const QString &rawText, UserFacingErrorCategory category, const QStringList &launchArguments);
// The text to show for an error: its description when it is already written for users (or
// verbose errors are asked for, or it is blank), else the generic message.
QString userFacingMessage(const std::exception &error, UserFacingErrorCategory category);
QString userFacingMessage(const std::exception &error, UserFacingErrorCategory category,
                          const QStringList &launchArguments);
bool isAlreadyUserFacing(const std::exception &error);

// Writes the debug line "category=<name> original="<text>"" under "user_facing.sanitize", the text
// cut to 240 characters with a note of its full length.
void logUserFacingSanitize(UserFacingErrorCategory category, const QString &original);
// That line's message, built without writing it.
QString userFacingSanitizeLogMessage(UserFacingErrorCategory category, const QString &original);

} // namespace quorvel
