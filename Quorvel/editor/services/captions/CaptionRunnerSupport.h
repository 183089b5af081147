#pragma once

#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <optional>

// What the two command-line runners and caption generation share.
namespace quorvel::CaptionRunnerSupport {

// "true" when called on the application's main thread, else "false".
QString mainThreadText();

// The user id of the editor session snapshot ("quorvel-auth-session.json"), which the signed-in
// application shares with every process of the user; none without a session or when it cannot
// be read.
std::optional<QString> signedInUserId();

// The argument list as Swift prints an array of strings: ["a", "b"].
QString printedArguments(const QStringList &arguments);

// Runs the task to its end on this thread with its event loop turning (the speech-to-text
// client's polls run there) and gives its status. The task must not throw.
int blockUntilDone(QCoro::Task<int> &&task);

} // namespace quorvel::CaptionRunnerSupport
