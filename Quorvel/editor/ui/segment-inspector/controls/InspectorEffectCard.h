#pragma once

#include "Quorvel/editor/ui/segment-inspector/controls/InspectorCardSurface.h"
#include "Quorvel/editor/ui/segment-inspector/controls/InspectorSlider.h"

#include <QLabel>
#include <QSlider>
#include <QToolButton>
#include <QUuid>
#include <QWidget>

#include <functional>
#include <utility>

class QMenu;
class QPushButton;
class QHBoxLayout;
class QVBoxLayout;

namespace quorvel {

// A continuous slider over a range of values: moving it reports each value, releasing it
// reports the end of the drag. A value outside the range is shown at the nearest end.
class InspectorRangeSlider : public InspectorSlider {
    Q_OBJECT
public:
    InspectorRangeSlider(double lower, double upper, QWidget *parent = nullptr);
    void setRange(double lower, double upper);
    void showValue(double value);
    double valueAt(int tick) const;

    std::function<void(double)> onMove;
    std::function<void()> onRelease;

private:
    double m_lower = 0;
    double m_upper = 1;
};

// One card of the filter and retouch lists, on the dark card surface: a title line (a picker or
// a name, then a trash button), the strength slider, and the value with a "Reset" button. Extra
// lines go below through body().
class InspectorEffectCard : public InspectorCardSurface {
    Q_OBJECT
public:
    InspectorEffectCard(QUuid id, QWidget *title, const QString &removeTooltip, QWidget *parent = nullptr);

    QUuid id() const { return m_id; }
    QHBoxLayout *titleRow() const { return m_titleRow; }
    QVBoxLayout *body() const { return m_body; }
    InspectorRangeSlider *slider() const { return m_slider; }
    QLabel *valueLabel() const { return m_value; }
    QToolButton *removeButton() const { return m_remove; }
    QPushButton *resetButton() const { return m_reset; }

    // A footnote line in the secondary colour.
    static QLabel *footnote(QWidget *parent);

private:
    QUuid m_id;
    QHBoxLayout *m_titleRow = nullptr;
    QVBoxLayout *m_body = nullptr;
    InspectorRangeSlider *m_slider = nullptr;
    QLabel *m_value = nullptr;
    QToolButton *m_remove = nullptr;
    QPushButton *m_reset = nullptr;
};

// A bordered button of a list header, as wide as its title needs: the style's least push-button
// width (80) would push a header with three of them past the narrowest pane.
QPushButton *inspectorHeaderButton(const QString &title, QWidget *parent = nullptr);

// The header row of the filter and retouch lists: the caption, "Auto" with its spinner beside it,
// the add menu and "Clear All".
struct InspectorEffectListHeader {
    QHBoxLayout *row = nullptr;
    QPushButton *autoButton = nullptr;
    QWidget *progress = nullptr; // the small turning spinner
    QToolButton *add = nullptr;
    QMenu *menu = nullptr;
    QPushButton *clearAll = nullptr;

    static InspectorEffectListHeader make(QWidget *owner, const QString &title, const QString &autoTooltip,
                                          const QString &addSymbol, const QString &addTitle, const QString &clearAllName);
};

// The cards of a list, one per row in the rows' order. The cards are made afresh whenever the
// rows' identities change, so a card never shows another row's values.
class InspectorEffectCardList {
public:
    explicit InspectorEffectCardList(QVBoxLayout *layout)
        : m_layout(layout)
    {
    }

    // Makes the cards again (card i from row i) when `ids` differ from the shown ones or `force`.
    void sync(const QList<QUuid> &ids, bool force, const std::function<InspectorEffectCard *(qsizetype)> &make);
    const QList<InspectorEffectCard *> &cards() const { return m_cards; }

private:
    QVBoxLayout *m_layout;
    QList<InspectorEffectCard *> m_cards;
    QList<QUuid> m_ids;
};

// The first row with the id, or none.
template <class Editor>
Editor *editorWithID(QList<Editor> &rows, const QUuid &id)
{
    for (Editor &row : rows)
        if (row.id == id)
            return &row;
    return nullptr;
}

template <class Editor>
QList<QUuid> editorIDs(const QList<Editor> &rows)
{
    QList<QUuid> ids;
    for (const Editor &row : rows)
        ids.append(row.id);
    return ids;
}

} // namespace quorvel
