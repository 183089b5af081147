#include "shared/opencode/OpenCodeLogLine.h"

#include "shared/process/LoggingService.h"

namespace quorvel::OpenCodeLogLine {

namespace {
const QString category = QStringLiteral("OpenCodeManager");
const QString tag = QStringLiteral("[OpenCodeManager] ");
} // namespace

QString withoutTag(const QString &message) { return message.startsWith(tag) ? message.mid(tag.size()) : message; }

void info(const QString &message) { LoggingService::log(QStringList{withoutTag(message)}, QStringLiteral(" "), category); }

} // namespace quorvel::OpenCodeLogLine
