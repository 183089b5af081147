/*
 * Keeps the state of a generation form: tool family, tool, mode, input values, voices, jobs and
 * the asset picker. The setters store a value and emit a change signal at once, while follow-up
 * work is marked in pending flags and done in one queued flush. That flush applies family
 * defaults, tool defaults or a mode check, the widest first, and loops until nothing is pending.
 * Three flags (family defaults, tool defaults, restoring) mute the setters' reactions while many
 * fields are written together. Family, tool and model multipliers are also saved to a file in the
 * project's workspace, and voice lists are loaded by a coroutine that drops stale replies.
 */
#include "Quorvel/editor/services/generate/GenerateStore.h"

#include "Quorvel/editor/services/generate/GenerateProjectContext.h"
#include "platform/foundation/DecodingError.h"
#include "shared/process/APIError.h"
#include "shared/process/LoggingService.h"

#include <QDir>
#include <QHash>
#include <QPointer>

#include <algorithm>
#include <cmath>

namespace quorvel {

namespace {

// Catalogue defects end the application: the catalogue ships with it.
template <class F>
auto orEnd(F &&operation)
{
    // The plain auto return type drops references, so the caller gets a value even when the
    // operation returns a reference. Exceptions other than GenerateCatalogError pass through.
    try {
        return operation();
    } catch (const GenerateCatalogError &error) {
        // qFatal does not return, so this branch needs no value for the caller.
        qFatal("%s", error.what());
    }
}

// Rethrows the stored exception to pick the text by its type. The pointer must not be null; both
// callers test theirs first. The two types with a description() come before std::exception so that
// their own wording is used.
QString describe(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const APIError &apiError) {
        return apiError.description();
    } catch (const coding::DecodingError &decodingError) {
        return decodingError.description();
    } catch (const std::exception &other) {
        return QString::fromUtf8(other.what());
    } catch (...) {
        return QStringLiteral("Unknown error");
    }
}

// Keyed by backend model id, not by mode id. A model missing from this table is not checked at all
// by validateVideoProportions.
const QMap<QString, ProportionalVideoScaleConstraint> &videoEditLimits()
{
    static const QMap<QString, ProportionalVideoScaleConstraint> limits{
        {QStringLiteral("grok_imagine_video_edit"), {std::nullopt, std::nullopt, 1280}},
        {QStringLiteral("kling_video_o3_standard_edit"), {720, 720, 2160}},
        {QStringLiteral("lucy_fast_v2v"), {std::nullopt, std::nullopt, 1280}},
    };
    return limits;
}

// Built once, on the first call. These models share one limit: a long edge of 2048 and no minimum
// size.
const QMap<QString, ProportionalVideoScaleConstraint> &imageLimits()
{
    static const QMap<QString, ProportionalVideoScaleConstraint> limits = [] {
        QMap<QString, ProportionalVideoScaleConstraint> built;
        for (const char *model :
             {"seedream_v4", "nano_banana_pro", "recraft_v3", "recraft_v4", "imagineart_1_5_preview", "bria_fibo_generate",
              "bria_fibo_edit", "flux_dev", "seedream_v4_edit", "flux_pro_kontext", "qwen_image_edit_2511_multiple_angles",
              "reve", "reve_edit", "reve_remix", "sora_2", "wan_2_5", "kling_v3", "veo_3_1", "seedance_2_0",
              "creatify_aurora", "kling_ai_avatar_v2_standard", "kling_ai_avatar_v2_pro", "veed_fabric_1_0",
              "kling_motion_v2_6", "ben", "birefnet"})
            built.insert(QString::fromUtf8(model), {std::nullopt, std::nullopt, 2048});
        return built;
    }();
    return limits;
}

QString proportionMessage(const char *what, qint64 width, qint64 height, const GenerateMode &mode)
{
    return QString::fromUtf8(what) + QStringLiteral(" proportions (") + QString::number(width) + QLatin1Char('x')
           + QString::number(height) + QStringLiteral(") not supported by ") + mode.displayName + QLatin1Char('.');
}

// Gives no size when a dimension is missing, zero or negative. Both proportion checks take that as
// no objection, so an asset whose size is not known does not rule a mode out.
std::optional<std::pair<qint64, qint64>> knownSize(const AssetModel &asset)
{
    if (!asset.intrinsicWidth || !asset.intrinsicHeight || *asset.intrinsicWidth <= 0 || *asset.intrinsicHeight <= 0)
        return std::nullopt;
    return std::pair{*asset.intrinsicWidth, *asset.intrinsicHeight};
}

} // namespace

QString toRaw(TextInputMode mode)
{
    return mode == TextInputMode::inlineText ? QStringLiteral("Inline") : QStringLiteral("Track");
}

const QList<TextInputMode> &allTextInputModes()
{
    static const QList<TextInputMode> all{TextInputMode::inlineText, TextInputMode::track};
    return all;
}

