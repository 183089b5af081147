#pragma once

#include <QString>
#include <QStringList>

#include <nlohmann/json_fwd.hpp>

#include <optional>

namespace quorvel {

// What validation found in one FCPXML document, handed to agents as JSON.
struct FCPXMLProfileValidationReport {
    struct Diagnostic {
        QString severity;
        QString code;
        QString message;

        bool operator==(const Diagnostic &) const = default;
    };

    bool success = false;
    QStringList errors;
    QStringList warnings;
    QStringList importerWarnings;
    QList<Diagnostic> diagnostics;
    std::optional<QString> projectName;
    qint64 resourceCount = 0;
    qint64 timelineElementCount = 0;

    bool operator==(const FCPXMLProfileValidationReport &) const = default;

    // The agent's view: snake_case keys; "project_name" only when there is a project name.
    nlohmann::json jsonObject() const;
};

size_t qHash(const FCPXMLProfileValidationReport::Diagnostic &diagnostic, size_t seed = 0);

// The document after authoring seconds became FCPXML times, with each replacement made.
struct FCPXMLTimeNormalizationResult {
    struct Conversion {
        QString elementName;
        QString sourceAttribute;
        QString targetAttribute;
        QString inputValue;
        QString outputValue;

        bool operator==(const Conversion &) const = default;
    };

    QString xml;
    QList<Conversion> conversions;

    bool operator==(const FCPXMLTimeNormalizationResult &) const = default;

    nlohmann::json jsonObject() const;
};

} // namespace quorvel
