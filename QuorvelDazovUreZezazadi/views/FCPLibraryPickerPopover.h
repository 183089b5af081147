#pragma once

// The popover of open Final Cut libraries under a library control: shown while the panel model
// asks for it, and closing it by clicking elsewhere clears the model's flag.

#include <QPointer>
#include <QWidget>

namespace quorvel {

class QuorvelDazovUreZezazadiModel;

class FCPLibraryPickerPopover : public QWidget {
    Q_OBJECT
public:
    // Takes over `picker` (may be null); a popup window child of `parent`.
    FCPLibraryPickerPopover(QuorvelDazovUreZezazadiModel *model, QWidget *picker, QWidget *parent);

    // Shows the popover below `anchor` while the model asks for it, and hides it otherwise.
    void sync(QWidget *anchor);

protected:
    void hideEvent(QHideEvent *event) override;

private:
    QPointer<QuorvelDazovUreZezazadiModel> m_model;
};

} // namespace quorvel