// Asks whether one scale factor can bring the frame up to both minima without pushing its long
// edge past the maximum. With minima of 720 and a long edge of 2160, 1920x1080 needs 0.67 and may
// use up to 1.125, so it passes; 4000x1000 needs 0.72 but may use only 0.54, so it is refused.
// Those numbers amount to a widest ratio of 3 to 1.
bool ProportionalVideoScaleConstraint::admits(qint64 width, qint64 height) const
{
    if (width <= 0 || height <= 0)
        return false;
    const double longEdgeScale = double(maxLongEdge) / double(std::max(width, height));
    if (minWidth && minHeight)
        return std::max(double(*minWidth) / double(width), double(*minHeight) / double(height)) <= longEdgeScale;
    // Without both minima nothing forces the frame to grow, so a positive size can be scaled down
    // to the long edge whatever its proportions.
    return longEdgeScale >= 0;
}

// The key under which selectVoice keeps the chosen voice in the dropdown selections; voices have
// no map of their own.
const QString GenerateStore::voiceIdKey = QStringLiteral("voice_id");
// The mode that validateSelectedMode tries first as a fallback, and that is left out when
// multipliers are saved.
const QString GenerateStore::autoModeId = QStringLiteral("auto");

GenerateStore::GenerateStore(std::weak_ptr<GenerateProjectContext> projectContext, GenerateToolFamily family,
                             const GenerateToolCatalogLoader *catalog, QObject *parent)
    : QObject(parent),
      m_projectContext(std::move(projectContext)),
      m_catalog(catalog ? *catalog : GenerateToolCatalogLoader::shared()),
      m_selectedToolFamily(family),
      m_removeBackgroundStore(new RemoveBackgroundStore(this)),
      m_generatePageStateWriter(QStringLiteral("GeneratePageState"))
{
    // Written directly, without a change signal. The mode and the input values are filled in by
    // the flush queued on the next line, so they are not ready until the event loop has run.
    m_selectedToolId = orEnd([&] { return m_catalog.defaultToolId(family); });
    scheduleToolFamilyDefaults();
}

GenerateStore::~GenerateStore() = default;

// Emits even when the new value equals the old one. Setters that react only to a real change must
// therefore compare before they call this, since the old value is gone afterwards. Both arguments
// have to deduce the same T.
template <class T>
void GenerateStore::assign(T &member, T value, Field field)
{
    member = std::move(value);
    emit changed(field);
}

bool GenerateStore::reactionsSuspended() const
{
    return m_isApplyingToolFamilyDefaults || m_isApplyingToolDefaults || m_isRestoringPersistedState;
}

// ---- Setters and their reactions ----

void GenerateStore::setSelectedToolFamily(GenerateToolFamily family)
{
    const bool differs = family != m_selectedToolFamily;
    assign(m_selectedToolFamily, family, Field::selectedToolFamily);
    if (!differs || m_isRestoringPersistedState)
        return;
    const std::optional<QString> defaultTool = orEnd([&] { return m_catalog.defaultToolId(family); });
    if (defaultTool != m_selectedToolId) {
        // The flag keeps setSelectedToolId from queueing tool defaults of its own. Those would
        // carry old inputs over, while a new family starts from fresh ones.
        m_isApplyingToolFamilyDefaults = true;
        setSelectedToolId(defaultTool);
        m_isApplyingToolFamilyDefaults = false;
    }
    scheduleToolFamilyDefaults();
}

void GenerateStore::setSelectedToolId(std::optional<QString> toolId)
{
    const bool differs = toolId != m_selectedToolId;
    assign(m_selectedToolId, std::move(toolId), Field::selectedToolId);
    // A tool set while family defaults are being applied, or during a restore, is only stored;
    // whoever raised the flag decides what follows.
    if (!differs || m_isApplyingToolFamilyDefaults || m_isRestoringPersistedState)
        return;
    m_hasPendingToolDefaults = true;
    // Applying tool defaults ends with a mode check, so one asked for earlier would be spent on
    // values about to be replaced.
    m_hasPendingModeValidation = false;
    scheduleFlush();
}

void GenerateStore::setSelectedModeId(QString modeId)
{
    const bool differs = modeId != m_selectedModeId;
    assign(m_selectedModeId, std::move(modeId), Field::selectedModeId);
    // Unlike the input setters, this one still reacts while tool defaults are being applied, so a
    // mode changed there gets a further pass in the flush loop.
    if (!differs || m_isApplyingToolFamilyDefaults || m_isRestoringPersistedState)
        return;
    m_hasPendingModeValidation = true;
    scheduleFlush();
}

// Multipliers play no part in whether a mode is usable, so no mode check is asked for. They are
// part of the page state, which is saved at once unless a batch is running; the two
// default-applying methods save once at their end.
void GenerateStore::setModelMultipliers(Map<qint64> multipliers)
{
    assign(m_modelMultipliers, std::move(multipliers), Field::modelMultipliers);
    if (!reactionsSuspended())
        persistPageState();
}

