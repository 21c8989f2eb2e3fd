#pragma once

#include "zel/crash_handling/PostMortemType.h"

#include <string>

namespace zel::launcher_ui {

// The report that the launcher's page did not come up: a post-mortem report without a stack
// trace, with the launcher's log file attached.
class GuiFailedToLoadPostMortemReport : public crash_handling::PostMortemType {
public:
    // Both texts UTF-8.
    GuiFailedToLoadPostMortemReport(std::string failureReason, std::string gameId);
};

} // namespace zel::launcher_ui
