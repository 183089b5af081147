/*
 * Wraps the real snapshot write so that each YAML text is kept first; the writer points at its
 * recorder, which must outlive it.
 */
#include "Quorvel/editor/harness/diagnostics/HarnessRecorders.h"

namespace quorvel::CurrentYAMLStateSerializerServiceTests {

CurrentYAMLStateSerializerService::Writer WriteRecorder::writer()
{
    return [this](const QString &yaml, const QString &workspacePath) {
        m_writtenYAMLs.append(yaml);
        return CurrentYAMLStateSerializerService::writeSnapshot(yaml, workspacePath);
    };
}

} // namespace quorvel::CurrentYAMLStateSerializerServiceTests
