#pragma once

// The editor's onboarding help tips: their texts, symbols, rule parameters and ranks, and the
// ranking that lets a tip show only while no tip ranked ahead of it is due.

#include "platform/tips/TipStore.h"

#include <QList>
#include <QObject>
#include <QString>

namespace quorvel {

// A Boolean rule parameter of one tip, registered as "<tip>+<name>", false until written.
struct BoolTipParameter {
    QString id;
    bool value(TipStore &store = TipStore::shared()) const;
    void set(bool value, TipStore &store = TipStore::shared()) const;
};

// An integer rule parameter of one tip, 0 until written.
struct IntTipParameter {
    QString id;
    qint64 value(TipStore &store = TipStore::shared()) const;
    void set(qint64 value, TipStore &store = TipStore::shared()) const;
};

struct ImportMediaTip {
    static const Tip &tip();
    static const BoolTipParameter assetsEmpty;
    static const BoolTipParameter timelineEmpty;
};
struct DragFirstClipTip {
    static const Tip &tip();
    static const BoolTipParameter hasAssets;
    static const BoolTipParameter timelineEmpty;
};
struct MeetAIChatTip {
    static const Tip &tip();
    static const BoolTipParameter hasAtLeastOneSegment;
};
struct CollapseChatColumnTip {
    static const Tip &tip();
    static const BoolTipParameter chevronVisible;
};
struct BrowseSkillsTip {
    static const Tip &tip();
    static const BoolTipParameter hasAtLeastOneSegment;
};
struct GenerateToolPickTip {
    static const Tip &tip();
    static const BoolTipParameter hasPickedToolFamily;
};
struct GenerateModelVarianceTip {
    static const Tip &tip();
    static const BoolTipParameter hasPickedToolFamily;
    static const BoolTipParameter toolHasModelVariance;
};
struct FrameScrubTip {
    static const Tip &tip();
    static const BoolTipParameter editorDwell30sReached;
    static const BoolTipParameter hasUsedArrowKeys;
};
struct TrackVolumeTip {
    static const Tip &tip();
    static const IntTipParameter trackInspectorOpenCount;
    static const BoolTipParameter hasAudioTrack;
};
struct ExportReadyTip {
    static const Tip &tip();
    static const BoolTipParameter hasAtLeastOneSegment;
    static const BoolTipParameter editingDwellReached;
    static const BoolTipParameter hasExportedOnce;
};
struct RememberPreferencesTip {
    static const Tip &tip();
    static const IntTipParameter lifetimeMessagesSent;
    static const BoolTipParameter hasUsedRemember;
};
struct WidenWindowForChatTip {
    static const Tip &tip();
    static const BoolTipParameter windowTooNarrow;
};
struct BeautyFiltersTip {
    static const Tip &tip();
    static const BoolTipParameter faceSegmentSelected;
};

// The chat composer's part of the tips, for every message sent: one more lifetime message, and
// a message containing "/remember" (any letter case) retires the remember tip.
void recordChatMessageForHelpTips(const QString &text, TipStore &store = TipStore::shared());

// Follows the display status of the ranked tips: `tick` grows by one (wrapping) whenever one of
// them may have changed, so that every tip presentation re-decides.
class OnboardingPrioritySignal : public QObject {
    Q_OBJECT
public:
    struct RankedTip {
        const Tip *tip;
        int rank;
    };

    explicit OnboardingPrioritySignal(TipStore &store, quint64 initialTick = 0, QObject *parent = nullptr);
    // The signal of the application's tip store, made on first use and kept.
    static OnboardingPrioritySignal &shared();

    // The eleven ranked tips in rank order (ranks 1 to 7 and 9 to 12).
    static const QList<RankedTip> &orderedTips();
    // The ranked tips whose rank is below `priority`, in rank order.
    static QList<const Tip *> higherPriorityTips(int priority);

    // The tip, or null while a tip ranked ahead of `priority` is displayable. The tip's own
    // displayability is the presenter's question.
    const Tip *eligibleTip(const Tip &tip, int priority) const;

    quint64 tick() const { return m_tick; }
    TipStore &store() const { return m_store; }

signals:
    void tickChanged(quint64 tick);

private:
    void statusUpdated(const QString &tipId);

    TipStore &m_store;
    quint64 m_tick;
};

} // namespace quorvel
