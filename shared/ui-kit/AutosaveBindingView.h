#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

namespace quorvel::StableWindowAutosaveInstaller {

// A plain view with no drawing that gives the window it is moved into a stable frame-autosave
// name: the window takes the name (bindAutosaveName), and, when it takes it now, the frame kept
// under the name from an earlier window; from then on every change of its frame is kept under
// the name. Main thread only.
class AutosaveBindingView : public QWidget {
    Q_OBJECT
public:
    // Empty, as a view made from a frame or an archive is, until its installer sets the name.
    explicit AutosaveBindingView(QWidget *parent = nullptr);
    const QString &desiredAutosaveName() const { return m_desiredAutosaveName; }
    void setDesiredAutosaveName(const QString &name) { m_desiredAutosaveName = name; }

protected:
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void movedToWindow();
    bool ownsName() const;
    void keepFrameSoon();
    void keepFrame();

    QString m_desiredAutosaveName;
    QPointer<QWidget> m_window;
    bool m_keepPending = false;
};

// Places a binding view with the name in window's view hierarchy; the window takes the name at
// once. Gives the view, which the window owns.
AutosaveBindingView *install(QWidget &window, const QString &name);

} // namespace quorvel::StableWindowAutosaveInstaller
