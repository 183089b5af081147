#pragma once

#include "Quorvel/editor/services/generate/GeneratePageState.h"
#include "Quorvel/editor/services/generate/GenerateRecords.h"
#include "Quorvel/editor/services/generate/GenerateToolCatalog.h"
#include "Quorvel/editor/services/generate/RemoveBackgroundStore.h"
#include "shared/timeline-model/AssetModel.h"
#include "shared/workspace/CoalescingFileWriteService.h"

#include <QColor>
#include <QCoroTask>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>

namespace quorvel {

class GenerateProjectContext;

// How a text-or-segment or caption input takes its text. Raw values "Inline" and "Track".
enum class TextInputMode { inlineText, track };
QString toRaw(TextInputMode mode);
const QList<TextInputMode> &allTextInputModes();

// What a model accepts of a picture's or video's size: one scale factor must bring the width to
// minWidth and the height to minHeight while the long side stays within maxLongEdge (pixels).
struct ProportionalVideoScaleConstraint {
    std::optional<qint64> minWidth;
    std::optional<qint64> minHeight;
    qint64 maxLongEdge = 0;

    bool admits(qint64 width, qint64 height) const;
};

// The generate page's state: the chosen family, tool and mode, the current tool's input values,
// voices, jobs and the remove-background tool. Lives on the main thread. Changes that need derived
// work (new defaults, a mode check) only raise flags; one flush after the current turn of the
// event loop does the work once for the whole burst.
class GenerateStore : public QObject {
    Q_OBJECT

public:
    enum class Field {
        selectedToolFamily,
        selectedToolId,
        selectedModeId,
        modelMultipliers,
        textInputs,
        selectedAssets,
        dropdownSelections,
        modelDropdownSelections,
        sliderValues,
        modelSliderValues,
        booleanSelections,
        modelBooleanSelections,
        colorSelections,
        textInputModes,
        styleSelectionsByTool,
        voiceOptions,
        isLoadingVoiceOptions,
        voiceOptionsError,
        showVoiceCloneModal,
        showVoiceLibraryModal,
        jobs,
        validationMessage,
        isCancelling,
        showAssetPicker,
        assetPickerInputKey,
        assetPickerAssetTypes,
        preferredVoiceId,
    };
    Q_ENUM(Field)

    template <class T>
    using Map = QMap<QString, T>;

    // The seven per-tool input maps, taken before a tool change.
    struct GenerateInputStateSnapshot {
        Map<QString> textInputs;
        Map<AssetModel> selectedAssets;
        Map<QString> dropdownSelections;
        Map<double> sliderValues;
        Map<bool> booleanSelections;
        Map<QColor> colorSelections;
        Map<TextInputMode> textInputModes;
    };

    static const QString voiceIdKey; // "voice_id"
    static const QString autoModeId; // "auto"

    // Starts on `family`: its default tool at once, the rest of its defaults at the first flush.
    // The catalogue defaults to the one shipped with the application.
    GenerateStore(std::weak_ptr<GenerateProjectContext> projectContext, GenerateToolFamily family,
                  const GenerateToolCatalogLoader *catalog = nullptr, QObject *parent = nullptr);
    ~GenerateStore() override;

    // ---- Published fields ----
    GenerateToolFamily selectedToolFamily() const { return m_selectedToolFamily; }
    const std::optional<QString> &selectedToolId() const { return m_selectedToolId; }
    const QString &selectedModeId() const { return m_selectedModeId; }
    const Map<qint64> &modelMultipliers() const { return m_modelMultipliers; }
    const Map<QString> &textInputs() const { return m_textInputs; }
    const Map<AssetModel> &selectedAssets() const { return m_selectedAssets; }
    const Map<QString> &dropdownSelections() const { return m_dropdownSelections; }
    const Map<Map<QString>> &modelDropdownSelections() const { return m_modelDropdownSelections; }
    const Map<double> &sliderValues() const { return m_sliderValues; }
    const Map<Map<double>> &modelSliderValues() const { return m_modelSliderValues; }
    const Map<bool> &booleanSelections() const { return m_booleanSelections; }
    const Map<Map<bool>> &modelBooleanSelections() const { return m_modelBooleanSelections; }
    const Map<QColor> &colorSelections() const { return m_colorSelections; }
    const Map<TextInputMode> &textInputModes() const { return m_textInputModes; }
    const QMap<GenerateToolFamily, QString> &styleSelectionsByTool() const { return m_styleSelectionsByTool; }
    const QList<generate::VoiceOption> &voiceOptions() const { return m_voiceOptions; }
    bool isLoadingVoiceOptions() const { return m_isLoadingVoiceOptions; }
    const std::optional<QString> &voiceOptionsError() const { return m_voiceOptionsError; }
    bool showVoiceCloneModal() const { return m_showVoiceCloneModal; }
    bool showVoiceLibraryModal() const { return m_showVoiceLibraryModal; }
    const QList<GenerateJob> &jobs() const { return m_jobs; }
    const std::optional<QString> &validationMessage() const { return m_validationMessage; }
    bool isCancelling() const { return m_isCancelling; }
    bool showAssetPicker() const { return m_showAssetPicker; }
    const std::optional<QString> &assetPickerInputKey() const { return m_assetPickerInputKey; }
    const std::optional<QList<AssetModelType>> &assetPickerAssetTypes() const { return m_assetPickerAssetTypes; }
    RemoveBackgroundStore &removeBackgroundStore() const { return *m_removeBackgroundStore; }
    const std::optional<QString> &preferredVoiceId() const { return m_preferredVoiceId; }

