#pragma once

#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>

// What a failed Claude Code print-mode run tells about itself, read the same way by the editor's
// backend and by the background agent's print runtime.
namespace quorvel::ClaudeCodeRunFailures {

// The text the editor backend's sign-in check reads: the standard-error tail and the error text
// of the run's result event. Claude Code reports a missing sign-in only in that event, with standard error
// empty; the raw standard-output lines are not read, as they also carry the agent's own words.
QString signInCheckText(const QString &stderrTail, const QString &resultErrorText);

// The detail of an exit-status error: the standard-error tail, else the result event's error text.
QString exitDetail(const QString &stderrTail, const QString &resultErrorText);

// Whether standard error holds Claude Code's refusal to skip permission prompts for root.
bool isRootRefusal(const QString &stderrTail);

// The one-line error of a run that Claude Code refused because it runs as root.
QString rootRefusalMessage();

// Why Claude Code, run in a terminal, stopped before its session began, read from the lines of
// its screen: the line naming a missing sign-in ("Not logged in") or an unreachable service
// ("Unable to connect to Anthropic services", with the detail line after it); nothing when the
// screen shows neither. The root refusal is told apart by isRootRefusal().
std::optional<QString> recognisedTerminalReason(const QStringList &screenLines);

// The recognised reason, else the last non-empty lines of the screen (at most three, joined by
// " / "); empty for a blank screen.
QString terminalExitReason(const QStringList &screenLines);

} // namespace quorvel::ClaudeCodeRunFailures
