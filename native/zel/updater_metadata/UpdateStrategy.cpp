#include "zel/updater_metadata/UpdateStrategy.h"

#include <stdexcept>

namespace zel::updater_metadata {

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
    throw std::logic_error("Unrecognised conversion of the strong enumeration type UpdateStrategy("
        + std::to_string(static_cast<std::int32_t>(strategy)) + ") to its weak type mapping.");
}

} // namespace zel::updater_metadata
