#pragma once

// The Final Cut context the panel is bound to: a library chip that opens the library picker and,
// in the inline presentation, the event chip.

#include "QuorvelDazovUreZezazadi/views/FCPChipPresentations.h"
#include "QuorvelDazovUreZezazadi/views/FCPLibraryPickerPopover.h"

#include <QPointer>
#include <QWidget>

#include <functional>

namespace quorvel {

class QuorvelDazovUreZezazadiModel;

class FCPContextCluster : public QWidget {
    Q_OBJECT
public:
    using Presentation = FCPContextPresentation;

    // `libraryPicker` is shown in the library popover while the model's showsLibraryPicker is set;
    // the cluster takes it over.
    FCPContextCluster(QuorvelDazovUreZezazadiModel *model, Presentation presentation, std::function<void()> onPickLibrary,
                      QWidget *libraryPicker, QWidget *parent = nullptr);

    // The popover holding the library picker (hidden while the model does not ask for it).
    QWidget *libraryPopover() const { return m_popover; }

private:
    void rebuild();
    void syncPopover();

    QPointer<QuorvelDazovUreZezazadiModel> m_model;
    Presentation m_presentation;
    std::function<void()> m_onPickLibrary;
    FCPLibraryPickerPopover *m_popover;
    QWidget *m_body = nullptr;
    QPointer<QWidget> m_libraryButton;
};

} // namespace quorvel