void GenerateStore::setTextInputs(Map<QString> values)
{
    assign(m_textInputs, std::move(values), Field::textInputs);
    // Input values can make the selected mode unusable, for example when optional text is filled
    // in that the mode does not support, so a change here asks for a new check.
    requestModeValidation();
}

void GenerateStore::setSelectedAssets(Map<AssetModel> values)
{
    assign(m_selectedAssets, std::move(values), Field::selectedAssets);
    requestModeValidation();
}

void GenerateStore::setDropdownSelections(Map<QString> values)
{
    assign(m_dropdownSelections, std::move(values), Field::dropdownSelections);
    requestModeValidation();
}

void GenerateStore::setModelDropdownSelections(Map<Map<QString>> values)
{
    assign(m_modelDropdownSelections, std::move(values), Field::modelDropdownSelections);
    requestModeValidation();
}

void GenerateStore::setSliderValues(Map<double> values)
{
    assign(m_sliderValues, std::move(values), Field::sliderValues);
    requestModeValidation();
}

void GenerateStore::setModelSliderValues(Map<Map<double>> values)
{
    assign(m_modelSliderValues, std::move(values), Field::modelSliderValues);
    requestModeValidation();
}

void GenerateStore::setBooleanSelections(Map<bool> values)
{
    assign(m_booleanSelections, std::move(values), Field::booleanSelections);
    requestModeValidation();
}

void GenerateStore::setModelBooleanSelections(Map<Map<bool>> values)
{
    assign(m_modelBooleanSelections, std::move(values), Field::modelBooleanSelections);
    requestModeValidation();
}

void GenerateStore::setColorSelections(Map<QColor> values)
{
    assign(m_colorSelections, std::move(values), Field::colorSelections);
    requestModeValidation();
}

// Asks for no mode check: providedOptionalInputs looks at the text itself, not at how it is
// entered.
void GenerateStore::setTextInputModes(Map<TextInputMode> values)
{
    assign(m_textInputModes, std::move(values), Field::textInputModes);
}

void GenerateStore::setStyleSelectionsByTool(QMap<GenerateToolFamily, QString> values)
{
    assign(m_styleSelectionsByTool, std::move(values), Field::styleSelectionsByTool);
}

void GenerateStore::setShowVoiceCloneModal(bool shown)
{
    assign(m_showVoiceCloneModal, shown, Field::showVoiceCloneModal);
}

void GenerateStore::setShowVoiceLibraryModal(bool shown)
{
    assign(m_showVoiceLibraryModal, shown, Field::showVoiceLibraryModal);
}

void GenerateStore::setJobs(QList<GenerateJob> jobs)
{
    assign(m_jobs, std::move(jobs), Field::jobs);
}

void GenerateStore::setValidationMessage(std::optional<QString> message)
{
    assign(m_validationMessage, std::move(message), Field::validationMessage);
}

void GenerateStore::setIsCancelling(bool cancelling)
{
    assign(m_isCancelling, cancelling, Field::isCancelling);
}

void GenerateStore::setShowAssetPicker(bool shown)
{
    assign(m_showAssetPicker, shown, Field::showAssetPicker);
}

void GenerateStore::setAssetPickerInputKey(std::optional<QString> inputKey)
{
    assign(m_assetPickerInputKey, std::move(inputKey), Field::assetPickerInputKey);
}

void GenerateStore::setAssetPickerAssetTypes(std::optional<QList<AssetModelType>> types)
{
    assign(m_assetPickerAssetTypes, std::move(types), Field::assetPickerAssetTypes);
}

// ---- The deferred flush ----

void GenerateStore::scheduleFlush()
{
    // One queued call serves all the pending flags, so further requests before it runs add nothing
    // to the queue.
    if (m_hasScheduledDeferredStateFlush)
        return;
    m_hasScheduledDeferredStateFlush = true;
    // Queued behind the current turn, so a burst of changes is stored before derived work runs.
    QMetaObject::invokeMethod(this, &GenerateStore::flushDeferredState, Qt::QueuedConnection);
}

// Family defaults reset the tool and end with a mode check, so they replace both narrower
// requests.
void GenerateStore::scheduleToolFamilyDefaults()
{
    m_hasPendingToolFamilyDefaults = true;
    m_hasPendingToolDefaults = false;
    m_hasPendingModeValidation = false;
    scheduleFlush();
}

// Requests made during a batch are dropped without loss: both default-applying methods run
// validateSelectedMode themselves once their flag is down.
void GenerateStore::requestModeValidation()
{
    if (reactionsSuspended())
        return;
    m_hasPendingModeValidation = true;
    scheduleFlush();
}

