#pragma once

#include "Quorvel/editor/services/generate/GenerateToolCatalog.h"

#include <QByteArray>

#include <nlohmann/json.hpp>

#include <string>

// Small catalogues written as the shipped file is (snake_case keys).
namespace quorvel::testing {

inline nlohmann::json catalogInput(const std::string &id, const std::string &type,
                                   nlohmann::json extra = nlohmann::json::object())
{
    nlohmann::json value = {{"id", id}, {"label", "L"}, {"type", type}, {"is_required", true}};
    value.update(extra);
    return value;
}

inline nlohmann::json catalogTool(const std::string &id, nlohmann::json inputs = nlohmann::json::array(),
                                  bool isDefault = false, nlohmann::json supportedModes = nullptr)
{
    nlohmann::json tool{{"id", id}, {"display_name", id}, {"blurb", ""}, {"is_default", isDefault},
                        {"canonical_inputs", std::move(inputs)}};
    if (!supportedModes.is_null())
        tool["supported_mode_ids"] = std::move(supportedModes);
    return tool;
}

inline nlohmann::json catalogMode(const std::string &id, const std::string &backendModelId = "m", bool isDefault = false)
{
    return {{"id", id},           {"display_name", id + " model"}, {"blurb", ""}, {"speed_rating", 1}, {"usage_rating", 1},
            {"is_default", isDefault}, {"backend_model_id", backendModelId}};
}

// A family with the given tools and modes; one tool and one mode unless given.
inline nlohmann::json catalogFamily(const std::string &id, nlohmann::json tools = nullptr, nlohmann::json modes = nullptr)
{
    if (tools.is_null())
        tools = nlohmann::json::array({catalogTool(id + "_tool")});
    if (modes.is_null())
        modes = nlohmann::json::array({catalogMode(id + "_mode")});
    return {{"id", id}, {"display_name", id}, {"icon_name", "i"}, {"is_visible", true}, {"output_asset_type", "video"},
            {"fallback_file_extension", "mp4"}, {"tools", tools}, {"modes", modes}};
}

// Every family in its plain form, except those given.
inline nlohmann::json catalogFamilies(const nlohmann::json &overrides = nlohmann::json::object())
{
    nlohmann::json families = nlohmann::json::array();
    for (GenerateToolFamily value : allGenerateToolFamilies()) {
        const std::string raw = toRaw(value).toStdString();
        families.push_back(overrides.contains(raw) ? overrides.at(raw) : catalogFamily(raw));
    }
    return families;
}

inline QByteArray catalogBytes(const nlohmann::json &families)
{
    return QByteArray::fromStdString(nlohmann::json{{"tool_families", families}}.dump());
}

} // namespace quorvel::testing
