/*
 * Runs Lua scripts in one sandboxed state and turns each result or error into a LuaOutcome. The
 * factory hands out a runtime only when its Lua state exists, which is why run() and
 * collectGarbage() use the state unchecked. A run compiles, pushes its paths, calls and converts,
 * then pops the result or message, because the same state serves later runs.
 */
#include "final-cut-agent/automation/module/SandboxedLuaRuntime.h"

#include "final-cut-agent/automation/module/LuaNativeModules.h"

#include <QFile>

#include <lua.hpp>

namespace quorvel {

SandboxedLuaRuntime::SandboxedLuaRuntime(const LuaLimits &limits, const QString &modulesDirectory,
                                         LuaRuntimeFactory::PrintHandler print)
    : m_sandbox(limits)
{
    // Without a state nothing can be registered; make() repeats this test and drops the object.
    if (!isValid())
        return;
    m_sandbox.setModulesDirectory(modulesDirectory);
    m_sandbox.setPrintHandler(std::move(print));
    registerLuaNativeModules(m_sandbox);
}

LuaOutcome SandboxedLuaRuntime::run(const QByteArray &source, const QString &chunkName, const QStringList &paths)
{
    lua_State *L = m_sandbox.state();
    if (m_sandbox.load(source, chunkName) != LUA_OK)
        return {LuaOutcome::Stage::compile, takeErrorText(), {}};
    // Each path becomes one string argument in list order, so two paths give an argument count of
    // 2.
    for (const QString &path : paths)
        lua_pushstring(L, QFile::encodeName(path).constData());
    if (m_sandbox.protectedCall(int(paths.size()), 1) != LUA_OK)
        return {LuaOutcome::Stage::run, takeErrorText(), {}};
    QVariant value = m_sandbox.toVariant(-1);
    lua_pop(L, 1);
    return {LuaOutcome::Stage::done, {}, std::move(value)};
}

void SandboxedLuaRuntime::collectGarbage()
{
    lua_gc(m_sandbox.state(), LUA_GCCOLLECT);
}

QString SandboxedLuaRuntime::takeErrorText()
{
    lua_State *L = m_sandbox.state();
    const int type = lua_type(L, -1);
    // An error value may be of a type that has no text, such as a table.
    const char *text = type == LUA_TSTRING || type == LUA_TNUMBER ? lua_tostring(L, -1) : nullptr;
    QString message = text ? QString::fromUtf8(text) : QStringLiteral("unknown Lua error");
    // The text must be copied before this pop, as the pointer belongs to the Lua value.
    lua_pop(L, 1);
    return message;
}

std::unique_ptr<LuaRuntime> SandboxedLuaRuntimeFactory::make(const LuaLimits &limits, const QString &modulesDirectory,
                                                             PrintHandler print) const
{
    auto runtime = std::make_unique<SandboxedLuaRuntime>(limits, modulesDirectory, std::move(print));
    if (!runtime->isValid())
        return nullptr;
    return runtime;
}

} // namespace quorvel
