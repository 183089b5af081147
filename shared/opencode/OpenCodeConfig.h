/*
 * Models opencode.json as nested plain structs, from the root OpenCodeConfig down to a model's
 * limits and routing, and moves it between memory and JSON. Every struct pairs its JSON keys with
 * its fields in one code template, so writing and reading share a single list of keys. The root's
 * encoded and decoded are the way in and out. Defaulted equality compares field by field through
 * the nested structs, so two whole configurations can be compared with one operator.
 */
#pragma once

#include "platform/foundation/CodecDeclaration.h"

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>

// The document OpenCode reads as "opencode.json": one provider, one model, the permissions and
// tools the agent gets, and per-model options. Optional keys are left out when empty, never null.
namespace quorvel {

// Only headers can be absent in memory. An unset baseURL or apiKey is an empty QString, which the
// struct can't tell from a value left blank on purpose.
struct OpenCodeProviderOptions {
    QString baseURL;
    QString apiKey;
    std::optional<QMap<QString, QString>> headers;
    bool operator==(const OpenCodeProviderOptions &) const = default;
    template <class C>
    void code(C &c)
    {
        c.required("baseURL", baseURL);
        c.required("apiKey", apiKey);
        c.optional("headers", headers);
    }
};

struct OpenCodeModelProviderRouting {
    QStringList order;
    // Has three states: unset leaves the key out, while an explicit false is written and stays
    // distinct from unset.
    std::optional<bool> allowFallbacks;
    bool operator==(const OpenCodeModelProviderRouting &) const = default;
    template <class C>
    void code(C &c)
    {
        c.required("order", order);
        // The string is the file's spelling and the field name is free: renaming the field changes
        // nothing on disk, but changing the string changes the format.
        c.optional("allow_fallbacks", allowFallbacks);
    }
};

struct OpenCodeModelOptions {
    std::optional<QString> reasoningEffort;
    std::optional<QString> reasoningSummary;
    std::optional<OpenCodeModelProviderRouting> provider;
    bool operator==(const OpenCodeModelOptions &) const = default;
    template <class C>
    void code(C &c)
    {
        c.optional("reasoningEffort", reasoningEffort);
        c.optional("reasoningSummary", reasoningSummary);
        c.optional("provider", provider);
    }
};

// An unset input or output differs from a limit of 0, whereas context has no unset state and
// starts at 0.
struct OpenCodeModelLimit {
    qint64 context = 0;
    std::optional<qint64> input;
    std::optional<qint64> output;
    bool operator==(const OpenCodeModelLimit &) const = default;
    template <class C>
    void code(C &c)
    {
        c.required("context", context);
        c.optional("input", input);
        c.optional("output", output);
    }
};

struct OpenCodeModelModalities {
    std::optional<QStringList> input;
    std::optional<QStringList> output;
    bool operator==(const OpenCodeModelModalities &) const = default;
    template <class C>
    void code(C &c)
    {
        c.optional("input", input);
        c.optional("output", output);
    }
};

struct OpenCodeModelConfig {
    // Held beside the key of OpenCodeProviderConfig::models, and nothing in these structs keeps
    // the two equal.
    QString id;
    std::optional<OpenCodeModelOptions> options;
    std::optional<OpenCodeModelLimit> limit;
    std::optional<bool> attachment;
    std::optional<OpenCodeModelModalities> modalities;
    bool operator==(const OpenCodeModelConfig &) const = default;
    template <class C>
    void code(C &c)
    {
        c.required("id", id);
        c.optional("options", options);
        c.optional("limit", limit);
        c.optional("attachment", attachment);
        c.optional("modalities", modalities);
    }
};

struct OpenCodeProviderConfig {
    // When this is unset, the builder's log names the provider's base as "direct-auth" instead of
    // reading a baseURL.
    std::optional<OpenCodeProviderOptions> options;
    QMap<QString, OpenCodeModelConfig> models;
    bool operator==(const OpenCodeProviderConfig &) const = default;
    template <class C>
    void code(C &c)
    {
        c.optional("options", options);
        c.required("models", models);
    }
};

// Declared for the file's format; the configuration this system writes leaves "mcp" empty.
struct OpenCodeMCPServerConfig {
    QString type;
    QString url;
    std::optional<QMap<QString, QString>> headers;
    bool enabled = false;
    bool operator==(const OpenCodeMCPServerConfig &) const = default;
    template <class C>
    void code(C &c)
    {
        c.required("type", type);
        c.required("url", url);
        c.optional("headers", headers);
        c.required("enabled", enabled);
    }
};

// OpenCodeConfigBuilder::build fills this by position with three strings, so swapping two fields
// would still compile and give one permission the other's value.
struct OpenCodePermissionConfig {
    std::optional<QString> skill;
    std::optional<QString> question;
    std::optional<QString> externalDirectory;
    bool operator==(const OpenCodePermissionConfig &) const = default;
    template <class C>
    void code(C &c)
    {
        c.optional("skill", skill);
        c.optional("question", question);
        c.optional("external_directory", externalDirectory);
    }
};

struct OpenCodeCompactionConfig {
    bool autoCompact = false;
    bool prune = false;
    qint64 reserved = 0;
    bool operator==(const OpenCodeCompactionConfig &) const = default;
    template <class C>
    void code(C &c)
    {
        // The key "auto" is a C++ keyword and can't name a field, hence autoCompact.
        c.required("auto", autoCompact);
        c.required("prune", prune);
        c.required("reserved", reserved);
    }
};

struct OpenCodeConfig {
    QString schema;
    QMap<QString, OpenCodeProviderConfig> provider;
    std::optional<QStringList> enabledProviders;
    std::optional<QMap<QString, OpenCodeMCPServerConfig>> mcp;
    std::optional<QMap<QString, bool>> tools;
    // The builder stores provider and model name joined by a slash here, and the same text in
    // smallModel.
    QString model;
    std::optional<QStringList> instructions;
    std::optional<OpenCodePermissionConfig> permission;
    std::optional<QString> smallModel;
    std::optional<OpenCodeCompactionConfig> compaction;
    bool operator==(const OpenCodeConfig &) const = default;
    template <class C>
    void code(C &c)
    {
        c.required("$schema", schema);
        c.required("provider", provider);
        c.optional("enabled_providers", enabledProviders);
        c.optional("mcp", mcp);
        c.optional("tools", tools);
        c.required("model", model);
        c.optional("instructions", instructions);
        c.optional("permission", permission);
        c.optional("small_model", smallModel);
        c.optional("compaction", compaction);
    }

    // Pretty-printed with sorted keys, as the file is written.
    QByteArray encoded() const;
    static OpenCodeConfig decoded(const QByteArray &bytes);
};

} // namespace quorvel

// Stands outside the namespace and takes the qualified name. Its counterpart,
// QUORVEL_DEFINE_RECORD_CODEC, is in OpenCodeConfigBuilder.cpp, together with the bodies of
// encoded and decoded.
QUORVEL_DECLARE_CODEC(quorvel::OpenCodeConfig)
