#pragma once

#include "Quorvel/editor/services/generate/GenerateToolFamily.h"

#include <QByteArray>
#include <QMap>
#include <QString>

#include <optional>

namespace quorvel {

// How a project's generate page was last set up, kept as "generate_page_state.json" in its
// workspace. Input values, the selected mode, voices and jobs are not kept.
struct GeneratePageState {
    GenerateToolFamily selectedToolFamily = GenerateToolFamily::videoGen;
    std::optional<QString> selectedToolId;
    QMap<QString, qint64> modelMultipliers;

    bool operator==(const GeneratePageState &) const = default;

    static const QString fileName;

    // The file's bytes: {"generatePageState": {...}}, pretty-printed; no "selectedToolId" key
    // without a tool.
    QByteArray encode() const;
    // Reads a file under the coding layer's size and depth caps; throws coding::DecodingError
    // for a wrong family, a missing or non-integer multiplier map, or a missing envelope.
    static GeneratePageState decode(const QByteArray &bytes);

    template <class C>
    void code(C &c);
};

} // namespace quorvel
