#pragma once

#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

namespace quorvel {

class AppButton;

// What a list shows when it has nothing to show: a tinted symbol medallion, a title, an
// explanation wrapped within 380 points, and an action button when both its title and its
// action are given.
class EmptyStateView : public QWidget {
    Q_OBJECT
public:
    EmptyStateView(QString icon, QString title, QString message, std::optional<QString> actionTitle,
                   std::function<void()> action, QWidget *parent = nullptr);

    static constexpr int messageMaxWidth = 380;

    // Null when no button is shown.
    AppButton *actionButton() const { return m_button; }

private:
    AppButton *m_button = nullptr;
};

} // namespace quorvel
