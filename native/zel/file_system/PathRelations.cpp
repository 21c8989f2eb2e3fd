/*
 * Decides how a source and a target relate before one is moved or copied over the other. Paths are
 * compared as cleaned text, which also works for names that do not exist yet, and by the identity
 * the system reports, which finds one object behind different names. relationOf tries the
 * relations in a fixed order, and isSameAfterChecks turns its answer into true, false or an
 * exception.
 */
#include "zel/file_system/internals/DeleteMoveCopyInternals.h"

#include "zel/file_system/DirectoryError.h"
#include "zel/file_system/FileError.h"
#include "zel/file_system/Path.h"
#include "zel/fundamentals/text/StringUtilities.h"
#include "zel/logging/Logging.h"

#include <QtCore/QDir>

#include <array>

#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>

namespace zel::file_system::internals {
namespace {

// Absolute and cleaned, case kept: the text form two spellings of one path share.
std::string lexicalForm(const std::string& path)
{
    return QDir::cleanPath(QDir(fundamentals::toQString(path)).absolutePath()).toStdString();
}

bool isTextBelow(const std::string& path, const std::string& folder)
{
    // The root already ends in its separator, so the general test below would miss "/a", looking
    // for a second separator at index 1.
    if (folder == "/") {
        return path.size() > 1 && path.front() == '/';
    }
    // The separator test keeps "/a/bc" from counting as below "/a/b": index 4 holds "c" there, but
    // "/" in "/a/b/c".
    return path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0
        && path[folder.size()] == Path::separator;
}

// Whether the folder is the path or one of the folders the system passes through to reach it.
bool liesWithin(const std::string& path, const Identity& folder)
{
    if (const auto own = identityOf(path, false); own && own->sameObject(folder)) {
        return true;
    }
    std::string current = parentText(path);
    std::array<char, PATH_MAX> resolved{};
    // realpath needs an existing path, while a target's folders may still be missing: with only
    // "/a" present, "/a/b/c/d" is tried as "/a/b/c", "/a/b", then "/a". The climb stops at "/" or
    // ".", which are their own parents.
    while (::realpath(current.c_str(), resolved.data()) == nullptr) {
        const std::string parent = parentText(current);
        if (parent == current) {
            return false;
        }
        current = parent;
    }
    // The resolved text holds no links or "..", so cutting off its last name gives the real
    // parent, and the walk ends at "/".
    std::string walk(resolved.data());
    for (;;) {
        if (const auto identity = identityOf(walk, true); identity && identity->sameObject(folder)) {
            return true;
        }
        if (walk == "/") {
            return false;
        }
        walk = parentText(walk);
    }
}

} // namespace

std::optional<Identity> identityOf(const std::string& path, bool followLink)
{
    struct stat status { };
    const int result = followLink ? ::stat(path.c_str(), &status) : ::lstat(path.c_str(), &status);
    if (result != 0) {
        return std::nullopt;
    }
    return Identity{status.st_dev, status.st_ino, S_ISDIR(status.st_mode), S_ISLNK(status.st_mode)};
}

bool isPresent(const std::string& path)
{
    return identityOf(path, false).has_value();
}

bool isSymbolicLink(const std::string& path)
{
    const auto identity = identityOf(path, false);
    return identity && identity->link;
}

std::string withoutTrailingSeparators(std::string path)
{
    while (path.size() > 1 && path.back() == Path::separator) {
        path.pop_back();
    }
    return path;
}

std::string parentText(const std::string& path)
{
    const std::string trimmed = withoutTrailingSeparators(path);
    const auto slash = trimmed.rfind(Path::separator);
    if (slash == std::string::npos) {
        return ".";
    }
    // "/a/b/" gives "/a" and "/a" gives "/".
    return slash == 0 ? std::string(1, Path::separator) : trimmed.substr(0, slash);
}

std::string absoluteText(const std::string& path)
{
    if (!path.empty() && path.front() == Path::separator) {
        return path;
    }
    // Unlike lexicalForm, this leaves "." and ".." in the text as written.
    return QDir::currentPath().toStdString() + Path::separator + path;
}

Relation relationOf(const std::string& from, const std::string& to, bool followSource, Identities* seen)
{
    const std::string fromText = lexicalForm(from);
    const std::string toText = lexicalForm(to);
    // Returns before seen is filled, so a caller may rely on seen only when the texts differ.
    if (fromText == toText) {
        return Relation::SameObject;
    }
    const auto source = identityOf(from, followSource);
    const auto target = identityOf(to, false);
    if (seen != nullptr) {
        *seen = {source, target};
    }
    if (source && target && source->sameObject(*target)) {
        return Relation::SameObject;
    }
    // The text test works even where nothing exists; the identity test catches nesting through
    // links. If "/link" points to "/a", the target "/link/x" lies inside the source "/a" though
    // the texts share no prefix.
    if (isTextBelow(toText, fromText) || (source && source->directory && liesWithin(to, *source))) {
        return Relation::TargetInsideSource;
    }
    if (isTextBelow(fromText, toText) || (target && target->directory && liesWithin(from, *target))) {
        return Relation::SourceInsideTarget;
    }
    // An unfollowed link and its target are different objects, so they pass the tests above.
    // Renaming the link over the file it points to would destroy that file and could leave the
    // link pointing to itself.
    if (!followSource && source && source->link && target) {
        if (const auto resolved = identityOf(from, true); resolved && resolved->sameObject(*target)) {
            return Relation::SourceLinksToTarget;
        }
    }
    return Relation::Separate;
}

bool isSameAfterChecks(
    const std::string& from, const std::string& to, bool followSource, const char* action, Identities* seen)
{
    switch (relationOf(from, to, followSource, seen)) {
    case Relation::SameObject:
        logging::logInformation("'{}' and '{}' are the same; nothing to {}.", from, to, action);
        return true;
    case Relation::TargetInsideSource:
        throw DirectoryError(to, "The target lies inside the source '" + from + "'.");
    case Relation::SourceInsideTarget:
        throw DirectoryError(to, "The source '" + from + "' lies inside the target.");
    // Arises only where the source link is not followed.
    case Relation::SourceLinksToTarget:
        throw FileError(from, "This link points to the target '" + to + "', which the move would replace by it.");
    case Relation::Separate:
        break;
    }
    return false;
}

} // namespace zel::file_system::internals
