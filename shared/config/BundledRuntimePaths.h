#pragma once

#include "platform/foundation/QuorvelError.h"

#include <QString>

// Files the application ships or provisions: the Node.js executable (the managed copy that
// runtime provisioning extracts first, then the one among the bundle's resources) and the
// Remotion project template copied into workspaces.
namespace quorvel::BundledRuntimePaths {

class PathError : public QuorvelError {
public:
    enum class Kind { missingResources };

    PathError(Kind kind, QString message);

    Kind kind() const { return m_kind; }
    const QString &message() const { return m_message; }
    // "BundledRuntimePaths: " followed by the message.
    QString description() const;

private:
    Kind m_kind;
    QString m_message;
};

// The managed runtime's "runtimes/node/bin/node" when executable, else Resources/Node/bin/node.
QString nodeExecutableURL();
// Resources/RemotionTemplate, which must hold a "package.json".
QString remotionTemplateDirectory();

} // namespace quorvel::BundledRuntimePaths
