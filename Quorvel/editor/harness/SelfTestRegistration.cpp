// Registers the self-test runner and the editor's suites with the program's self-test entry while
// the program starts. Compiled into the application only; it runs nothing until "--run-tests"
// asks for a run, and the run finds a suite among every part's registered suites.
#include "Quorvel/editor/harness/runner/SelfTestStart.h"
#include "Quorvel/editor/harness/suites/SelfTestSuites.h"
#include "shared/config/SelfTestEntry.h"

namespace {

int runRegisteredSuites(int argc, char **argv)
{
    return quorvel::SelfTestStart::run(argc, argv, quorvel::SelfTestEntry::casesOf);
}

const bool editorSuitesRegistered = (quorvel::SelfTestEntry::registerRunner(runRegisteredSuites),
                                     quorvel::SelfTestEntry::registerSuites(quorvel::SelfTestSuites::table()), true);

} // namespace
