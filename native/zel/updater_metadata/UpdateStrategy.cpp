#include "zel/updater_metadata/UpdateStrategy.h"

namespace zel::updater_metadata {

// The strategies' names live with the other shared constants.
namespace strategy_names = service_library::strategy_names;

const std::string& strategyName(UpdateStrategy strategy)
{
    switch (strategy) {
    case UpdateStrategy::Abandon:
        return strategy_names::abandon;
    case UpdateStrategy::BackgroundNormal:
        return strategy_names::backgroundNormal;
    case UpdateStrategy::BackgroundPrefetch:
        return strategy_names::backgroundPrefetch;
    case UpdateStrategy::DisplayError:
        return strategy_names::displayError;
    case UpdateStrategy::Move:
        return strategy_names::move;
    case UpdateStrategy::Normal:
        return strategy_names::normal;
    case UpdateStrategy::Prefetch:
        return strategy_names::prefetch;
    case UpdateStrategy::Ready:
        return strategy_names::ready;
    case UpdateStrategy::Rollback:
        return strategy_names::rollback;
    }
    fundamentals::throwUnrecognisedConversion("UpdateStrategy", fundamentals::toUnderlying(strategy));
}

fundamentals::Optional<UpdateStrategy> strategyFromName(const std::string& name)
{
    for (auto value = fundamentals::toUnderlying(UpdateStrategy::Abandon);
         value <= fundamentals::toUnderlying(UpdateStrategy::Rollback); ++value) {
        const auto strategy = static_cast<UpdateStrategy>(value);
        if (strategyName(strategy) == name) {
            return strategy;
        }
    }
    return {};
}

} // namespace zel::updater_metadata

template <>
std::string zel::fundamentals::toValueName<zel::updater_metadata::UpdateStrategy>(
    zel::updater_metadata::UpdateStrategy strategy)
{
    return zel::updater_metadata::strategyName(strategy);
}
