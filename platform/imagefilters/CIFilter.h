#pragma once

#include "platform/imagefilters/CIImage.h"

#include <QByteArray>
#include <QHash>
#include <QString>

#include <functional>
#include <optional>
#include <variant>
#include <vector>

namespace quorvel {

// The platform's parameter keys, spelt as the platform spells them.
inline const QString kCIInputImageKey = QStringLiteral("inputImage");
inline const QString kCIInputBackgroundImageKey = QStringLiteral("inputBackgroundImage");
inline const QString kCIInputMaskImageKey = QStringLiteral("inputMaskImage");
inline const QString kCIInputTargetImageKey = QStringLiteral("inputTargetImage");
inline const QString kCIInputRadiusKey = QStringLiteral("inputRadius");
inline const QString kCIInputScaleKey = QStringLiteral("inputScale");
inline const QString kCIInputCenterKey = QStringLiteral("inputCenter");
inline const QString kCIInputExtentKey = QStringLiteral("inputExtent");
inline const QString kCIInputAngleKey = QStringLiteral("inputAngle");
inline const QString kCIInputTimeKey = QStringLiteral("inputTime");
inline const QString kCIInputIntensityKey = QStringLiteral("inputIntensity");
inline const QString kCIInputBrightnessKey = QStringLiteral("inputBrightness");
inline const QString kCIInputContrastKey = QStringLiteral("inputContrast");
inline const QString kCIInputSaturationKey = QStringLiteral("inputSaturation");
inline const QString kCIInputSharpnessKey = QStringLiteral("inputSharpness");

// A vector parameter: a point (x, y), a rectangle (x, y, width, height), a colour (r, g, b, a)
// or a row of a colour matrix.
using CIVector = std::vector<double>;
using CIFilterValue = std::variant<double, CIVector, CIImage, QByteArray, QString>;

// The parameters one filter was given, with typed reads that fall back to the filter's default.
class CIFilterInputs {
public:
    void set(const QString &key, CIFilterValue value) { m_values.insert(key, std::move(value)); }
    bool contains(const QString &key) const { return m_values.contains(key); }
    std::optional<CIImage> image(const QString &key) const;
    double number(const QString &key, double fallback) const;
    // The vector given, padded with `fallback`'s trailing values when it is shorter.
    CIVector vector(const QString &key, const CIVector &fallback) const;
    QByteArray data(const QString &key) const;

private:
    QHash<QString, CIFilterValue> m_values;
};

// What a filter computes: its output image, or none (a missing input, a bad parameter).
using CIFilterKernel = std::function<std::optional<CIImage>(const CIFilterInputs &inputs)>;

// One filter made by name. Filters are values: set the inputs, then read the output, which is
// computed anew on every read.
class CIFilter {
public:
    // The named filter, or none when the registry has no filter of that name ("unavailable").
    static std::optional<CIFilter> named(const QString &name);

    const QString &name() const { return m_name; }
    void setValue(const QString &key, CIFilterValue value) { m_inputs.set(key, std::move(value)); }
    std::optional<CIImage> outputImage() const;

private:
    CIFilter(QString name, CIFilterKernel kernel) : m_name(std::move(name)), m_kernel(std::move(kernel)) {}
    QString m_name;
    CIFilterKernel m_kernel;
    CIFilterInputs m_inputs;
};

// The process-wide table of filters by name. The built-in filters are registered on first use;
// other parts of the editor add their own filters to the same table. Safe for concurrent use.
class CIFilterRegistry {
public:
    static CIFilterRegistry &shared();

    // Adds or replaces a filter.
    void registerFilter(const QString &name, CIFilterKernel kernel);
    // Takes a filter out and hands back its kernel (none when absent), so that the filter's
    // callers can be shown without it and the filter put back afterwards.
    std::optional<CIFilterKernel> takeFilter(const QString &name);
    std::optional<CIFilterKernel> kernel(const QString &name) const;
    QStringList filterNames() const;

private:
    CIFilterRegistry();
    struct State;
    std::shared_ptr<State> m_state;
};

} // namespace quorvel
