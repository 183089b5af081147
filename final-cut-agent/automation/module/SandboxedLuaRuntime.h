#pragma once

#include "final-cut-agent/automation/LuaRuntime.h"
#include "final-cut-agent/automation/module/LuaSandbox.h"

namespace quorvel {

// LuaRuntime over one LuaSandbox with the native modules registered.
class SandboxedLuaRuntime final : public LuaRuntime {
public:
    SandboxedLuaRuntime(const LuaLimits &limits, const QString &modulesDirectory, LuaRuntimeFactory::PrintHandler print);

    bool isValid() const { return m_sandbox.state() != nullptr; }

    LuaOutcome run(const QByteArray &source, const QString &chunkName, const QStringList &paths) override;
    void collectGarbage() override;

private:
    // The error value on top of the stack as text, popped.
    QString takeErrorText();

    LuaSandbox m_sandbox;
};

// The factory the module hands out.
class SandboxedLuaRuntimeFactory final : public LuaRuntimeFactory {
public:
    std::unique_ptr<LuaRuntime> make(const LuaLimits &limits, const QString &modulesDirectory,
                                     PrintHandler print) const override;
};

} // namespace quorvel
