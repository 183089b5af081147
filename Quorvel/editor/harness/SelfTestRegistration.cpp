// Registers the editor's self-test suites with the program's self-test entry while the program
// starts. Compiled into the application only; it runs nothing until "--run-tests" asks for a run.
#include "Quorvel/editor/harness/runner/SelfTestStart.h"
#include "Quorvel/editor/harness/suites/SelfTestSuites.h"
#include "shared/config/SelfTestEntry.h"

namespace {

int runEditorSuites(int argc, char **argv)
{
    return quorvel::SelfTestStart::run(argc, argv, quorvel::SelfTestSuites::casesOf);
}

const bool editorSuitesRegistered = (quorvel::SelfTestEntry::registerRunner(runEditorSuites), true);

} // namespace
