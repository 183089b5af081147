/*
 * Builds the help tips and works out which of the ranked ones may show. Each tip joins fixed text
 * and a symbol name to rules over parameters that live in a TipStore, and a rule finds its
 * parameter by the same id string that the parameter's value and set methods use. The ranking half
 * asks the store whether tips of lower rank are displayable, and turns the store's status signal
 * into a tick that tells presentations to ask again.
 */
#include "Quorvel/editor/ui/settings/HelpTips.h"

namespace quorvel {

namespace {

// The tip's name is part of the id, so boolParameter("ImportMediaTip", "timelineEmpty") gives
// "ImportMediaTip+timelineEmpty". That keeps parameters of one name apart: DragFirstClipTip has
// its own timelineEmpty, and writing one leaves the other unchanged. Both parts are read as
// Latin-1, so keep them to plain ASCII.
BoolTipParameter boolParameter(const char *tip, const char *name)
{
    return {QLatin1String(tip) + QLatin1Char('+') + QLatin1String(name)};
}

// Uses the same id scheme as boolParameter; the wrapper type alone decides whether the store's
// value is taken as a qint64 or a bool.
IntTipParameter intParameter(const char *tip, const char *name)
{
    return {QLatin1String(tip) + QLatin1Char('+') + QLatin1String(name)};
}

// The trailing false matches the default that BoolTipParameter::value passes to the store. Change
// the two together, or a rule and a direct read could disagree about a parameter nobody has
// written.
TipRule equals(const BoolTipParameter &parameter, bool constant)
{
    return {parameter.id, TipRule::Comparison::equals, constant, false};
}

// Both the constant and the 0 are qint64, the same alternative that IntTipParameter::value takes
// out of the stored value.
TipRule atLeast(const IntTipParameter &parameter, qint64 constant)
{
    return {parameter.id, TipRule::Comparison::atLeast, constant, qint64(0)};
}

// The id and symbol name are ASCII and read as Latin-1, but title and message go through fromUtf8
// because the texts hold dashes and arrows outside ASCII, which would come out garbled as Latin-1.
Tip makeTip(const char *id, const char *title, const char *message, const char *image, QList<TipRule> rules)
{
    return {QLatin1String(id), QString::fromUtf8(title), QString::fromUtf8(message), QLatin1String(image), std::move(rules)};
}

} // namespace

bool BoolTipParameter::value(TipStore &store) const
{
    // std::get throws if the store holds another type under this id, so an id has to keep one type
    // for good: a Boolean parameter can't become a counter under its old name.
    return std::get<bool>(store.parameter(id, false));
}

void BoolTipParameter::set(bool value, TipStore &store) const
{
    store.setParameter(id, value);
}

qint64 IntTipParameter::value(TipStore &store) const
{
    return std::get<qint64>(store.parameter(id, qint64(0)));
}

// The qint64 argument widens a plain int before it reaches the store, so what is written has the
// type that value() later asks for.
void IntTipParameter::set(qint64 value, TipStore &store) const
{
    store.setParameter(id, value);
}

// These objects are built during static initialisation, in the order written here. The tip()
// functions copy their ids into rules on the first call, so no static initialiser in another
// source file may call tip() or use a parameter, as it could run before these exist.
const BoolTipParameter ImportMediaTip::assetsEmpty = boolParameter("ImportMediaTip", "assetsEmpty");
const BoolTipParameter ImportMediaTip::timelineEmpty = boolParameter("ImportMediaTip", "timelineEmpty");
const BoolTipParameter DragFirstClipTip::hasAssets = boolParameter("DragFirstClipTip", "hasAssets");
const BoolTipParameter DragFirstClipTip::timelineEmpty = boolParameter("DragFirstClipTip", "timelineEmpty");
// Three tips carry a parameter of this name (this one, BrowseSkillsTip and ExportReadyTip), each
// under its own id. Code that reports a segment has to set all three.
const BoolTipParameter MeetAIChatTip::hasAtLeastOneSegment = boolParameter("MeetAIChatTip", "hasAtLeastOneSegment");
const BoolTipParameter CollapseChatColumnTip::chevronVisible = boolParameter("CollapseChatColumnTip", "chevronVisible");
const BoolTipParameter BrowseSkillsTip::hasAtLeastOneSegment = boolParameter("BrowseSkillsTip", "hasAtLeastOneSegment");
const BoolTipParameter GenerateToolPickTip::hasPickedToolFamily = boolParameter("GenerateToolPickTip", "hasPickedToolFamily");
const BoolTipParameter GenerateModelVarianceTip::hasPickedToolFamily =
    boolParameter("GenerateModelVarianceTip", "hasPickedToolFamily");
const BoolTipParameter GenerateModelVarianceTip::toolHasModelVariance =
    boolParameter("GenerateModelVarianceTip", "toolHasModelVariance");
const BoolTipParameter FrameScrubTip::editorDwell30sReached = boolParameter("FrameScrubTip", "editorDwell30sReached");
const BoolTipParameter FrameScrubTip::hasUsedArrowKeys = boolParameter("FrameScrubTip", "hasUsedArrowKeys");
const IntTipParameter TrackVolumeTip::trackInspectorOpenCount = intParameter("TrackVolumeTip", "trackInspectorOpenCount");
const BoolTipParameter TrackVolumeTip::hasAudioTrack = boolParameter("TrackVolumeTip", "hasAudioTrack");
const BoolTipParameter ExportReadyTip::hasAtLeastOneSegment = boolParameter("ExportReadyTip", "hasAtLeastOneSegment");
const BoolTipParameter ExportReadyTip::editingDwellReached = boolParameter("ExportReadyTip", "editingDwellReached");
const BoolTipParameter ExportReadyTip::hasExportedOnce = boolParameter("ExportReadyTip", "hasExportedOnce");
const IntTipParameter RememberPreferencesTip::lifetimeMessagesSent =
    intParameter("RememberPreferencesTip", "lifetimeMessagesSent");
const BoolTipParameter RememberPreferencesTip::hasUsedRemember = boolParameter("RememberPreferencesTip", "hasUsedRemember");
const BoolTipParameter WidenWindowForChatTip::windowTooNarrow = boolParameter("WidenWindowForChatTip", "windowTooNarrow");
const BoolTipParameter BeautyFiltersTip::faceSegmentSelected = boolParameter("BeautyFiltersTip", "faceSegmentSelected");

const Tip &ImportMediaTip::tip()
{
    // A function-local static is built once, on the first call, and keeps its address until exit.
    // orderedTips() stores pointers to these objects, so tip() must go on returning the same one.
    static const Tip tip = makeTip(
        "ImportMediaTip", "Import your media",
        "Bring in video, audio, or images here. Or skip — the AI can generate assets for you right from chat.",
        "square.and.arrow.down", {equals(assetsEmpty, true), equals(timelineEmpty, true)});
    return tip;
}

const Tip &DragFirstClipTip::tip()
{
    static const Tip tip = makeTip("DragFirstClipTip", "Drag this into the timeline",
                                   "Drop this asset onto a track below to start editing. Trim, split, and rearrange from there.",
                                   "hand.draw", {equals(hasAssets, true), equals(timelineEmpty, true)});
    return tip;
}

const Tip &MeetAIChatTip::tip()
{
    static const Tip tip = makeTip(
        "MeetAIChatTip", "Chat with your AI editor",
        "Ask the AI to trim, re-order, add captions, or generate new clips. It edits your timeline directly.",
        "sparkles.rectangle.stack", {equals(hasAtLeastOneSegment, true)});
    return tip;
}

const Tip &CollapseChatColumnTip::tip()
{
    static const Tip tip = makeTip("CollapseChatColumnTip", "Collapse chat for more room",
                                   "Click the chevron to hide the AI chat column whenever you need more editor space.",
                                   "chevron.left", {equals(chevronVisible, true)});
    return tip;
}

const Tip &BrowseSkillsTip::tip()
{
    static const Tip tip = makeTip("BrowseSkillsTip", "Browse ready-made skills",
                                   "Open Skills for one-click prompts: trim dead space, pick highlights, add music, and more.",
                                   "sparkles.square.filled.on.square", {equals(hasAtLeastOneSegment, true)});
    return tip;
}

// The parameter starts false, so this rule holds until something sets it to true.
// GenerateModelVarianceTip wants true for its own parameter of the same name; handing over from
// this tip to that one takes a write to both.
const Tip &GenerateToolPickTip::tip()
{
    static const Tip tip = makeTip("GenerateToolPickTip", "Pick a tool to start",
                                   "Choose what to make — images, video, voice, and more. Each tool has its own inputs.",
                                   "wand.and.stars", {equals(hasPickedToolFamily, false)});
    return tip;
}

const Tip &GenerateModelVarianceTip::tip()
{
    static const Tip tip = makeTip(
        "GenerateModelVarianceTip", "Multiple models, multiple shots",
        "Each card below sets how many variations a given model should produce. Stack different models together to A/B "
        "test — every pick adds to the total.",
        "square.grid.2x2", {equals(hasPickedToolFamily, true), equals(toolHasModelVariance, true)});
    return tip;
}

// The rule sees only a flag for the dwell; no time is measured here. hasUsedArrowKeys starts
// false, so its rule holds until the first write of true.
const Tip &FrameScrubTip::tip()
{
    static const Tip tip = makeTip("FrameScrubTip", "Frame-accurate scrubbing",
                                   "Press ← or → to step frame-by-frame. Hold either arrow to accelerate through longer jumps.",
                                   "arrow.left.arrow.right", {equals(editorDwell30sReached, true), equals(hasUsedArrowKeys, false)});
    return tip;
}

// The count rule fails at 0 and 1 and holds from 2 upwards.
const Tip &TrackVolumeTip::tip()
{
    static const Tip tip = makeTip(
        "TrackVolumeTip", "Set volume at the track level",
        "Adjust volume once per track instead of clip-by-clip. Great for music beds and dialog stems.",
        "slider.horizontal.3", {atLeast(trackInspectorOpenCount, 2), equals(hasAudioTrack, true)});
    return tip;
}

const Tip &ExportReadyTip::tip()
{
    static const Tip tip = makeTip(
        "ExportReadyTip", "Ready to share?", "Render your timeline to MP4 or share straight to TikTok.",
        "square.and.arrow.up.on.square",
        {equals(hasAtLeastOneSegment, true), equals(editingDwellReached, true), equals(hasExportedOnce, false)});
    return tip;
}

// recordChatMessageForHelpTips adds one per message from a start of 0, so the count rule first
// holds once the tenth message has been recorded.
const Tip &RememberPreferencesTip::tip()
{
    static const Tip tip = makeTip("RememberPreferencesTip", "Teach the AI your style",
                                   "Send /remember with a preference — aspect ratio, pacing, music vibe — and every future "
                                   "project starts with it baked in.",
                                   "brain.head.profile", {atLeast(lifetimeMessagesSent, 10), equals(hasUsedRemember, false)});
    return tip;
}

// This tip and BeautyFiltersTip are not in orderedTips(): they hold no ranked tip back, and a
// change in their status does not move the tick.
const Tip &WidenWindowForChatTip::tip()
{
    static const Tip tip = makeTip("WidenWindowForChatTip", "Widen the window to unlock AI chat",
                                   "Expand the window to reveal the AI chat column on the right.", "arrow.left.and.right",
                                   {equals(windowTooNarrow, true)});
    return tip;
}

const Tip &BeautyFiltersTip::tip()
{
    static const Tip tip = makeTip("BeautyFiltersTip", "Retouch faces with a slider",
                                   "This clip has a face. Open Retouch to smooth skin, brighten eyes, whiten teeth — all "
                                   "driven by Apple Vision, no cloud calls.",
                                   "face.smiling", {equals(faceSegmentSelected, true)});
    return tip;
}

// Counts the message first, whatever its text, so one with the command counts too. With 9 messages
// recorded, "/Remember fast cuts" brings the count to 10, sets hasUsedRemember and invalidates the
// tip. The search is for a substring, so the command is also found in mid-sentence or at the start
// of a longer word.
void recordChatMessageForHelpTips(const QString &text, TipStore &store)
{
    const IntTipParameter &sent = RememberPreferencesTip::lifetimeMessagesSent;
    sent.set(sent.value(store) + 1, store);
    if (text.contains(QStringLiteral("/remember"), Qt::CaseInsensitive)) {
        RememberPreferencesTip::hasUsedRemember.set(true, store);
        store.invalidate(RememberPreferencesTip::tip(), TipInvalidationReason::actionPerformed);
    }
}

// The store is kept by reference and must outlive this object.
OnboardingPrioritySignal::OnboardingPrioritySignal(TipStore &store, quint64 initialTick, QObject *parent)
    : QObject(parent), m_store(store), m_tick(initialTick)
{
    connect(&store, &TipStore::displayStatusUpdated, this, &OnboardingPrioritySignal::statusUpdated);
}

OnboardingPrioritySignal &OnboardingPrioritySignal::shared()
{
    // Allocated once and never deleted, so no destructor runs at exit, when the store or the
    // application object may already be gone.
    static auto *signal = new OnboardingPrioritySignal(TipStore::shared());
    return *signal;
}

const QList<OnboardingPrioritySignal::RankedTip> &OnboardingPrioritySignal::orderedTips()
{
    // Keep the entries in ascending rank: higherPriorityTips() filters without sorting. The ranks
    // need not be consecutive, and 8 is free.
    static const QList<RankedTip> tips = {
        {&ImportMediaTip::tip(), 1},      {&DragFirstClipTip::tip(), 2},         {&MeetAIChatTip::tip(), 3},
        {&CollapseChatColumnTip::tip(), 4}, {&BrowseSkillsTip::tip(), 5},        {&GenerateToolPickTip::tip(), 6},
        {&GenerateModelVarianceTip::tip(), 7}, {&FrameScrubTip::tip(), 9},       {&TrackVolumeTip::tip(), 10},
        {&ExportReadyTip::tip(), 11},     {&RememberPreferencesTip::tip(), 12},
    };
    return tips;
}

// The comparison is strict, so a tip never stands ahead of itself. Priority 1 gives an empty list,
// 3 gives ImportMediaTip and DragFirstClipTip, and 13 gives all eleven.
QList<const Tip *> OnboardingPrioritySignal::higherPriorityTips(int priority)
{
    QList<const Tip *> ahead;
    for (const RankedTip &ranked : orderedTips()) {
        if (ranked.rank < priority)
            ahead.append(ranked.tip);
    }
    return ahead;
}

// The first displayable tip ahead settles the answer and the rest are not asked. The result points
// at the caller's own object, so pass a tip that lives on, such as one from a tip() function, and
// not a temporary.
const Tip *OnboardingPrioritySignal::eligibleTip(const Tip &tip, int priority) const
{
    for (const Tip *ahead : higherPriorityTips(priority)) {
        if (m_store.shouldDisplay(*ahead))
            return nullptr;
    }
    return &tip;
}

// The signal carries only an id, so the ranked tips are searched by it; an id outside the list
// leaves the tick alone. The tick is raised before the signal goes out, so a listener that calls
// tick() reads the value it was sent.
void OnboardingPrioritySignal::statusUpdated(const QString &tipId)
{
    for (const RankedTip &ranked : orderedTips()) {
        if (ranked.tip->id == tipId) {
            ++m_tick; // unsigned: wraps from the largest value to 0
            emit tickChanged(m_tick);
            return;
        }
    }
}

} // namespace quorvel
