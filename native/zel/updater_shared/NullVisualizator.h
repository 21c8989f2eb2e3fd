#pragma once

#include "zel/updater_shared/IProgressVisualization.h"

namespace zel::updater_shared {

// The visualisation of a program without a display: shows nothing and logs errors.
class NullVisualizator final : public IProgressVisualization {
public:
    void start() override { }
    void finish() override { }
    void showError(const std::string& text) override;
    void setRange(std::uint64_t /*minimum*/, std::uint64_t /*maximum*/) override { }
    void setProgress(std::uint64_t /*value*/) override { }
};

} // namespace zel::updater_shared
