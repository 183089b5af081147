#pragma once

#include <QString>

#include <functional>

// The seam through which libraries below the application log reach it. The lower layers
// (configuration, paths) cannot link the application log itself, which sits above them and
// reads their switches; it installs itself here when it starts, and every line written here
// from then on goes through it. Before that, lines go to standard error as "[category] message".
namespace quorvel::LogSink {

enum class Level { debug, info, warning, error };

using Handler = std::function<void(Level level, const QString &category, const QString &message)>;

// Replaces the handler; an empty handler restores the standard-error default.
void install(Handler handler);

void write(Level level, const QString &category, const QString &message);

inline void info(const QString &category, const QString &message) { write(Level::info, category, message); }
inline void warning(const QString &category, const QString &message) { write(Level::warning, category, message); }

} // namespace quorvel::LogSink
