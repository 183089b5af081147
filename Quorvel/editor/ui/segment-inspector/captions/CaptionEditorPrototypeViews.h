#pragma once

#include "Quorvel/editor/ui/segment-inspector/captions/CaptionWindowBoundaryEditor.h"
#include "Quorvel/editor/ui/segment-inspector/captions/CaptionWordTimelineEditor.h"
#include "shared/timeline-model/CaptionModels.h"

#include <QList>
#include <QString>
#include <QUuid>

#include <functional>
#include <optional>

namespace quorvel::CaptionEditorPrototype {

// The simpler pair of the caption editors: a word timeline without ruler or hover feedback, and
// a window strip that edits stored render groups directly and offers clickable word edges. A host
// sets their data itself and gets the callbacks of the standard editors.

struct CaptionWordEditor {
    QUuid id;
    QString text;
    double start = 0;
    double end = 0;
    QString speakerText;
    QString confidenceText;
    bool operator==(const CaptionWordEditor &) const = default;
};

using CaptionWordGapSelection = quorvel::CaptionWordGapSelection;

class CaptionWordTimelineView : public CaptionWordTimelineEditor {
    Q_OBJECT
public:
    explicit CaptionWordTimelineView(QWidget *parent = nullptr);

    // The words, the time range mapped onto the width and the selections, as the host has them.
    void setData(const QList<CaptionWordEditor> &words, double lowerBound, double upperBound,
                 std::optional<qsizetype> selectedIndex, const std::optional<CaptionWordGapSelection> &selectedGap);
};

class CaptionWindowBoundaryView : public CaptionWindowBoundaryEditor {
    Q_OBJECT
public:
    std::function<void(const QList<CaptionRenderGroupModel> &)> onRenderGroupsChange;

    explicit CaptionWindowBoundaryView(QWidget *parent = nullptr);

    // The words, windows and boundaries as the host has them; boundariesFor gives the standard
    // boundaries of windows sorted by their word range.
    void setData(const QList<CaptionWordEditor> &words, const QList<CaptionRenderGroupModel> &groups,
                 const QList<Boundary> &boundaries);
    static QList<Boundary> boundariesFor(qsizetype wordCount, const QList<CaptionRenderGroupModel> &sortedGroups);
    using CaptionWindowBoundaryEditor::wordEdgeIndex;
};

// The declarative wrapper of the window strip: its data only.
struct CaptionWindowBoundaryEditorPoC {
    class Coordinator {
    public:
        explicit Coordinator(std::function<QList<CaptionRenderGroupModel> &()> groups)
            : groups(std::move(groups))
        {
        }
        std::function<QList<CaptionRenderGroupModel> &()> groups;
    };

    QList<CaptionWordEditor> words;
    std::function<QList<CaptionRenderGroupModel> &()> groups;
    std::function<void()> onCommit;
    std::function<void(std::optional<qint64>)> onSelectionChange;
};

} // namespace quorvel::CaptionEditorPrototype
