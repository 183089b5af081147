#include "final-cut-agent/media/MediaManifestQueues.h"

#include "platform/foundation/Paths.h"

#include <QHash>

#include <memory>
#include <mutex>

namespace quorvel::MediaManifestQueues {

SerialQueue &forWorkspace(const QString &workspacePath)
{
    static std::mutex tableLock;
    // Never destroyed: a queue handed out stays valid until the process ends.
    static auto *table = new QHash<QString, std::shared_ptr<SerialQueue>>();
    const QString key = Paths::standardized(workspacePath);
    const std::lock_guard guard(tableLock);
    auto &queue = (*table)[key];
    if (!queue)
        queue = std::make_shared<SerialQueue>(QStringLiteral("media.manifest"));
    return *queue;
}

} // namespace quorvel::MediaManifestQueues