void GenerateStore::flushDeferredState()
{
    // Cleared before the work starts, so a setter called below may queue another flush. The loop
    // usually deals with its pending flag first, and the later call then finds nothing to do.
    m_hasScheduledDeferredStateFlush = false;
    for (;;) {
        if (m_hasPendingToolFamilyDefaults) {
            // The flags are cleared before the work, not after it, so that requests raised by the
            // work itself survive for the next turn of the loop.
            m_hasPendingToolFamilyDefaults = m_hasPendingToolDefaults = m_hasPendingModeValidation = false;
            applyToolFamilyDefaults();
        } else if (m_hasPendingToolDefaults) {
            m_hasPendingToolDefaults = m_hasPendingModeValidation = false;
            applyToolDefaults();
        } else if (m_hasPendingModeValidation) {
            m_hasPendingModeValidation = false;
            // A fallback to another mode raises the flag again. The next pass finds that mode
            // usable, or equal to the locked one, and changes nothing, which ends the loop.
            validateSelectedMode();
        } else {
            return;
        }
    }
}

// Starts the family afresh. The tool has to be set before the inputs are rebuilt, because
// rebuildToolInputs reads the input list of the current tool.
void GenerateStore::applyToolFamilyDefaults()
{
    const GenerateToolFamily family = m_selectedToolFamily;
    m_isApplyingToolFamilyDefaults = true;
    setSelectedModeId(orEnd([&] { return m_catalog.defaultModeId(family); }));
    setSelectedToolId(orEnd([&] { return m_catalog.defaultToolId(family); }));
    // With no snapshot there is nothing to carry over, so the inputs get their declared defaults.
    rebuildToolInputs(std::nullopt);
    setModelMultipliers({});
    setModelDropdownSelections({});
    setModelSliderValues({});
    setModelBooleanSelections({});
    QMap<GenerateToolFamily, QString> styles = m_styleSelectionsByTool;
    // Only this family's style is forgotten; the choices made for other families stay.
    styles.remove(family);
    setStyleSelectionsByTool(std::move(styles));
    setValidationMessage(std::nullopt);
    // Lowered before the check, so that a mode changed by validateSelectedMode is treated as a
    // real change and checked again.
    m_isApplyingToolFamilyDefaults = false;
    validateSelectedMode();
    if (family != GenerateToolFamily::removeBackground)
        m_removeBackgroundStore->reset();
    if (family == GenerateToolFamily::voiceCloneTTS) {
        // Queued, so the network load starts after this flush has finished and the state is
        // settled and saved.
        QMetaObject::invokeMethod(
            this, [this] { loadVoiceOptions(); }, Qt::QueuedConnection);
    }
    persistPageState();
}

// Follows a change of tool within a family. Unlike the family defaults, it carries over input
// values that the new tool can still use, matched by input id, and leaves the style selections
// alone.
void GenerateStore::applyToolDefaults()
{
    m_isApplyingToolDefaults = true;
    const GenerateInputStateSnapshot before = snapshot();
    // Not under the family flag: a changed mode asks for its own check.
    setSelectedModeId(orEnd([&] { return m_catalog.defaultModeId(m_selectedToolFamily); }));
    rebuildToolInputs(before);
    setModelMultipliers({});
    setModelDropdownSelections({});
    setModelSliderValues({});
    setModelBooleanSelections({});
    setValidationMessage(std::nullopt);
    // Running jobs stay listed when the tool changes. The list is emptied only if none of its jobs
    // is active, so one active job keeps the finished ones too.
    if (std::none_of(m_jobs.cbegin(), m_jobs.cend(), [](const GenerateJob &job) { return isActive(job.status); }))
        setJobs({});
    m_isApplyingToolDefaults = false;
    validateSelectedMode();
    persistPageState();
}

GenerateStore::GenerateInputStateSnapshot GenerateStore::snapshot() const
{
    // Filled by position, so the order must match the order in which the snapshot's members are
    // declared. The per-model maps are absent because both default-applying methods clear them.
    return {m_textInputs,      m_selectedAssets,  m_dropdownSelections, m_sliderValues,
            m_booleanSelections, m_colorSelections, m_textInputModes};
}

