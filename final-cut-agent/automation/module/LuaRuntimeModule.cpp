// The "lua-runtime" module: Lua 5.4 and the runtime's native modules behind LuaRuntimeFactory.

#include "final-cut-agent/automation/module/SandboxedLuaRuntime.h"
#include "platform/foundation/LoadableModule.h"

QUORVEL_MODULE_ENTRY const quorvel::LuaRuntimeFactory *quorvel_lua_runtime()
{
    static const quorvel::SandboxedLuaRuntimeFactory factory;
    return &factory;
}
