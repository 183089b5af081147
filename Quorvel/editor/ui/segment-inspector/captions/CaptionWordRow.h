#pragma once

#include "Quorvel/editor/ui/segment-inspector/shell/InspectorEditors.h"

#include <QColor>
#include <QWidget>

#include <functional>

class QLineEdit;
class QToolButton;

namespace quorvel {

// The card of one caption word: its text, start and end (numbers in the user's locale with three
// fraction digits) and a button that asks for the word's removal. It checks nothing: every edit
// goes straight to the owner.
class CaptionWordRow : public QWidget {
    Q_OBJECT
public:
    struct Binding {
        std::function<CaptionWordEditor()> get;
        std::function<void(const CaptionWordEditor &)> set;
    };

    CaptionWordRow(Binding word, std::function<void()> removeAction, QColor cardColor, QWidget *parent = nullptr);
    ~CaptionWordRow() override;

    // Shows the bound word again; a field being typed in keeps its text.
    void refresh();

    QLineEdit *textField() const { return m_text; }
    QLineEdit *startField() const { return m_start; }
    QLineEdit *endField() const { return m_end; }
    QToolButton *removeButton() const { return m_remove; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void commitTime(QLineEdit *field, bool isStart);

    Binding m_word;
    std::function<void()> m_removeAction;
    QColor m_cardColor;
    QLineEdit *m_text = nullptr;
    QLineEdit *m_start = nullptr;
    QLineEdit *m_end = nullptr;
    QToolButton *m_remove = nullptr;
};

} // namespace quorvel
