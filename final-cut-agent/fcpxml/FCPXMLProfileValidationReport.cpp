/*
 * Turns validation and time normalization results into the JSON objects that agents read,
 * converting each QString to UTF-8 on the way. Lists become arrays even when empty, so a reader
 * finds the same keys each time, apart from the optional project name.
 */
#include "final-cut-agent/fcpxml/FCPXMLProfileValidationReport.h"

#include <QHash>

#include <nlohmann/json.hpp>

namespace quorvel {

namespace {

// Starting from array() makes an empty list come out as []; a default-constructed json value would
// come out as null.
nlohmann::json stringArray(const QStringList &texts)
{
    nlohmann::json array = nlohmann::json::array();
    for (const QString &text : texts)
        array.push_back(text.toStdString());
    return array;
}

} // namespace

nlohmann::json FCPXMLProfileValidationReport::jsonObject() const
{
    nlohmann::json diagnosticsArray = nlohmann::json::array();
    for (const Diagnostic &diagnostic : diagnostics) {
        // A braced list whose items are all pairs led by a string becomes a JSON object, not an
        // array of arrays.
        diagnosticsArray.push_back({{"severity", diagnostic.severity.toStdString()},
                                    {"code", diagnostic.code.toStdString()},
                                    {"message", diagnostic.message.toStdString()}});
    }
    nlohmann::json object = {
        {"success", success},
        {"errors", stringArray(errors)},
        {"warnings", stringArray(warnings)},
        {"importer_warnings", stringArray(importerWarnings)},
        {"diagnostics", std::move(diagnosticsArray)},
        {"resource_count", resourceCount},
        {"timeline_element_count", timelineElementCount},
    };
    if (projectName)
        object["project_name"] = projectName->toStdString();
    return object;
}

// Hashes the same three fields that operator== compares, so equal diagnostics share a hash, as
// QSet and QHash require.
size_t qHash(const FCPXMLProfileValidationReport::Diagnostic &diagnostic, size_t seed)
{
    return qHashMulti(seed, diagnostic.severity, diagnostic.code, diagnostic.message);
}

// success is a fixed true because this type has no field for failure. The count is taken from the
// list itself, so the two cannot disagree.
nlohmann::json FCPXMLTimeNormalizationResult::jsonObject() const
{
    nlohmann::json conversionArray = nlohmann::json::array();
    for (const Conversion &conversion : conversions) {
        conversionArray.push_back({{"element", conversion.elementName.toStdString()},
                                   {"source_attribute", conversion.sourceAttribute.toStdString()},
                                   {"target_attribute", conversion.targetAttribute.toStdString()},
                                   {"input_value", conversion.inputValue.toStdString()},
                                   {"output_value", conversion.outputValue.toStdString()}});
    }
    return {
        {"success", true},
        {"fcpxml", xml.toStdString()},
        {"conversion_count", qint64(conversions.size())},
        {"conversions", std::move(conversionArray)},
    };
}

} // namespace quorvel
