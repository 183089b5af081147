#include "QuorvelDazovUreZezazadi/model/PanelHostHooks.h"

namespace quorvel {

PanelHostHooks::PanelHostHooks()
    : m_accessTokenProvider([]() -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; })
    , m_bindLibraryRequest([](const QString &) {})
    , m_hostContextRefreshRequest([] {})
{
}

QCoro::Task<std::optional<QString>> PanelHostHooks::accessToken() const
{
    // By value: the frame outlives neither the provider it calls nor a rewiring meanwhile.
    auto provider = m_accessTokenProvider;
    QCoro::Task<std::optional<QString>> call = provider();
    co_return co_await std::move(call);
}

} // namespace quorvel
