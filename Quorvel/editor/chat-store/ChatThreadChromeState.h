#pragma once

#include <QString>
#include <QUuid>

#include <optional>

namespace quorvel::ChatThreadChromeState {

// One entry of a tab strip: the chat's threads, or the terminal's tabs.
struct Item {
    QUuid id;
    QString title;
    bool isBusy = false;
    bool isUnseen = false;
    std::optional<QString> modelSlug;

    friend bool operator==(const Item &, const Item &) = default;
};

} // namespace quorvel::ChatThreadChromeState
