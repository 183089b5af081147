#include "final-cut-agent/automation/QuorvelCommandPostRuntimeHost.h"

#include "platform/foundation/BoundedFile.h"
#include "platform/foundation/FileSystemError.h"
#include "platform/foundation/LoadableModule.h"
#include "platform/foundation/LogSink.h"

#include <QFileInfo>

namespace quorvel {

namespace {

const QString logCategory = QStringLiteral("QuorvelCommandPostRuntime");
constexpr qint64 maximumBootstrapBytes = 1024 * 1024;
constexpr int informationLevel = 3;

} // namespace

QuorvelCommandPostRuntimeHost::QuorvelCommandPostRuntimeHost(LuaLimits limits)
    : m_limits(limits)
{
}

QuorvelCommandPostRuntimeHost::~QuorvelCommandPostRuntimeHost() = default;

QVariantMap QuorvelCommandPostRuntimeHost::startupReport() const
{
    const std::lock_guard guard(m_luaLock);
    return m_startupReport;
}

void QuorvelCommandPostRuntimeHost::start(const QString &bootstrapPath, const QString &extensionsPath,
                                          const QString &nativeModulesPath)
{
    const std::lock_guard guard(m_luaLock);
    if (m_started)
        throw QuorvelCommandPostRuntimeError(2, QStringLiteral("The embedded CommandPost runtime has already started."));
    for (const QString &path : {bootstrapPath, extensionsPath, nativeModulesPath})
        if (!QFileInfo::exists(path))
            throw QuorvelCommandPostRuntimeError(1, QStringLiteral("Embedded CommandPost runtime path is missing: ") + path);

    // A failed start leaves no half-built state behind: the next start makes a fresh one.
    m_skin.reset();
    try {
        m_skin = LuaRuntimeFactory::shared().make(m_limits, extensionsPath,
                                                  [](const QString &line) { logForLuaSkin(informationLevel, line); });
    } catch (const LoadableModuleError &error) {
        throw QuorvelCommandPostRuntimeError(3, QStringLiteral("LuaSkin did not create a Lua state: ") + error.description());
    }
    if (!m_skin)
        throw QuorvelCommandPostRuntimeError(3, QStringLiteral("LuaSkin did not create a Lua state."));

    QByteArray source;
    try {
        source = BoundedFile::read(bootstrapPath, maximumBootstrapBytes);
    } catch (const FileSystemError &error) {
        throw QuorvelCommandPostRuntimeError(3, QStringLiteral("Could not load embedded CommandPost bootstrap: ") + error.description());
    }
    const QVariant report = valueOf(m_skin->run(source, QStringLiteral("@bootstrap.lua"), {extensionsPath, nativeModulesPath}),
                                    QStringLiteral("Could not load embedded CommandPost bootstrap"),
                                    QStringLiteral("Embedded CommandPost bootstrap failed"));
    if (report.typeId() != QMetaType::QVariantMap)
        throw QuorvelCommandPostRuntimeError(5, QStringLiteral("Embedded CommandPost bootstrap returned an invalid startup report."));
    m_startupReport = report.toMap();
    m_started = true;
}

QVariant QuorvelCommandPostRuntimeHost::evaluateLua(const QString &source)
{
    const std::lock_guard guard(m_luaLock);
    if (!m_started || !m_skin)
        throw QuorvelCommandPostRuntimeError(4, QStringLiteral("The embedded CommandPost runtime is not started."));
    QVariant result = valueOf(m_skin->run(source.toUtf8(), QStringLiteral("=evaluateLua"), {}),
                              QStringLiteral("Could not compile embedded CommandPost Lua"),
                              QStringLiteral("Embedded CommandPost Lua failed"));
    m_skin->collectGarbage();
    return result;
}

QVariant QuorvelCommandPostRuntimeHost::valueOf(LuaOutcome outcome, const QString &compilePrefix, const QString &runPrefix)
{
    switch (outcome.stage) {
    case LuaOutcome::Stage::done:
        return std::move(outcome.value);
    case LuaOutcome::Stage::compile:
        throw QuorvelCommandPostRuntimeError(3, compilePrefix + QStringLiteral(": ") + outcome.message);
    case LuaOutcome::Stage::run:
        break;
    }
    throw QuorvelCommandPostRuntimeError(4, runPrefix + QStringLiteral(": ") + outcome.message);
}

void QuorvelCommandPostRuntimeHost::logForLuaSkin(int level, const QString &message)
{
    LogSink::info(logCategory, QStringLiteral("LuaSkin[%1]: ").arg(level) + message);
}

} // namespace quorvel
