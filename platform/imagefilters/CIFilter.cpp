/*
 * Runs image filters looked up by name in one shared, locked table. Making a filter copies its
 * kernel out of the table; reading its output then calls that copy with the inputs set so far,
 * outside the lock. Kernels read their inputs through typed getters, which treat a value of the
 * wrong type like a missing one.
 */
#include "platform/imagefilters/CIFilter.h"

#include "platform/imagefilters/BuiltInFilters.h"

#include <QStringList>

#include <mutex>
#include <shared_mutex>

namespace quorvel {

std::optional<CIImage> CIFilterInputs::image(const QString &key) const
{
    const auto it = m_values.constFind(key);
    if (it == m_values.constEnd())
        return std::nullopt;
    // A null image counts as missing too, so a kernel needs to test only the optional.
    if (const CIImage *image = std::get_if<CIImage>(&*it); image && !image->isNull())
        return *image;
    return std::nullopt;
}

double CIFilterInputs::number(const QString &key, double fallback) const
{
    const auto it = m_values.constFind(key);
    if (it == m_values.constEnd())
        return fallback;
    if (const double *value = std::get_if<double>(&*it))
        return *value;
    return fallback;
}

CIVector CIFilterInputs::vector(const QString &key, const CIVector &fallback) const
{
    CIVector result = fallback;
    const auto it = m_values.constFind(key);
    if (it == m_values.constEnd())
        return result;
    if (const CIVector *value = std::get_if<CIVector>(&*it)) {
        // Starting from the fallback, given values overwrite by position and extra ones are
        // appended: with fallback {150, 150}, {20} gives {20, 150} and {1, 2, 3} stays whole.
        for (size_t i = 0; i < value->size(); ++i) {
            if (i < result.size())
                result[i] = (*value)[i];
            else
                result.push_back((*value)[i]);
        }
    }
    return result;
}

QByteArray CIFilterInputs::data(const QString &key) const
{
    const auto it = m_values.constFind(key);
    if (it == m_values.constEnd())
        return {};
    if (const QByteArray *value = std::get_if<QByteArray>(&*it))
        return *value;
    return {};
}

std::optional<CIFilter> CIFilter::named(const QString &name)
{
    std::optional<CIFilterKernel> kernel = CIFilterRegistry::shared().kernel(name);
    if (!kernel)
        return std::nullopt;
    // The filter owns its kernel copy, so replacing or taking out the table's entry later does not
    // affect it.
    return CIFilter(name, std::move(*kernel));
}

std::optional<CIImage> CIFilter::outputImage() const
{
    std::optional<CIImage> output = m_kernel(m_inputs);
    if (output && output->isNull())
        return std::nullopt;
    return output;
}

struct CIFilterRegistry::State {
    mutable std::shared_mutex mutex;
    QHash<QString, CIFilterKernel> kernels;
};

CIFilterRegistry::CIFilterRegistry() : m_state(std::make_shared<State>())
{
    // Needs no lock, as shared() builds the registry in a static that one thread initialises while
    // others wait. The built-in list must not call shared() itself, which would re-enter that
    // initialisation.
    m_state->kernels = builtInFilterKernels();
}

CIFilterRegistry &CIFilterRegistry::shared()
{
    static CIFilterRegistry registry;
    return registry;
}

void CIFilterRegistry::registerFilter(const QString &name, CIFilterKernel kernel)
{
    std::unique_lock lock(m_state->mutex);
    m_state->kernels.insert(name, std::move(kernel));
}

std::optional<CIFilterKernel> CIFilterRegistry::takeFilter(const QString &name)
{
    std::unique_lock lock(m_state->mutex);
    const auto it = m_state->kernels.find(name);
    if (it == m_state->kernels.end())
        return std::nullopt;
    // Moved out before the erase, which destroys the entry.
    CIFilterKernel kernel = std::move(*it);
    m_state->kernels.erase(it);
    return kernel;
}

std::optional<CIFilterKernel> CIFilterRegistry::kernel(const QString &name) const
{
    std::shared_lock lock(m_state->mutex);
    const auto it = m_state->kernels.constFind(name);
    if (it == m_state->kernels.constEnd())
        return std::nullopt;
    // Returns a copy made under the lock, since a reference could dangle after a later change.
    return *it;
}

QStringList CIFilterRegistry::filterNames() const
{
    std::shared_lock lock(m_state->mutex);
    QStringList names = m_state->kernels.keys();
    // QHash keeps no useful order; sorting makes the list repeatable.
    names.sort();
    return names;
}

} // namespace quorvel
