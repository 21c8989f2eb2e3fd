#pragma once

#include <cstdint>
#include <string>

namespace zel::updater_shared {

// Where the progress of a download or a move is shown. Called from the thread that runs the
// strategy.
class IProgressVisualization {
public:
    virtual ~IProgressVisualization() = default;

    // Progress begins; called once, on the first progress update.
    virtual void start() = 0;
    // Progress has ended.
    virtual void finish() = 0;
    // An error text for the user.
    virtual void showError(const std::string& text) = 0;
    // The range in bytes.
    virtual void setRange(std::uint64_t minimum, std::uint64_t maximum) = 0;
    // The bytes done over all components.
    virtual void setProgress(std::uint64_t value) = 0;

protected:
    IProgressVisualization() = default;
    IProgressVisualization(const IProgressVisualization&) = default;
    IProgressVisualization& operator=(const IProgressVisualization&) = default;
};

} // namespace zel::updater_shared
