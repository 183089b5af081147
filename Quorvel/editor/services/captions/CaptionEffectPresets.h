#pragma once

#include "Quorvel/editor/document/draft-document/CaptionEffectPresetCompiler.h"
#include "platform/foundation/QuorvelError.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <exception>

namespace quorvel {

// Why a caption's effect list could not be compiled.
class CaptionEffectPresetError : public QuorvelError {
public:
    enum class Case { unknownPreset, invalidColor };

    static CaptionEffectPresetError unknownPreset(const QString &name);
    static CaptionEffectPresetError invalidColor(const QString &colorText);

    Case errorCase() const { return m_case; }
    // "Unknown caption effect preset '<name>'" or "Invalid text color hex '<text>' in caption effect".
    QString description() const;
    const char *what() const noexcept override { return m_what.constData(); }

private:
    CaptionEffectPresetError(Case errorCase, QString subject);

    Case m_case;
    QString m_subject;
    QByteArray m_what;
};

// The four caption effect presets, each a word animation over the word's own time span with one
// optional change colour: "karaoke_highlight" (the colour sweeps over the word), "pulse_on_hit"
// (grows to 1.35 times and takes the colour in the first 20 %), "ghost_in" (fades in and takes
// the colour in the first 25 %) and "ghost_out" (fades out and takes the colour in the last 25 %);
// each keeps its end state after the word. Stateless; the style functions are pure and may run on
// any thread.
class CaptionEffectPresets final : public CaptionEffectPresetCompiler {
public:
    // The valid names, in this order.
    static const QStringList &validPresetNames();

    // In input order; an entry whose name is blank is left out. The first entry with an unknown
    // name or a change colour that is not "#RGB" or "#RRGGBB" stops the whole compilation: it is
    // logged ("❌ FATAL: ...", info level, category "CaptionEffectPresetCompiler") and thrown as
    // CaptionEffectPresetError.
    static QList<CompiledCaptionEffectPreset> compileList(const std::optional<QList<CaptionEffectPreset>> &presets);
    QList<CompiledCaptionEffectPreset> compile(const std::optional<QList<CaptionEffectPreset>> &presets) const override;

    // How far `time` is through the word: 0 up to and including its start, 1 from its end on.
    static double wordProgress(double wordStart, double wordEnd, double time);
    // The one instance renderers borrow.
    static const CaptionEffectPresets &shared();
};

} // namespace quorvel
