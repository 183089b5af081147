#pragma once

#include "Quorvel/editor/services/generate/GenerateToolFamily.h"
#include "platform/foundation/QuorvelError.h"
#include "shared/process/AssetModelType.h"

#include <QByteArray>
#include <QMap>
#include <QSet>
#include <QString>

#include <optional>
#include <variant>
#include <vector>

namespace quorvel {

// A defect of the shipped catalogue. The catalogue is part of the build, so the application ends
// on it (see GenerateToolCatalogLoader::shared); tests read the message.
class GenerateCatalogError : public QuorvelError {
public:
    explicit GenerateCatalogError(const QString &message);
    QString message() const { return QString::fromUtf8(what()); }
};

// ---- The catalogue file as decoded (keys already converted from snake_case) ----

struct GenerateInputConstraint {
    bool isSupported = false;
    std::optional<std::vector<QString>> dropdownOptions;
    std::optional<double> sliderMin;
    std::optional<double> sliderMax;
    std::optional<double> sliderDefaultValue;

    bool operator==(const GenerateInputConstraint &) const = default;

    template <class C>
    void code(C &c);
};

using GenerateInputConstraints = QMap<QString, GenerateInputConstraint>;

struct GenerateInputSpec;

struct GenerateInputSpecConfig {
    QString id;
    QString label;
    QString type;
    bool isRequired = false;
    std::optional<std::vector<QString>> assetTypes;
    std::optional<std::vector<QString>> options;
    std::optional<double> min;
    std::optional<double> max;
    std::optional<double> sliderDefaultValue;
    std::optional<bool> booleanDefaultValue;
    std::optional<QString> leftLabel;
    std::optional<QString> rightLabel;
    std::optional<bool> agentOnly;

    // The input's spec; throws GenerateCatalogError on an invalid definition.
    GenerateInputSpec makeInputSpec() const;

    template <class C>
    void code(C &c);
};

struct GenerateToolConfig {
    QString id;
    QString displayName;
    QString blurb;
    bool isDefault = false;
    std::vector<GenerateInputSpecConfig> canonicalInputs;
    std::optional<std::vector<QString>> supportedModeIds;

    template <class C>
    void code(C &c);
};

struct GenerateModeConfig {
    QString id;
    QString displayName;
    QString blurb;
    qint64 speedRating = 0;
    qint64 usageRating = 0;
    bool isDefault = false;
    QString backendModelId;
    std::optional<std::vector<QString>> unsupportedInputs;
    std::optional<std::vector<QString>> supportedToolIds;
    std::optional<GenerateInputConstraints> inputConstraints;
    std::optional<QMap<QString, GenerateInputConstraints>> toolConstraints;
    std::optional<bool> isVisible;

    template <class C>
    void code(C &c);
};

struct GenerateToolFamilyConfig {
    QString id;
    QString displayName;
    QString iconName;
    bool isVisible = true;
    QString outputAssetType;
    QString fallbackFileExtension;
    std::optional<qint64> lockedVariationCount;
    std::optional<QString> lockedModeId;
    std::vector<GenerateToolConfig> tools;
    std::vector<GenerateModeConfig> modes;

    template <class C>
    void code(C &c);
};

struct GenerateToolCatalog {
    std::vector<GenerateToolFamilyConfig> toolFamilies;

    template <class C>
    void code(C &c);
};

// ---- The records the rest of the editor works with ----

struct GenerateInputType {
    struct Asset {
        QList<AssetModelType> types;
        bool operator==(const Asset &) const = default;
    };
    struct Dropdown {
        QList<QString> options;
        bool operator==(const Dropdown &) const = default;
    };
    struct Slider {
        double min = 0;
        double max = 0;
        double defaultValue = 0;
        QString leftLabel;
        QString rightLabel;
        bool operator==(const Slider &) const = default;
    };
    struct Boolean {
        bool defaultValue = false;
        bool operator==(const Boolean &) const = default;
    };
    enum class Plain { text, color, voiceSelector, textOrSegmentSelector, captionSelector };

    std::variant<Plain, Asset, Dropdown, Slider, Boolean> value = Plain::text;

    bool operator==(const GenerateInputType &) const = default;
};

struct GenerateInputSpec {
    QString id;
    QString label;
    GenerateInputType inputType;
    bool isRequired = false;

    bool operator==(const GenerateInputSpec &) const = default;
};

struct GenerateMode {
    QString id;
    QString displayName;
    QString blurb;
    qint64 speedRating = 0;
    qint64 usageRating = 0;
    bool isDefault = false;
    QString backendModelId;
    QSet<QString> unsupportedInputs;
    QSet<QString> supportedToolIds;
    GenerateInputConstraints inputConstraints;
    QMap<QString, GenerateInputConstraints> toolConstraints;
    bool isVisible = true;

    bool operator==(const GenerateMode &) const = default;
};

struct GenerateTool {
    QString id;
    QString displayName;
    QString blurb;
    bool isDefault = false;
    QList<GenerateInputSpec> canonicalInputs;
    QSet<QString> supportedModeIds;

    bool operator==(const GenerateTool &) const = default;
};

// A mode and a tool go together when the tool names the mode, or, when the tool names no modes,
// when the mode names no tools or names this one.
bool generateModeSupportsTool(const GenerateMode &mode, const GenerateTool &tool);

// The catalogue indexed by family id, built once and never changed. Operations on bad catalogue
// data throw GenerateCatalogError; the process-wide instance and the free lookups below end the
// application on them instead, since the catalogue ships with it.
class GenerateToolCatalogLoader {
public:
    // Indexes and checks a decoded catalogue: no family twice, none missing, none unknown.
    explicit GenerateToolCatalogLoader(const GenerateToolCatalog &catalog);

    // The process-wide loader over "GenerateTools.json" among the application's resources.
    static const GenerateToolCatalogLoader &shared();
    // The resource's path: "Resources/GenerateTools.json" or "GenerateTools.json" under the
    // resources folder.
    static QString catalogPath();
    // Reads and decodes a catalogue file.
    static GenerateToolCatalog loadCatalog(const QString &path);
    static GenerateToolCatalog decodeCatalog(const QByteArray &bytes);

    const GenerateToolFamilyConfig &familyConfig(const QString &familyId) const;
    QList<GenerateMode> modes(GenerateToolFamily family) const;
    QString defaultModeId(GenerateToolFamily family) const;
    QList<GenerateTool> tools(GenerateToolFamily family) const;
    std::optional<QString> defaultToolId(GenerateToolFamily family) const;
    std::optional<GenerateTool> tool(GenerateToolFamily family, const std::optional<QString> &toolId) const;
    GenerateTool requireTool(GenerateToolFamily family, const std::optional<QString> &toolId) const;

private:
    QMap<QString, GenerateToolFamilyConfig> m_toolFamiliesById;
};

// Lookups on the process-wide catalogue; a catalogue defect ends the application.
QList<GenerateMode> generateModes(GenerateToolFamily family);
QString generateDefaultModeId(GenerateToolFamily family);
QList<GenerateTool> generateTools(GenerateToolFamily family);
std::optional<QString> generateDefaultToolId(GenerateToolFamily family);
std::optional<GenerateTool> generateTool(GenerateToolFamily family, const std::optional<QString> &toolId);
GenerateTool generateRequireTool(GenerateToolFamily family, const std::optional<QString> &toolId);
const GenerateToolFamilyConfig &generateFamilyConfig(const QString &familyId);

} // namespace quorvel
