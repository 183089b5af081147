#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>

namespace quorvel {

// Limits of one Lua state. A chunk that runs past its time is stopped by an instruction-count
// hook; an allocation past the memory cap fails as Lua's "not enough memory".
struct LuaLimits {
    std::chrono::milliseconds timeLimit{5000};
    std::size_t memoryLimitBytes = 64 * 1024 * 1024;
    qint64 maximumModuleBytes = 1024 * 1024;
};

// What one chunk gave: its first result, or the stage it failed at and the error's text.
struct LuaOutcome {
    enum class Stage { done, compile, run };
    Stage stage = Stage::done;
    QString message;  // "unknown Lua error" for an error value without a text form
    QVariant value;   // the first result as a plain value; invalid for nil
};

// One sandboxed Lua 5.4 state with the runtime's native modules ("hs.application",
// "hs.axuielement"), whose `require` also finds the text-only Lua files under its modules folder.
// Not thread-safe: the owner serialises every use.
class LuaRuntime {
public:
    virtual ~LuaRuntime() = default;

    // Compiles source (text, never bytecode) as chunkName and calls it, in protected mode and
    // within the time limit, with the paths as its arguments (in the file system's encoding).
    virtual LuaOutcome run(const QByteArray &source, const QString &chunkName, const QStringList &paths) = 0;
    // Frees what finished chunks left behind, so it never counts against the next one's memory.
    virtual void collectGarbage() = 0;
};

// Makes Lua states. It lives in the "lua-runtime" module, so that Lua is mapped only by a
// process that runs a chunk.
class LuaRuntimeFactory {
public:
    // Where `print` sends its line (the values joined by tabs).
    using PrintHandler = std::function<void(const QString &line)>;

    // A new state, or null when Lua could not create one.
    virtual std::unique_ptr<LuaRuntime> make(const LuaLimits &limits, const QString &modulesDirectory,
                                             PrintHandler print) const = 0;

    // The module's factory, the module loaded at the first call. Throws LoadableModuleError.
    static const LuaRuntimeFactory &shared();

protected:
    ~LuaRuntimeFactory() = default;
};

} // namespace quorvel
