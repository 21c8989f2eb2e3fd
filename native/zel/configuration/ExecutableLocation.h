#pragma once

#include "zel/file_system/Path.h"
#include "zel/fundamentals/text/TextFormatters.h"

#include <QtCore/QString>

#include <fmt/format.h>

#include <string>

namespace zel::configuration {

// Where one executable of the game installation lies. The launch joins the game folder, the
// folder and the file name.
struct ExecutableLocation {
    // Relative to the game folder, never leaving it.
    file_system::Path directoryPath;
    QString fileName;
};

} // namespace zel::configuration

// "folder/file name"; fill, alignment, width and precision apply to the whole text.
template <>
struct fmt::formatter<zel::configuration::ExecutableLocation> : fmt::formatter<fmt::string_view> {
    template <typename FormatContext>
    auto format(const zel::configuration::ExecutableLocation& location, FormatContext& context) const
    {
        const std::string text = fmt::format("{}/{}", location.directoryPath, location.fileName);
        return fmt::formatter<fmt::string_view>::format(text, context);
    }
};
