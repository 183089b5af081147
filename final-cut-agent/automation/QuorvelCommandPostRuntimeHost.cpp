#include "final-cut-agent/automation/QuorvelCommandPostRuntimeHost.h"

#include "final-cut-agent/automation/LuaNativeModules.h"
#include "platform/foundation/BoundedFile.h"
#include "platform/foundation/FileSystemError.h"
#include "platform/foundation/LogSink.h"

#include <QFileInfo>

#include <lua.hpp>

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
    m_skin = std::make_unique<LuaSandbox>(m_limits);
    lua_State *L = m_skin->state();
    if (!L)
        throw QuorvelCommandPostRuntimeError(3, QStringLiteral("LuaSkin did not create a Lua state."));
    m_skin->setModulesDirectory(extensionsPath);
    m_skin->setPrintHandler([](const QString &line) { logForLuaSkin(informationLevel, line); });
    registerLuaNativeModules(*m_skin);

    QByteArray source;
    try {
        source = BoundedFile::read(bootstrapPath, maximumBootstrapBytes);
    } catch (const FileSystemError &error) {
        throw QuorvelCommandPostRuntimeError(3, QStringLiteral("Could not load embedded CommandPost bootstrap: ") + error.description());
    }
    if (m_skin->load(source, QStringLiteral("@bootstrap.lua")) != LUA_OK)
        throw luaError(3, QStringLiteral("Could not load embedded CommandPost bootstrap"));
    lua_pushstring(L, QFile::encodeName(extensionsPath).constData());
    lua_pushstring(L, QFile::encodeName(nativeModulesPath).constData());
    if (m_skin->protectedCall(2, 1) != LUA_OK)
        throw luaError(4, QStringLiteral("Embedded CommandPost bootstrap failed"));
    const QVariant report = m_skin->toVariant(-1);
    lua_pop(L, 1);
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
    lua_State *L = m_skin->state();
    if (m_skin->load(source.toUtf8(), QStringLiteral("=evaluateLua")) != LUA_OK)
        throw luaError(3, QStringLiteral("Could not compile embedded CommandPost Lua"));
    if (m_skin->protectedCall(0, 1) != LUA_OK)
        throw luaError(4, QStringLiteral("Embedded CommandPost Lua failed"));
    QVariant result = m_skin->toVariant(-1);
    lua_pop(L, 1);
    // A finished chunk's garbage is collected now, so one evaluation's tables never count
    // against the next one's memory.
    lua_gc(L, LUA_GCCOLLECT);
    return result;
}

QuorvelCommandPostRuntimeError QuorvelCommandPostRuntimeHost::luaError(int code, const QString &prefix)
{
    lua_State *L = m_skin->state();
    const int type = lua_type(L, -1);
    const char *text = type == LUA_TSTRING || type == LUA_TNUMBER ? lua_tostring(L, -1) : nullptr;
    const QString message = prefix + QStringLiteral(": ") + (text ? QString::fromUtf8(text) : QStringLiteral("unknown Lua error"));
    lua_pop(L, 1);
    return {code, message};
}

void QuorvelCommandPostRuntimeHost::logForLuaSkin(int level, const QString &message)
{
    LogSink::info(logCategory, QStringLiteral("LuaSkin[%1]: ").arg(level) + message);
}

} // namespace quorvel