// Walks the inputs of the current tool and builds new maps from the old values. An id the tool
// does not have is left out, which is how values of the previous tool disappear. The maps are
// filled completely before the setters at the end publish them.
void GenerateStore::rebuildToolInputs(const std::optional<GenerateInputStateSnapshot> &snapshot)
{
    GenerateInputStateSnapshot next;
    const GenerateInputStateSnapshot empty;
    const GenerateInputStateSnapshot &old = snapshot ? *snapshot : empty;
    for (const GenerateInputSpec &input : requireCurrentTool().canonicalInputs) {
        const QString &id = input.id;
        std::visit(
            [&](const auto &kind) {
                using Kind = std::decay_t<decltype(kind)>;
                if constexpr (std::is_same_v<Kind, GenerateInputType::Asset>) {
                    // An asset is kept only if the input of the same id accepts its type;
                    // otherwise the input is left empty.
                    if (old.selectedAssets.contains(id) && kind.types.contains(old.selectedAssets[id].type))
                        next.selectedAssets.insert(id, old.selectedAssets[id]);
                } else if constexpr (std::is_same_v<Kind, GenerateInputType::Dropdown>) {
                    // An old choice survives only if it is still among the options. Otherwise the
                    // first option is taken, and an input without options gets no entry.
                    if (old.dropdownSelections.contains(id) && kind.options.contains(old.dropdownSelections[id]))
                        next.dropdownSelections.insert(id, old.dropdownSelections[id]);
                    else if (!kind.options.isEmpty())
                        next.dropdownSelections.insert(id, kind.options.first());
                } else if constexpr (std::is_same_v<Kind, GenerateInputType::Slider>) {
                    // An old value is pulled into the new range: 15 becomes 10 when the new slider
                    // runs from 0 to 10. The declared default is used only when there is no old
                    // value.
                    next.sliderValues.insert(id, old.sliderValues.contains(id)
                                                     ? std::max(std::min(old.sliderValues[id], kind.max), kind.min)
                                                     : kind.defaultValue);
                } else if constexpr (std::is_same_v<Kind, GenerateInputType::Boolean>) {
                    next.booleanSelections.insert(id, old.booleanSelections.value(id, kind.defaultValue));
                } else {
                    switch (kind) {
                    case GenerateInputType::Plain::text:
                        if (old.textInputs.contains(id))
                            next.textInputs.insert(id, old.textInputs[id]);
                        break;
                    case GenerateInputType::Plain::color:
                        next.colorSelections.insert(id, old.colorSelections.value(id, QColor(Qt::white)));
                        break;
                    case GenerateInputType::Plain::voiceSelector:
                        // The voice shares the dropdown map but gets no default here, as there is
                        // no option list to check it against. selectVoice settles it once the
                        // voices are loaded.
                        if (old.dropdownSelections.contains(id))
                            next.dropdownSelections.insert(id, old.dropdownSelections[id]);
                        break;
                    case GenerateInputType::Plain::textOrSegmentSelector:
                    case GenerateInputType::Plain::captionSelector:
                        if (old.textInputs.contains(id))
                            next.textInputs.insert(id, old.textInputs[id]);
                        if (old.textInputModes.contains(id))
                            next.textInputModes.insert(id, old.textInputModes[id]);
                        break;
                    }
                }
            },
            input.inputType.value);
    }
    setTextInputs(std::move(next.textInputs));
    setSelectedAssets(std::move(next.selectedAssets));
    setDropdownSelections(std::move(next.dropdownSelections));
    setSliderValues(std::move(next.sliderValues));
    setBooleanSelections(std::move(next.booleanSelections));
    setColorSelections(std::move(next.colorSelections));
    setTextInputModes(std::move(next.textInputModes));
}

// ---- Tools, voices, the asset picker ----

std::optional<GenerateTool> GenerateStore::currentTool() const
{
    return orEnd([&] {
        // A tool id that the catalogue does not find in this family falls back to what it returns
        // for no id.
        if (auto tool = m_catalog.tool(m_selectedToolFamily, m_selectedToolId))
            return tool;
        return m_catalog.tool(m_selectedToolFamily, std::nullopt);
    });
}

GenerateTool GenerateStore::requireCurrentTool() const
{
    const std::optional<GenerateTool> current = currentTool();
    return orEnd([&] {
        return m_catalog.requireTool(m_selectedToolFamily, current ? std::optional(current->id) : std::nullopt);
    });
}

