#pragma once

#include <QString>
#include <QVariantMap>

#include <chrono>
#include <optional>

// Names under which menu commands and toast requests reach the editor's screens through the
// default NotificationCenter. Observers accept any sender.
namespace quorvel::AppNotifications {

inline const QString newProjectChat = QStringLiteral("Quorvel.MenuBar.NewProject.Chat");
inline const QString newProjectEditor = QStringLiteral("Quorvel.MenuBar.NewProject.Editor");
inline const QString openProjectChat = QStringLiteral("Quorvel.MenuBar.OpenProject.Chat");
inline const QString openProjectEditor = QStringLiteral("Quorvel.MenuBar.OpenProject.Editor");
inline const QString saveProjectChat = QStringLiteral("Quorvel.MenuBar.SaveProject.Chat");
inline const QString saveProjectEditor = QStringLiteral("Quorvel.MenuBar.SaveProject.Editor");
inline const QString toastMessageChat = QStringLiteral("Quorvel.App.ToastMessage.Chat");
inline const QString toastMessageEditor = QStringLiteral("Quorvel.App.ToastMessage.Editor");

// The user-info key of a toast's text, and how long a toast stays.
inline const QString toastMessageKey = QStringLiteral("message");
inline constexpr std::chrono::milliseconds toastDuration{2500};

// The text a toast notification asks to show: nothing for a missing, non-text or empty message.
std::optional<QString> toastMessage(const QVariantMap &userInfo);

} // namespace quorvel::AppNotifications
