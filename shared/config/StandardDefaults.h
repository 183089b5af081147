#pragma once

#include <QString>

#include <optional>

// The application's standard user-defaults domain as configuration reads and writes it: one
// shared handle, created on first use and kept for the life of the process. Reads follow
// Foundation's typed-read rules, so a value of another kind reads the way the platform reads it.
namespace quorvel::StandardDefaults {

// Whether the domain holds any value under key.
bool hasObject(const QString &key);
// The boolean reading of the value (numbers and the texts "YES"/"true" and the like); false
// when there is none.
bool boolValue(const QString &key);
// The text reading of the value (a number reads as its text); nullopt for other kinds or none.
std::optional<QString> stringValue(const QString &key);

void setBool(const QString &key, bool value);
void setString(const QString &key, const QString &value);
void remove(const QString &key);

} // namespace quorvel::StandardDefaults