QCoro::Task<> GenerateStore::loadVoiceOptions()
{
    // The call from applyToolFamilyDefaults is queued, so the family may have changed again by the
    // time this runs.
    if (m_selectedToolFamily != GenerateToolFamily::voiceCloneTTS)
        co_return;
    // The local shared pointer keeps the context alive across the suspensions below, although the
    // store itself holds it weakly.
    const std::shared_ptr<GenerateProjectContext> context = m_projectContext.lock();
    if (!context) {
        setVoiceOptionsErrorText(QStringLiteral("Missing backend service."));
        co_return;
    }
    // Each load takes a new number, which makes loads still waiting out of date.
    const quint64 generation = ++m_voiceLoadGeneration;
    // The store may be destroyed while the coroutine is suspended. The null test of this pointer
    // comes first in the check below, so members are not read after that.
    const QPointer<GenerateStore> self(this);
    // Gone, or superseded by a newer load: an older reply must not overwrite a newer list.
    const auto current = [&] { return self && m_voiceLoadGeneration == generation; };
    assign(m_isLoadingVoiceOptions, true, Field::isLoadingVoiceOptions);
    assign(m_voiceOptionsError, std::optional<QString>(), Field::voiceOptionsError);

    // A QCoro task starts running when it is called, so both requests are under way before the
    // first wait.
    QCoro::Task<VoiceOptionsResponse> voicesRequest = context->fetchVoiceOptions();
    CancellationToken preferenceCancellation;
    QCoro::Task<std::optional<QString>> preferredRequest =
        context->fetchUserConfig(QStringLiteral("preferred_voice_id"), preferenceCancellation);

    VoiceOptionsResponse response;
    QList<generate::VoiceOption> clones, presets;
    std::exception_ptr voicesError;
    try {
        response = co_await std::move(voicesRequest);
        // A failure while converting either list counts as a failed load, the same as a failed
        // request.
        clones = generate::strictVoiceOptions(response.clones);
        presets = generate::strictVoiceOptions(response.presets);
    } catch (...) {
        voicesError = std::current_exception();
    }
    if (voicesError) {
        // A superseded load leaves list, spinner and error text to the newer one, but still
        // cancels its own preference request.
        if (current()) {
            assign(m_voiceOptions, QList<generate::VoiceOption>(), Field::voiceOptions);
            assign(m_isLoadingVoiceOptions, false, Field::isLoadingVoiceOptions);
            setVoiceOptionsErrorText(QStringLiteral("Failed to load voices: ") + describe(voicesError));
        }
        // The preference is no longer wanted: its request is ended, and its task goes its own way
        // to the CancelledError that it ends with.
        preferenceCancellation.cancel();
        co_return;
    }

    std::optional<QString> preferred;
    std::exception_ptr preferredError;
    try {
        preferred = co_await std::move(preferredRequest);
    } catch (...) {
        preferredError = std::current_exception();
    }
    if (!current())
        co_return;

    // Clones come first, so with neither a preference nor a usable default the first clone is
    // selected.
    QList<generate::VoiceOption> voices = clones + presets;
    // A failed preference is only logged; the voices are shown without it.
    if (preferredError) {
        LoggingService::write(LoggingService::LogLevel::warn, QStringLiteral("GenerateStore"),
                              QStringLiteral("Failed to fetch preferred voice: ") + describe(preferredError));
        preferred.reset();
    } else if (preferred) {
        const auto it = std::find_if(voices.begin(), voices.end(),
                                     [&](const generate::VoiceOption &voice) { return voice.id == *preferred; });
        // Moves the preferred voice to the front and keeps the order of the others: A, B, C with C
        // preferred becomes C, A, B.
        if (it != voices.end())
            std::rotate(voices.begin(), it, it + 1);
    }
    assign(m_preferredVoiceId, preferred, Field::preferredVoiceId);
    assign(m_voiceOptions, std::move(voices), Field::voiceOptions);
    assign(m_isLoadingVoiceOptions, false, Field::isLoadingVoiceOptions);
    // Must follow the assignment of the list, which selectVoice reads. The response's default
    // counts only when there is no preference; a preferred id that is not listed leads to the
    // first voice instead.
    selectVoice(preferred ? preferred : response.defaultVoiceId);
    // Set last because the lists are still shown: this error stands beside them instead of
    // replacing them.
    if (response.presetError && !response.presetError->isEmpty())
        setVoiceOptionsErrorText(*response.presetError);
}

void GenerateStore::setVoiceOptionsErrorText(const QString &text)
{
    assign(m_voiceOptionsError, std::optional<QString>(text), Field::voiceOptionsError);
}

// Keeps the present voice if it is still listed, then tries the given id, then the first voice.
// With an empty list the selection stays as it was.
void GenerateStore::selectVoice(const std::optional<QString> &preferredId)
{
    QSet<QString> listed;
    for (const generate::VoiceOption &voice : m_voiceOptions)
        listed.insert(voice.id);
    const QString kept = m_dropdownSelections.value(voiceIdKey).trimmed();
    if (!kept.isEmpty() && listed.contains(kept))
        return;
    Map<QString> selections = m_dropdownSelections;
    if (preferredId && listed.contains(*preferredId))
        selections.insert(voiceIdKey, *preferredId);
    else if (!m_voiceOptions.isEmpty())
        selections.insert(voiceIdKey, m_voiceOptions.first().id);
    else
        return;
    setDropdownSelections(std::move(selections));
}

void GenerateStore::assignPickedAsset(const AssetModel &asset)
{
    if (!m_assetPickerInputKey) {
        closeAssetPicker();
        return;
    }
    // A copy, because closeAssetPicker clears the member.
    const QString key = *m_assetPickerInputKey;
    // No list of types means that the picker was opened without a restriction, so the asset is
    // accepted whatever its type.
    if (m_assetPickerAssetTypes && !m_assetPickerAssetTypes->contains(asset.type)) {
        setValidationMessage(QStringLiteral("Selected asset type does not match ") + inputLabel(key) + QLatin1Char('.'));
        closeAssetPicker();
        return;
    }
    // The map is copied, changed and passed to the setter so that the change signal and the mode
    // check follow.
    Map<AssetModel> assets = m_selectedAssets;
    assets.insert(key, asset);
    setSelectedAssets(std::move(assets));
    closeAssetPicker();
}

