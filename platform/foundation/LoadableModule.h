#pragma once

#include "platform/foundation/QuorvelError.h"

#include <QString>

#include <exception>
#include <string>

// Shared objects of this build that a process maps on their first use. The code behind them
// links libraries (FFmpeg, Qt's GUI and D-Bus modules, FreeType) that the dynamic loader would
// otherwise map, relocate and keep resident in every process that links the static library,
// whether it ever draws a picture or not.
//
// A module is "<name>.so" in the modules folder: the bundle's "Contents/Frameworks/QuorvelModules"
// for a program inside one, else that folder of the build tree (tests, tools run from the build).
// Its one entry point is an extern "C" function without arguments that returns the module's
// interface object, which lives as long as the process. A module links everything it uses itself
// and never calls back into the program that loaded it.
namespace quorvel {

// A module that could not be used: its file is missing, the loader refused it (a library it
// needs is not installed) or it lacks its entry point.
class LoadableModuleError : public QuorvelError {
public:
    LoadableModuleError(QString moduleName, QString detail);

    const QString &moduleName() const { return m_moduleName; }
    // "The <name> module could not be loaded: <detail>"
    QString description() const;
    const char *what() const noexcept override { return m_what.c_str(); }

private:
    QString m_moduleName;
    QString m_detail;
    std::string m_what;
};

namespace LoadableModule {

QString directory();
QString path(const char *name);

// The module's entry point, the module loaded at the first call and kept for the life of the
// process. A failed load is not remembered: the next call tries again. Thread-safe.
// Throws LoadableModuleError.
void *entryPoint(const char *name, const char *symbol);

} // namespace LoadableModule

// The interface object of a module whose entry point returns `const Interface *`.
template <class Interface>
const Interface &loadModuleInterface(const char *name, const char *symbol)
{
    using Entry = const Interface *(*)();
    return *reinterpret_cast<Entry>(LoadableModule::entryPoint(name, symbol))();
}

} // namespace quorvel

// Marks a module's entry point, the one symbol a module exports.
#define QUORVEL_MODULE_ENTRY extern "C" __attribute__((visibility("default")))
