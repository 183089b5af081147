/*
 * Adapts the two standard caption editors to the prototype's own data types. setData rebuilds the
 * host's words and stored render groups as the editors' types and passes them on through
 * setContent. Edits travel the other way: the window view receives the editor's onGroupsChange,
 * turns the windows back into CaptionRenderGroupModel values and hands them to
 * onRenderGroupsChange.
 */
#include "Quorvel/editor/ui/segment-inspector/captions/CaptionEditorPrototypeViews.h"

namespace quorvel::CaptionEditorPrototype {

namespace {

QList<quorvel::CaptionWordEditor> standardWords(const QList<CaptionWordEditor> &words)
{
    QList<quorvel::CaptionWordEditor> converted;
    converted.reserve(words.size());
    // The braces fill the fields by position, so their order must follow the standard type's
    // declaration; swapping start and end, both doubles, would still compile.
    for (const CaptionWordEditor &word : words)
        converted.append({word.id, word.text, word.start, word.end, word.speakerText, word.confidenceText});
    return converted;
}

QList<CaptionRenderGroupEditor> groupEditors(const QList<CaptionRenderGroupModel> &groups)
{
    QList<CaptionRenderGroupEditor> editors;
    editors.reserve(groups.size());
    for (const CaptionRenderGroupModel &group : groups)
        editors.append({group.id, group.startWordIndex, group.endWordIndex, group.alignment});
    return editors;
}

} // namespace

CaptionWordTimelineView::CaptionWordTimelineView(QWidget *parent)
    : CaptionWordTimelineEditor(Look::plain, parent)
{
    setObjectName(QStringLiteral("CaptionWordTimelineView"));
}

void CaptionWordTimelineView::setData(const QList<CaptionWordEditor> &words, double lowerBound, double upperBound,
                                      std::optional<qsizetype> selectedIndex,
                                      const std::optional<CaptionWordGapSelection> &selectedGap)
{
    setContent(standardWords(words), lowerBound, upperBound, selectedIndex, selectedGap);
}

// The conversion occupies the base editor's onGroupsChange, so assigning that callback again on
// this view would cut off onRenderGroupsChange.
CaptionWindowBoundaryView::CaptionWindowBoundaryView(QWidget *parent)
    : CaptionWindowBoundaryEditor(Look::plain, parent)
{
    setObjectName(QStringLiteral("CaptionWindowBoundaryView"));
    // The edited windows go back as stored render groups.
    onGroupsChange = [this](const QList<CaptionRenderGroupEditor> &editors) {
        // The host may leave the callback unset, and calling an empty std::function throws.
        if (!onRenderGroupsChange)
            return;
        QList<CaptionRenderGroupModel> groups;
        for (const CaptionRenderGroupEditor &editor : editors)
            groups.append({editor.id, editor.startWordIndex, editor.endWordIndex, editor.alignment});
        onRenderGroupsChange(groups);
    };
}

void CaptionWindowBoundaryView::setData(const QList<CaptionWordEditor> &words, const QList<CaptionRenderGroupModel> &groups,
                                        const QList<Boundary> &boundaries)
{
    setContent(standardWords(words), groupEditors(groups), boundaries);
}

QList<CaptionWindowBoundaryEditor::Boundary>
CaptionWindowBoundaryView::boundariesFor(qsizetype wordCount, const QList<CaptionRenderGroupModel> &sortedGroups)
{
    // Nothing is sorted here: the base class gets the windows in the order given, so the caller
    // must sort them first.
    return CaptionWindowBoundaryEditor::boundariesFor(wordCount, groupEditors(sortedGroups));
}

} // namespace quorvel::CaptionEditorPrototype
