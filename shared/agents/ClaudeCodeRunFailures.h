#pragma once

#include <QMap>
#include <QString>

// What a failed Claude Code print-mode run tells about itself, read the same way by the editor's
// backend and by the background agent's print runtime.
namespace quorvel::ClaudeCodeRunFailures {

// The text the sign-in checks read: the standard-error tail and the error text of the run's
// result event. Claude Code reports a missing sign-in only in that event, with standard error
// empty; the raw standard-output lines are not read, as they also carry the agent's own words.
QString signInCheckText(const QString &stderrTail, const QString &resultErrorText);

// The detail of an exit-status error: the standard-error tail, else the result event's error text.
QString exitDetail(const QString &stderrTail, const QString &resultErrorText);

// Whether standard error holds Claude Code's refusal to skip permission prompts for root.
bool isRootRefusal(const QString &stderrTail);

// The one-line error of a run that Claude Code refused because it runs as root.
QString rootRefusalMessage();

// Adds IS_SANDBOX=1, with which Claude Code lets a disposable container skip permission prompts
// as root, when the disposable-container setting is on.
void applyDisposableContainerSetting(QMap<QString, QString> &environment);

} // namespace quorvel::ClaudeCodeRunFailures
