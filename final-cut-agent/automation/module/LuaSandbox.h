#pragma once

#include "final-cut-agent/automation/LuaRuntime.h"

#include <QByteArray>
#include <QString>
#include <QVariant>

#include <cstddef>
#include <functional>
#include <memory>

struct lua_State;

namespace quorvel {

// One Lua 5.4 state with a reduced standard library: base (without dofile, loadfile and load),
// string, table, math, utf8 and coroutine; no io, os, debug or package. `require` finds the
// modules registered with addPreload() and the text-only Lua files under one modules folder,
// read through the bounded reader; a name can never leave that folder and binary chunks are
// refused. `print` goes to the log. Not thread-safe: the owner serialises every use.
class LuaSandbox {
public:
    explicit LuaSandbox(LuaLimits limits = {});
    ~LuaSandbox();
    LuaSandbox(const LuaSandbox &) = delete;
    LuaSandbox &operator=(const LuaSandbox &) = delete;

    lua_State *state() const;

    void setModulesDirectory(const QString &directory);
    // Where `print` sends its line (the values joined by tabs); dropped when unset.
    void setPrintHandler(std::function<void(const QString &line)> handler);
    // A module that `require` gives by calling opener (a lua_CFunction) with the name.
    void addPreload(const char *name, int (*opener)(lua_State *));

    // Compiles text (never bytecode) into a function pushed on the stack; LUA_OK, or an error
    // code with the message pushed instead.
    int load(const QByteArray &source, const QString &chunkName);
    // Calls the function below its arguments in protected mode, within the time limit, with a
    // traceback appended to the message of an error. LUA_OK with the results pushed, or an
    // error code with the message pushed.
    int protectedCall(int argumentCount, int resultCount);

    // The value at index as a plain value: tables whose keys are 1..n become lists, other
    // tables maps (number keys as their text), strings, numbers and booleans themselves,
    // nil an invalid QVariant, anything else its type name.
    QVariant toVariant(int index) const;

    std::size_t memoryInUse() const;

    // The state's private data, reachable from the C functions it registers.
    struct Impl;

private:
    std::unique_ptr<Impl> m_impl;
};

} // namespace quorvel
