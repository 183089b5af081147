#pragma once

#include "shared/config/AppcastUpdater.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <functional>

class QMessageBox;
class QWidget;

namespace quorvel {

// The update interface of the interactive check: what it found, in a window-modal message of
// the main window. A newer version is offered with its notes and a button that opens its
// download page (http and https addresses only; nothing is installed); an up-to-date answer and a
// failed check say so. The previous message is replaced by the next one.
class UpdateAlert : public QObject {
    Q_OBJECT
public:
    using URLOpener = std::function<bool(const QUrl &)>;

    UpdateAlert(AppcastUpdater &updater, QWidget *window, QString currentVersion, URLOpener openURL, QObject *parent = nullptr);

    // The message on screen, if any.
    QMessageBox *shownMessage() const;

    void offer(const AppcastUpdater::Item &item);
    void sayUpToDate();
    void sayFailed(const QString &error);

private:
    QMessageBox *present(const QString &text, const QString &details);

    QPointer<QWidget> m_window;
    QString m_currentVersion;
    URLOpener m_openURL;
    QPointer<QMessageBox> m_message;
};

} // namespace quorvel
