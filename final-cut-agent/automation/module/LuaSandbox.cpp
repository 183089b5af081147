/*
 * Runs Lua under a memory cap and a time limit, with a reduced set of libraries and its own print
 * and require. The state's allocator carries a pointer to the sandbox's data, which is how the C
 * functions called by Lua find the limits, the print handler and the modules folder. A caller
 * loads a chunk, pushes its arguments, runs it through protectedCall and converts what is left on
 * the stack with toVariant. Preloaded openers take precedence over module files, and a loaded
 * module is kept for later calls to require.
 */
#include "final-cut-agent/automation/module/LuaSandbox.h"

#include "platform/foundation/BoundedFile.h"
#include "platform/foundation/FileSystemError.h"
#include "platform/foundation/LogSink.h"

#include <QVariantList>
#include <QVariantMap>

#include <lua.hpp>

#include <cstdlib>
#include <map>

namespace quorvel {

namespace {

// How many VM instructions run between two looks at the clock.
constexpr int instructionsPerDeadlineCheck = 10000;
// Bounds the recursion when tables are converted, which also brings a table that contains itself
// to an end.
constexpr int maximumConversionDepth = 32;

} // namespace

struct LuaSandbox::Impl {
    LuaLimits limits;
    // Bytes currently held by Lua, kept up to date by the allocator alone and compared with the
    // cap before a block grows.
    std::size_t memoryInUse = 0;
    lua_State *L = nullptr;
    QString modulesDirectory;
    std::function<void(const QString &)> printHandler;
    // The latest possible time means no limit. A real deadline is set only while protectedCall
    // runs.
    std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::time_point::max();