void GenerateStore::closeAssetPicker()
{
    setShowAssetPicker(false);
    setAssetPickerInputKey(std::nullopt);
    setAssetPickerAssetTypes(std::nullopt);
}

QString GenerateStore::inputLabel(const QString &inputId) const
{
    for (const GenerateInputSpec &input : requireCurrentTool().canonicalInputs)
        if (input.id == inputId)
            return input.label;
    return QStringLiteral("input");
}

// ---- The page state file ----

void GenerateStore::persistPageState()
{
    // While a restore is running the fields are partly old and partly new, and must not be written
    // back.
    if (m_isRestoringPersistedState)
        return;
    const std::shared_ptr<GenerateProjectContext> context = m_projectContext.lock();
    if (!context)
        return;
    const std::optional<QString> workspace = context->currentProjectWorkspaceURL();
    if (!workspace)
        return;
    GeneratePageState state{m_selectedToolFamily, m_selectedToolId, {}};
    // Only multipliers of modes that suit the current tool are saved, so entries left over for
    // other modes do not reach the file.
    for (const GenerateMode &mode : availableModes(false))
        if (m_modelMultipliers.contains(mode.id))
            state.modelMultipliers.insert(mode.id, m_modelMultipliers[mode.id]);
    QByteArray content;
    try {
        content = state.encode();
    } catch (const std::exception &error) {
        LoggingService::log(QStringLiteral("[GenerateStore] Failed to persist Generate page state: ")
                            + QString::fromUtf8(error.what()));
        return;
    }
    // The folder is the one open now. The writer replaces the file atomically or keeps the old one;
    // a folder moved away while the project was open fails the write (in the writer's log) and is
    // not made again empty where it was.
    m_generatePageStateWriter.enqueue(CoalescingFileWriteService::Write{content, std::nullopt},
                                      QDir(*workspace).filePath(GeneratePageState::fileName));
}

void GenerateStore::restorePersistedState(const GeneratePageState &state)
{
    // The flag makes the three setters store and signal only: no defaults are queued that would
    // replace the restored tool and multipliers, and nothing is saved.
    m_isRestoringPersistedState = true;
    setSelectedToolFamily(state.selectedToolFamily);
    setSelectedToolId(state.selectedToolId);
    setModelMultipliers(state.modelMultipliers);
    m_isRestoringPersistedState = false;
}

// ---- Mode availability ----

bool GenerateStore::isModeCompatibleWithCurrentTool(const GenerateMode &mode) const
{
    // A family without tools puts no limit on its modes. Otherwise the tool's own list decides if
    // it has one, and the mode's list is consulted only when the tool's is empty. A mode that
    // names the tool is thus still refused if the tool's list lacks it.
    if (orEnd([&] { return m_catalog.tools(m_selectedToolFamily); }).isEmpty())
        return true;
    const std::optional<GenerateTool> tool = currentTool();
    if (tool && !tool->supportedModeIds.isEmpty())
        return tool->supportedModeIds.contains(mode.id);
    if (mode.supportedToolIds.isEmpty() || !tool)
        return true;
    return mode.supportedToolIds.contains(tool->id);
}

// Tells for each optional input whether the user has departed from its default. Required inputs
// are left out, so they cannot count against a mode.
GenerateStore::Map<bool> GenerateStore::providedOptionalInputs() const
{
    Map<bool> provided;
    for (const GenerateInputSpec &input : requireCurrentTool().canonicalInputs) {
        if (input.isRequired)
            continue;
        const QString &id = input.id;
        provided.insert(id, std::visit(
                                [&](const auto &kind) -> bool {
                                    using Kind = std::decay_t<decltype(kind)>;
                                    if constexpr (std::is_same_v<Kind, GenerateInputType::Asset>) {
                                        return m_selectedAssets.contains(id);
                                    } else if constexpr (std::is_same_v<Kind, GenerateInputType::Dropdown>) {
                                        // rebuildToolInputs fills a dropdown with its first
                                        // option, so having a value does not show that the user
                                        // chose it.
                                        return false;
                                    } else if constexpr (std::is_same_v<Kind, GenerateInputType::Slider>) {
                                        // The tolerance absorbs rounding: with a default of 5, a
                                        // value of 5.005 counts as untouched and 5.5 as provided.
                                        return std::abs(m_sliderValues.value(id, kind.defaultValue) - kind.defaultValue) > 0.01;
                                    } else if constexpr (std::is_same_v<Kind, GenerateInputType::Boolean>) {
                                        return m_booleanSelections.value(id, kind.defaultValue) != kind.defaultValue;
                                    } else {
                                        // Colours are preset to white and voices are selected
                                        // automatically, so neither counts. Text made up of spaces
                                        // alone does not count either.
                                        return kind != GenerateInputType::Plain::color
                                               && kind != GenerateInputType::Plain::voiceSelector
                                               && !m_textInputs.value(id).trimmed().isEmpty();
                                    }
                                },
                                input.inputType.value));
    }
    return provided;
}

