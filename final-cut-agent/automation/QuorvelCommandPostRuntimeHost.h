#pragma once

#include "final-cut-agent/automation/LuaRuntime.h"
#include "final-cut-agent/automation/QuorvelCommandPostRuntimeError.h"

#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <atomic>
#include <memory>
#include <mutex>

namespace quorvel {

// Owns the embedded Lua runtime: one sandboxed Lua state with the native modules (Lua itself is
// loaded with the first start), the lock around it, the bootstrap run once, and the evaluation
// of chunks. Failures throw QuorvelCommandPostRuntimeError with the domain's codes.
class QuorvelCommandPostRuntimeHost {
public:
    explicit QuorvelCommandPostRuntimeHost(LuaLimits limits = {});
    ~QuorvelCommandPostRuntimeHost();

    // False until a bootstrap has succeeded; never reset. Read without the lock.
    bool isStarted() const { return m_started.load(); }
    QVariantMap startupReport() const;

    // Checks the three paths, makes the Lua state, runs the bootstrap with the extensions and
    // native-modules paths as its two arguments and keeps the table it returns.
    void start(const QString &bootstrapPath, const QString &extensionsPath, const QString &nativeModulesPath);
    // Compiles and runs one chunk and gives its first result; an invalid QVariant for nil.
    QVariant evaluateLua(const QString &source);

    // Where the runtime's log lines go ("[QuorvelCommandPostRuntime] LuaSkin[<level>]: ...");
    // Lua's print writes at the information level, 3.
    static void logForLuaSkin(int level, const QString &message);

private:
    // The outcome's value, or the error of the stage it failed at: code 3 with compilePrefix,
    // 4 with runPrefix.
    static QVariant valueOf(LuaOutcome outcome, const QString &compilePrefix, const QString &runPrefix);

    LuaLimits m_limits;
    std::atomic<bool> m_started{false};
    QVariantMap m_startupReport;
    // Guards every use of the Lua state; recursive so that a nested call from the same thread
    // re-enters instead of deadlocking.
    mutable std::recursive_mutex m_luaLock;
    std::unique_ptr<LuaRuntime> m_skin;
};

} // namespace quorvel