    void setSelectedToolFamily(GenerateToolFamily family);
    void setSelectedToolId(std::optional<QString> toolId);
    void setSelectedModeId(QString modeId);
    void setModelMultipliers(Map<qint64> multipliers);
    void setTextInputs(Map<QString> values);
    void setSelectedAssets(Map<AssetModel> values);
    void setDropdownSelections(Map<QString> values);
    void setModelDropdownSelections(Map<Map<QString>> values);
    void setSliderValues(Map<double> values);
    void setModelSliderValues(Map<Map<double>> values);
    void setBooleanSelections(Map<bool> values);
    void setModelBooleanSelections(Map<Map<bool>> values);
    void setColorSelections(Map<QColor> values);
    void setTextInputModes(Map<TextInputMode> values);
    void setStyleSelectionsByTool(QMap<GenerateToolFamily, QString> values);
    void setShowVoiceCloneModal(bool shown);
    void setShowVoiceLibraryModal(bool shown);
    void setJobs(QList<GenerateJob> jobs);
    void setValidationMessage(std::optional<QString> message);
    void setIsCancelling(bool cancelling);
    // Opening the picker is the page's business; it names the input and the types it accepts.
    void setShowAssetPicker(bool shown);
    void setAssetPickerInputKey(std::optional<QString> inputKey);
    void setAssetPickerAssetTypes(std::optional<QList<AssetModelType>> types);

    // ---- Operations ----
    const GenerateToolCatalogLoader &catalog() const { return m_catalog; }
    std::optional<GenerateTool> currentTool() const;
    // Fills the voice list for the voice-clone family. A load that a newer one has superseded
    // applies nothing when it ends.
    QCoro::Task<> loadVoiceOptions();
    void selectVoice(const std::optional<QString> &preferredId);
    // The asset chosen in the picker, stored under the pending input when its type fits.
    void assignPickedAsset(const AssetModel &asset);
    void closeAssetPicker();
    QString inputLabel(const QString &inputId) const;
    // Hands the page state to the writer, for the workspace open when it is called.
    void persistPageState();
    // Puts saved page state back without any of the reactions (no defaults, no checks, no write).
    void restorePersistedState(const GeneratePageState &state);

    // ---- Mode availability ----
    bool isModeCompatibleWithCurrentTool(const GenerateMode &mode) const;
    Map<bool> providedOptionalInputs() const;
    static bool modeSupportsProvidedInputs(const GenerateMode &mode, const Map<bool> &provided);
    std::optional<QString> validateVideoProportions(const GenerateMode &mode) const;
    std::optional<QString> validateImageProportions(const GenerateMode &mode) const;
    bool isModeUsable(const GenerateMode &mode) const;
    QList<GenerateMode> availableModes(bool includingAuto) const;
    void validateSelectedMode();

    CoalescingFileWriteService &generatePageStateWriter() { return m_generatePageStateWriter; }

signals:
    void changed(GenerateStore::Field field);

private:
    template <class T>
    void assign(T &member, T value, Field field);
    void scheduleFlush();
    void scheduleToolFamilyDefaults();
    void requestModeValidation();
    void flushDeferredState();
    void applyToolFamilyDefaults();
    void applyToolDefaults();
    void rebuildToolInputs(const std::optional<GenerateInputStateSnapshot> &snapshot);
    GenerateInputStateSnapshot snapshot() const;
    GenerateTool requireCurrentTool() const;
    bool reactionsSuspended() const;
    void setVoiceOptionsErrorText(const QString &text);

    std::weak_ptr<GenerateProjectContext> m_projectContext;
    const GenerateToolCatalogLoader &m_catalog;

    GenerateToolFamily m_selectedToolFamily;
    std::optional<QString> m_selectedToolId;
    QString m_selectedModeId;
    Map<qint64> m_modelMultipliers;
    Map<QString> m_textInputs;
    Map<AssetModel> m_selectedAssets;
    Map<QString> m_dropdownSelections;
    Map<Map<QString>> m_modelDropdownSelections;
    Map<double> m_sliderValues;
    Map<Map<double>> m_modelSliderValues;
    Map<bool> m_booleanSelections;
    Map<Map<bool>> m_modelBooleanSelections;
    Map<QColor> m_colorSelections;
    Map<TextInputMode> m_textInputModes;
    QMap<GenerateToolFamily, QString> m_styleSelectionsByTool;
    QList<generate::VoiceOption> m_voiceOptions;
    bool m_isLoadingVoiceOptions = false;
    std::optional<QString> m_voiceOptionsError;
    bool m_showVoiceCloneModal = false;
    bool m_showVoiceLibraryModal = false;
    QList<GenerateJob> m_jobs;
    std::optional<QString> m_validationMessage;
    bool m_isCancelling = false;
    bool m_showAssetPicker = false;
    std::optional<QString> m_assetPickerInputKey;
    std::optional<QList<AssetModelType>> m_assetPickerAssetTypes;
    RemoveBackgroundStore *m_removeBackgroundStore;
    std::optional<QString> m_preferredVoiceId;

    bool m_isApplyingToolFamilyDefaults = false;
    bool m_isApplyingToolDefaults = false;
    bool m_isRestoringPersistedState = false;
    bool m_hasScheduledDeferredStateFlush = false;
    bool m_hasPendingToolFamilyDefaults = false;
    bool m_hasPendingToolDefaults = false;
    bool m_hasPendingModeValidation = false;
    quint64 m_voiceLoadGeneration = 0;
    CoalescingFileWriteService m_generatePageStateWriter;
};

} // namespace quorvel
