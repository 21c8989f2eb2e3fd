/*
 * Checks paths taken from a manifest and brings them to one spelling under a base folder.
 * joinManifestPath combines the steps: it refuses what isSafeManifestPath rejects, rewrites the
 * rest with normalManifestPath and joins the result to the base. All of this works on the text
 * alone and does not look at the disk.
 */
#include "zel/updater_shared/ManifestFilePaths.h"

#include "zel/error_handling/TracedError.h"

#include <fmt/format.h>

#include <algorithm>

namespace zel::updater_shared {

namespace {

bool isSeparator(char character) noexcept
{
    return character == '/' || character == '\\';
}

} // namespace

bool isSafeManifestPath(std::string_view path) noexcept
{
    if (path.empty() || isSeparator(path.front())) {
        return false;
    }
    if (path.find(':') != std::string_view::npos || path.find('\0') != std::string_view::npos) {
        return false;
    }
    std::size_t start = 0;
    // start equals the size after a trailing separator; the segment is then empty, which is
    // allowed. For "a/b" start runs 0, 2, 4, and 4 > 3 ends the loop.
    while (start <= path.size()) {
        const auto end = std::find_if(path.begin() + static_cast<std::ptrdiff_t>(start), path.end(), isSeparator);
        const auto segment = path.substr(start, static_cast<std::size_t>(end - path.begin()) - start);
        if (segment == "." || segment == "..") {
            return false;
        }
        start += segment.size() + 1;
    }
    return true;
}

bool isManifestFilePath(std::string_view path) noexcept
{
    // The order matters: back() is undefined for an empty path, which the first check rules out.
    return isSafeManifestPath(path) && !isSeparator(path.back());
}

bool isPlainAbsolutePath(std::string_view path) noexcept
{
    if (path.size() < 2 || path.front() != '/' || path.back() == '/') {
        return false;
    }
    return path.find("//") == std::string_view::npos && path.find("/./") == std::string_view::npos
        && path.find("/../") == std::string_view::npos && !path.ends_with("/.") && !path.ends_with("/..");
}

std::string normalManifestPath(std::string_view path)
{
    std::string normal;
    normal.reserve(path.size());
    for (const char character : path) {
        if (!isSeparator(character)) {
            // A separator is kept only after a name's character, so leading and repeated ones
            // vanish: "gui//a/" becomes "gui/a/" here and "gui/a" after the last step.
            normal += character;
        } else if (!normal.empty() && normal.back() != '/') {
            normal += '/';
        }
    }
    if (!normal.empty() && normal.back() == '/') {
        normal.pop_back();
    }
    return normal;
}

std::filesystem::path joinManifestPath(const std::filesystem::path& base, std::string_view path)
{
    if (!isSafeManifestPath(path)) {
        throw error_handling::TracedError(fmt::format("The manifest path \"{}\" leaves its folder.", path));
    }
    const std::string relative = normalManifestPath(path);
    // The common case, without building the normal forms: the one name of a safe path has no
    // empty, "." or ".." part, so it joins a plain base as written.
    if (isPlainAbsolutePath(base.native())) {
        return base.native() + '/' + relative;
    }
    const auto normalBase = base.lexically_normal();
    const auto joined = (normalBase / relative).lexically_normal();
    // Belt and braces: the checks above already rule out every way out of the base.
    const auto inside = joined.lexically_relative(normalBase);
    // lexically_relative gives an empty path when no relative one exists, and one starting with
    // ".." when the result lies outside the base.
    if (inside.empty() || *inside.begin() == "..") {
        throw error_handling::TracedError(fmt::format("The manifest path \"{}\" leaves its folder.", path));
    }
    return joined;
}

} // namespace zel::updater_shared
