#include "final-cut-agent/automation/LuaRuntime.h"

#include "platform/foundation/LoadableModule.h"

namespace quorvel {

const LuaRuntimeFactory &LuaRuntimeFactory::shared()
{
    return loadModuleInterface<LuaRuntimeFactory>("lua-runtime", "quorvel_lua_runtime");
}

} // namespace quorvel