bool GenerateStore::modeSupportsProvidedInputs(const GenerateMode &mode, const Map<bool> &provided)
{
    for (auto it = provided.cbegin(); it != provided.cend(); ++it)
        if (it.value() && mode.unsupportedInputs.contains(it.key()))
            return false;
    return true;
}

// Returns the message to show, or nothing if there is no objection. An unlisted model, a missing
// clip and an unknown size all give no objection, so isModeUsable can treat a result as a refusal.
std::optional<QString> GenerateStore::validateVideoProportions(const GenerateMode &mode) const
{
    if (m_selectedToolFamily != GenerateToolFamily::videoEdit || !videoEditLimits().contains(mode.backendModelId))
        return std::nullopt;
    const auto source = m_selectedAssets.constFind(QStringLiteral("source_video"));
    if (source == m_selectedAssets.cend())
        return std::nullopt;
    const auto size = knownSize(*source);
    if (!size || videoEditLimits()[mode.backendModelId].admits(size->first, size->second))
        return std::nullopt;
    return proportionMessage("Video", size->first, size->second, mode);
}

std::optional<QString> GenerateStore::validateImageProportions(const GenerateMode &mode) const
{
    if (!imageLimits().contains(mode.backendModelId))
        return std::nullopt;
    const ProportionalVideoScaleConstraint &limit = imageLimits()[mode.backendModelId];
    for (const GenerateInputSpec &input : requireCurrentTool().canonicalInputs) {
        const auto *asset = std::get_if<GenerateInputType::Asset>(&input.inputType.value);
        if (!asset || !asset->types.contains(AssetModelType::image))
            continue;
        const auto picked = m_selectedAssets.constFind(input.id);
        // An input may accept images along with other types, so the picked asset's own type is
        // tested as well.
        if (picked == m_selectedAssets.cend() || picked->type != AssetModelType::image)
            continue;
        if (const auto size = knownSize(*picked); size && !limit.admits(size->first, size->second))
            return proportionMessage("Image", size->first, size->second, mode);
    }
    return std::nullopt;
}

bool GenerateStore::isModeUsable(const GenerateMode &mode) const
{
    if (!isModeCompatibleWithCurrentTool(mode) || validateVideoProportions(mode) || validateImageProportions(mode))
        return false;
    // Video generation is exempt from the check of optional inputs; there a mode stays usable even
    // if it does not support something the user has filled in.
    return m_selectedToolFamily == GenerateToolFamily::videoGen
           || modeSupportsProvidedInputs(mode, providedOptionalInputs());
}

// Filters by tool only. A listed mode may still be refused by isModeUsable because of proportions
// or optional inputs.
QList<GenerateMode> GenerateStore::availableModes(bool includingAuto) const
{
    QList<GenerateMode> available;
    for (const GenerateMode &mode : orEnd([&] { return m_catalog.modes(m_selectedToolFamily); }))
        if (isModeCompatibleWithCurrentTool(mode) && (includingAuto || mode.id != autoModeId))
            available.append(mode);
    return available;
}

void GenerateStore::validateSelectedMode()
{
    const GenerateToolFamily family = m_selectedToolFamily;
    // orEnd returns by value, so this reference binds to a copy, which lives until the end of the
    // function.
    const GenerateToolFamilyConfig &config = orEnd([&]() -> const GenerateToolFamilyConfig & {
        return m_catalog.familyConfig(toRaw(family));
    });
    // A locked mode is selected without testing whether it is usable.
    if (config.lockedModeId) {
        if (m_selectedModeId != *config.lockedModeId)
            setSelectedModeId(*config.lockedModeId);
        return;
    }
    const QList<GenerateMode> modes = orEnd([&] { return m_catalog.modes(family); });
    const auto selected = std::find_if(modes.cbegin(), modes.cend(),
                                       [&](const GenerateMode &mode) { return mode.id == m_selectedModeId; });
    // An id that the catalogue does not list for this family is left as it is, not replaced.
    if (selected == modes.cend() || isModeUsable(*selected))
        return;
    const auto autoMode = std::find_if(modes.cbegin(), modes.cend(),
                                       [](const GenerateMode &mode) { return mode.id == autoModeId; });
    if (autoMode != modes.cend() && isModeUsable(*autoMode)) {
        setSelectedModeId(autoMode->id);
        return;
    }
    // Takes the first usable mode in catalogue order. If there is none, the selection stays on the
    // unusable mode.
    for (const GenerateMode &mode : modes) {
        if (isModeUsable(mode)) {
            setSelectedModeId(mode.id);
            return;
        }
    }
}

} // namespace quorvel