    // Recovers the data from the allocator's user pointer, so it works in any C function of this
    // state without a global or an upvalue.
    static Impl &of(lua_State *L)
    {
        void *userData = nullptr;
        lua_getallocf(L, &userData);
        return *static_cast<Impl *>(userData);
    }
};

namespace {

// Counts every byte Lua holds and refuses growth past the cap; Lua turns the refusal into a
// "not enough memory" error and frees what it can.
void *limitedAllocate(void *userData, void *block, std::size_t oldSize, std::size_t newSize)
{
    auto &impl = *static_cast<LuaSandbox::Impl *>(userData);
    // For a new block Lua passes a code for the kind of object as the old size, not a number of
    // bytes, so it must not be counted.
    const std::size_t held = block ? oldSize : 0;
    if (newSize == 0) {
        std::free(block);
        impl.memoryInUse -= held;
        return nullptr;
    }
    // The block's old size is taken off before the new one is added. With a cap of 100 and 90 in
    // use, growing a block from 20 to 35 would make 105 and is refused, while growing it to 30
    // makes exactly 100 and passes. Shrinking skips the test.
    if (newSize > held && impl.memoryInUse - held + newSize > impl.limits.memoryLimitBytes)
        return nullptr;
    void *grown = std::realloc(block, newSize);
    // On failure the old block is still valid and still Lua's, so the count stays as it was.
    if (!grown)
        return nullptr;
    impl.memoryInUse = impl.memoryInUse - held + newSize;
    return grown;
}

// Called by the VM after a set count of instructions. While there is time left it returns and the
// script goes on.
void deadlineHook(lua_State *L, lua_Debug *)
{
    auto &impl = LuaSandbox::Impl::of(L);
    if (std::chrono::steady_clock::now() < impl.deadline)
        return;
    // From here on every instruction fails, so a script that catches the error with pcall
    // cannot go on running: the first instruction after the pcall fails again.
    lua_sethook(L, deadlineHook, LUA_MASKCOUNT, 1);
    luaL_error(L, "the Lua chunk ran past its time limit of %d ms", int(impl.limits.timeLimit.count()));
}

int tracebackHandler(lua_State *L)
{
    // An error value without a string form stays as it is, so the caller can say so.
    const char *message = lua_tostring(L, 1);
    if (!message) {
        lua_settop(L, 1);
        return 1;
    }
    // Level 1 leaves this handler out of the trace. It has to be built here, before the stack
    // unwinds, because after lua_pcall returns the failing calls are gone.
    luaL_traceback(L, L, message, 1);
    return 1;
}

// Lua errors unwind with longjmp, which skips C++ destructors: the C functions here keep no
// C++ object alive across a call that may raise.
int printToLog(lua_State *L)
{
    const int count = lua_gettop(L);
    for (int i = 1; i <= count; ++i) {
        luaL_tolstring(L, i, nullptr);
        if (i < count)
            lua_pushliteral(L, "\t");
    }
    // Three arguments left three strings and two tabs on the stack, so 2 * 3 - 1 = 5 values are
    // joined. With no arguments, joining zero values pushes an empty string and an empty line is
    // printed.
    lua_concat(L, count > 0 ? 2 * count - 1 : 0);
    std::size_t length = 0;
    const char *line = lua_tolstring(L, -1, &length);
    auto &impl = LuaSandbox::Impl::of(L);
    if (impl.printHandler)
        impl.printHandler(QString::fromUtf8(line, qsizetype(length)));
    return 0;
}

// A module name is dot-separated words of letters, digits and underscores, so the file it
// names always lies inside the modules folder.
bool isSafeModuleName(const char *name)
{
    // True at the start and after a dot, where a letter, digit or underscore must follow. "a.b"
    // passes, while "", ".a", "a..b" and "a." fail, as does any name with a slash.
    bool wordStart = true;
    for (const char *c = name; *c; ++c) {
        const bool word = (*c >= 'a' && *c <= 'z') || (*c >= 'A' && *c <= 'Z') || (*c >= '0' && *c <= '9') || *c == '_';
        if (*c == '.' && !wordStart)
            wordStart = true;
        else if (word)
            wordStart = false;
        else
            return false;
    }
    return !wordStart;
}

// Lua's own status codes are zero or positive, so this value cannot be mistaken for one.
constexpr int moduleFileNotFound = -1;

// Pushes the module's loader (a function) and gives LUA_OK, or pushes the compile error and
// gives its code, or pushes nothing and gives moduleFileNotFound. Raises nothing, so its C++
// objects are always destroyed.
int pushModuleFileLoader(lua_State *L, const char *name)
{
    auto &impl = LuaSandbox::Impl::of(L);
    if (impl.modulesDirectory.isEmpty() || !isSafeModuleName(name))
        return moduleFileNotFound;
    const QString relative = QString::fromUtf8(name).replace(QLatin1Char('.'), QLatin1Char('/'));
    // "a.b" is looked up as a/b.lua and then as a/b/init.lua. The first file that can be read
    // decides, even if it does not compile.
    for (const QString &candidate : {relative + QStringLiteral(".lua"), relative + QStringLiteral("/init.lua")}) {
        QByteArray source;
        try {
            source = BoundedFile::read(impl.modulesDirectory + QLatin1Char('/') + candidate, impl.limits.maximumModuleBytes);
        } catch (const FileSystemError &) {
            continue;
        }
        // The leading "@" tells Lua that the chunk's name is a file name, so error messages show
        // it as a path with line numbers.
        const QByteArray chunkName = "@" + candidate.toUtf8();
        // Mode "t" accepts source text and refuses precompiled chunks.
        return luaL_loadbufferx(L, source.constData(), std::size_t(source.size()), chunkName.constData(), "t");
    }
    return moduleFileNotFound;
}

// Looks in the loaded modules, then in the preloaded openers, then in the modules folder. The
// table of loaded modules stays at stack index 2 throughout, because the last step stores the
// result there.
int requireModule(lua_State *L)
{
    const char *name = luaL_checkstring(L, 1);
    lua_settop(L, 1);
    luaL_getsubtable(L, LUA_REGISTRYINDEX, LUA_LOADED_TABLE);  // 2
    if (lua_getfield(L, 2, name) != LUA_TNIL)
        return 1;
    lua_pop(L, 1);
    luaL_getsubtable(L, LUA_REGISTRYINDEX, LUA_PRELOAD_TABLE);
    if (lua_getfield(L, -1, name) != LUA_TFUNCTION) {
        // Removes both the value found and the preload table, so the loader from a file lands in
        // the same place as a preloaded one.
        lua_pop(L, 2);
        const int status = pushModuleFileLoader(L, name);
        if (status == moduleFileNotFound)
            return luaL_error(L, "module '%s' not found", name);
        if (status != LUA_OK)
            return lua_error(L);
    } else {
        // Takes the preload table out from under the opener, leaving the opener on top, as on the
        // other path.
        lua_remove(L, -2);
    }
    lua_pushstring(L, name);
    lua_call(L, 1, 1);
    // A module that returns nothing is recorded as true. A nil entry would count as not loaded,
    // and the next require would run the module again.
    if (lua_isnil(L, -1)) {
        lua_pop(L, 1);
        lua_pushboolean(L, 1);
    }
    lua_pushvalue(L, -1);
    lua_setfield(L, 2, name);
    return 1;
}

// Opens the base, string, table, math, utf8 and coroutine libraries, and leaves out io, os, debug
// and the standard package library.
void openReducedLibraries(lua_State *L)
{
    const luaL_Reg libraries[] = {
        {LUA_GNAME, luaopen_base},          {LUA_STRLIBNAME, luaopen_string}, {LUA_TABLIBNAME, luaopen_table},
        {LUA_MATHLIBNAME, luaopen_math},    {LUA_UTF8LIBNAME, luaopen_utf8},  {LUA_COLIBNAME, luaopen_coroutine},
    };
    for (const auto &library : libraries) {
        luaL_requiref(L, library.name, library.func, 1);
        lua_pop(L, 1);
    }
    lua_pushglobaltable(L);
    // The base library has just defined these, so they can be removed only after it is opened.
    // They would let a script compile or run further chunks without going through require.
    for (const char *removed : {"dofile", "loadfile", "load"}) {
        lua_pushnil(L);
        lua_setfield(L, -2, removed);
    }
    lua_pushcfunction(L, printToLog);
    lua_setfield(L, -2, "print");
    lua_pushcfunction(L, requireModule);
    lua_setfield(L, -2, "require");
    // package.loaded and package.preload, for modules that look themselves up.
    lua_newtable(L);
    // The registry's own tables are shared here, not copied, so an entry a script sets in
    // package.loaded or package.preload is seen by require.
    luaL_getsubtable(L, LUA_REGISTRYINDEX, LUA_LOADED_TABLE);
    lua_setfield(L, -2, "loaded");
    luaL_getsubtable(L, LUA_REGISTRYINDEX, LUA_PRELOAD_TABLE);
    lua_setfield(L, -2, "preload");
    lua_setfield(L, -2, "package");
    lua_pop(L, 1);
}

// Gives library setup the form lua_pcall needs, so running out of memory there comes back as a
// status instead of reaching the panic handler.
int openLibrariesProtected(lua_State *L)
{
    openReducedLibraries(L);
    return 0;
}

QVariant luaValueToVariant(lua_State *L, int index, int depth);

QVariant luaTableToVariant(lua_State *L, int index, int depth)
{
    if (depth >= maximumConversionDepth || !lua_checkstack(L, 3))
        return QStringLiteral("table");
    // The pushes below shift relative indexes: -1 would soon mean the key or value and no longer
    // the table.
    index = lua_absindex(L, index);
    std::map<lua_Integer, QVariant> positional;
    QVariantMap keyed;
    bool onlyPositional = true;
    lua_pushnil(L);
    while (lua_next(L, index) != 0) {
        // The key stays untouched for lua_next: numbers are read, never converted in place.
        const int keyType = lua_type(L, -2);
        QVariant value = luaValueToVariant(L, -1, depth + 1);
        if (keyType == LUA_TNUMBER && lua_isinteger(L, -2)) {
            // Collected in a sorted map because lua_next visits keys in no fixed order.
            positional.emplace(lua_tointeger(L, -2), value);
        } else {
            onlyPositional = false;
            if (keyType == LUA_TSTRING) {
                std::size_t length = 0;
                const char *text = lua_tolstring(L, -2, &length);
                keyed.insert(QString::fromUtf8(text, qsizetype(length)), value);
            } else if (keyType == LUA_TNUMBER) {
                // Seventeen significant digits are enough to tell any two doubles apart, so
                // distinct fractional keys keep distinct names. Keys that are neither strings nor
                // numbers are left out, yet still rule out a list.
                keyed.insert(QString::number(lua_tonumber(L, -2), 'g', 17), value);
            }
        }
        lua_pop(L, 1);
    }
    // Integer keys are distinct, so starting at 1 and ending at the count proves there are no
    // gaps. {10, 20, 30} has keys 1 to 3 and becomes a list. Keys 1 and 3 alone end at 3 with a
    // count of 2, so they become a map with the keys "1" and "3". An empty table becomes an empty
    // map.
    const bool isSequence = onlyPositional && !positional.empty() && positional.begin()->first == 1
        && positional.rbegin()->first == lua_Integer(positional.size());
    if (isSequence) {
        QVariantList list;
        list.reserve(qsizetype(positional.size()));
        for (auto &[key, value] : positional)
            list.append(std::move(value));
        return list;
    }
    // Added after the string keys, so the integer key 1 replaces an entry under the string key
    // "1".
    for (auto &[key, value] : positional)
        keyed.insert(QString::number(key), std::move(value));
    return keyed;
}

QVariant luaValueToVariant(lua_State *L, int index, int depth)
{
    switch (lua_type(L, index)) {
    case LUA_TNIL:
    case LUA_TNONE:
        return {};
    case LUA_TBOOLEAN:
        return bool(lua_toboolean(L, index));
    case LUA_TNUMBER:
        // Lua's two number kinds stay apart: 3 becomes a 64-bit integer and 3.0 a double.
        if (lua_isinteger(L, index))
            return qint64(lua_tointeger(L, index));
        return double(lua_tonumber(L, index));
    case LUA_TSTRING: {
        std::size_t length = 0;
        const char *text = lua_tolstring(L, index, &length);
        return QString::fromUtf8(text, qsizetype(length));
    }
    case LUA_TTABLE:
        return luaTableToVariant(L, index, depth);
    default:
        // Functions, userdata and threads have no counterpart, so the name of their type stands in
        // for them.
        return QString::fromUtf8(luaL_typename(L, index));
    }
}

} // namespace

LuaSandbox::LuaSandbox(LuaLimits limits)
    : m_impl(std::make_unique<Impl>())
{
    // The limits must be in place before the state is created, because its first allocation is
    // already checked against the cap.
    m_impl->limits = limits;
    m_impl->L = lua_newstate(limitedAllocate, m_impl.get());
    if (!m_impl->L)
        return;
    lua_atpanic(m_impl->L, [](lua_State *L) -> int {
        // Every call into Lua here is protected; reaching this is a bug, not a script's fault.
        LogSink::write(LogSink::Level::error, QStringLiteral("QuorvelCommandPostRuntime"),
                       QStringLiteral("LuaSkin catastrophe: ") + QString::fromUtf8(lua_tostring(L, -1)));
        std::abort();
    });
    lua_pushcfunction(m_impl->L, openLibrariesProtected);
    if (lua_pcall(m_impl->L, 0, 0, 0) != LUA_OK) {
        // A state with half its libraries is not kept. A null state() is how a caller learns that
        // construction failed.
        lua_close(m_impl->L);
        m_impl->L = nullptr;
    }
}

LuaSandbox::~LuaSandbox()
{
    // Closing runs pending __gc methods and frees memory through the allocator, which still writes
    // to m_impl. It therefore has to happen here, before the members are destroyed.
    if (m_impl->L)
        lua_close(m_impl->L);
}

lua_State *LuaSandbox::state() const { return m_impl->L; }

void LuaSandbox::setModulesDirectory(const QString &directory) { m_impl->modulesDirectory = directory; }

void LuaSandbox::setPrintHandler(std::function<void(const QString &)> handler) { m_impl->printHandler = std::move(handler); }

// Stores the opener without running it. The first require of that name calls it and keeps its
// result.
void LuaSandbox::addPreload(const char *name, int (*opener)(lua_State *))
{
    lua_State *L = m_impl->L;
    luaL_getsubtable(L, LUA_REGISTRYINDEX, LUA_PRELOAD_TABLE);
    lua_pushcfunction(L, opener);
    lua_setfield(L, -2, name);
    lua_pop(L, 1);
}

// Compiles without running. The chunk, or the error message if the status is not LUA_OK, is left
// on top of the stack for the caller.
int LuaSandbox::load(const QByteArray &source, const QString &chunkName)
{
    const QByteArray name = chunkName.toUtf8();
    return luaL_loadbufferx(m_impl->L, source.constData(), std::size_t(source.size()), name.constData(), "t");
}

// Expects the function and then its arguments on top of the stack, and replaces them with the
// results or with a single error value.
int LuaSandbox::protectedCall(int argumentCount, int resultCount)
{
    lua_State *L = m_impl->L;
    // With a function and two arguments on an otherwise empty stack, 3 - 2 = 1 is the function's
    // place. The handler is inserted there and moves the function up to 2, so the index names the
    // handler from then on.
    const int functionIndex = lua_gettop(L) - argumentCount;
    lua_pushcfunction(L, tracebackHandler);
    lua_insert(L, functionIndex);
    m_impl->deadline = std::chrono::steady_clock::now() + m_impl->limits.timeLimit;
    lua_sethook(L, deadlineHook, LUA_MASKCOUNT, instructionsPerDeadlineCheck);
    const int status = lua_pcall(L, argumentCount, resultCount, functionIndex);
    // Also clears the hook that fires on every instruction after a timeout, which would otherwise
    // break the next use of the state.
    lua_sethook(L, nullptr, 0, 0);
    m_impl->deadline = std::chrono::steady_clock::time_point::max();
    // The handler lies below the results, so removing it moves them down to where the function
    // was.
    lua_remove(L, functionIndex);
    return status;
}

QVariant LuaSandbox::toVariant(int index) const
{
    return luaValueToVariant(m_impl->L, index, 0);
}

std::size_t LuaSandbox::memoryInUse() const { return m_impl->memoryInUse; }

} // namespace quorvel
