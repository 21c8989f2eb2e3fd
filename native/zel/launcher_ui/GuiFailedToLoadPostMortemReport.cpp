/*
 * Fills in a post-mortem report of the type "gui_failed_to_load" and lists the launcher's log by
 * its bare name.
 */
#include "zel/launcher_ui/GuiFailedToLoadPostMortemReport.h"

#include <utility>

namespace zel::launcher_ui {

GuiFailedToLoadPostMortemReport::GuiFailedToLoadPostMortemReport(std::string failureReason, std::string gameId)
    : PostMortemType("gui_failed_to_load", std::move(failureReason), {}, std::move(gameId))
{
    m_logFiles.emplace("ZELlauncher.log");
}

} // namespace zel::launcher_ui
