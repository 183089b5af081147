#pragma once

#include <QString>
#include <QTextStream>

namespace quorvel {

class FCPIntentHandler;
class QuorvelCommandPostRuntimeCoordinator;

// The background agent's self-tests: each runs one fixed sequence of checks in the agent's own
// process, writes one line per finding, "PASS" or "FAIL" first, and returns. The three
// task-based tests feed intents straight to the intent handler (no listener, no connection, no
// access token) and work on the real workspace and library they are given, as the panel
// would. A failed or throwing intent is reported in its line and the next step runs.
namespace BrokerSelfTests {

// The wire round trips of the timeline-mention messages, then the automation runtime's start
// and a probe script. Returns the exit status: 0 when every check passed, 1 otherwise.
int runCommandPostRuntimeSelfTest(QuorvelCommandPostRuntimeCoordinator &runtime, QTextStream &out);

void runViewSelfTest(const FCPIntentHandler &handler, const QString &workspacePath, QTextStream &out);
void runIntentSelfTest(const FCPIntentHandler &handler, const QString &workspacePath, QTextStream &out);
void runLibrarySelfTest(const FCPIntentHandler &handler, const QString &workspacePath, const QString &libraryPath,
                        QTextStream &out);

} // namespace BrokerSelfTests

} // namespace quorvel
