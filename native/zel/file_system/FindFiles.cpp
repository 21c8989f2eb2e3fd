/*
 * Searches folders for files by wildcard, and lists subfolders, with Qt's directory iterator.
 * findFiles starts with listMatches on the given folder; Recursive leaves the descent to the
 * iterator, while BreadthFirst goes on to searchBreadthFirst only when that first look finds
 * nothing. That search calls findFiles again for each folder it takes from its queue, in
 * CurrentFolder mode, so the two do not recurse further. The maximum is passed down through these
 * calls, with 0 meaning no limit.
 */
#include "zel/file_system/FileOperations.h"

#include "zel/file_system/PathError.h"
#include "zel/logging/Logging.h"

#include <QtCore/QDir>
#include <QtCore/QDirIterator>
#include <QtCore/QFileInfo>
#include <QtCore/QSet>
#include <QtCore/QStringList>

#include <deque>

namespace zel::file_system {
namespace {

// Hidden files are found; folders are never listed as matches. Without QDir::CaseSensitive the
// patterns match without regard to case.
constexpr QDir::Filters fileFilters = QDir::Files | QDir::Hidden;

QStringList toNameFilters(const std::vector<std::string>& patterns)
{
    QStringList filters;
    filters.reserve(static_cast<int>(patterns.size()));
    for (const std::string& pattern : patterns) {
        filters.append(QString::fromStdString(pattern));
    }
    return filters;
}

bool reached(std::size_t found, std::uint16_t maximum)
{
    return maximum != 0 && found >= maximum;
}

std::vector<Path> listMatches(
    const std::string& folder, const QStringList& nameFilters, QDirIterator::IteratorFlags flags, std::uint16_t maximum)
{
    std::vector<Path> found;
    QDirIterator iterator(QString::fromStdString(folder), nameFilters, fileFilters, flags);
    // The limit is tested first, so no further entry is read once it is reached. Entries left out
    // below do not count towards it.
    while (!reached(found.size(), maximum) && iterator.hasNext()) {
        const std::string entry = iterator.next().toStdString();
        // A name may hold characters that no path of ours may; such a file cannot be handed on.
        try {
            found.emplace_back(entry);
        } catch (const PathError& error) {
            logging::logWarning("Leaving out the file '{}', which cannot be held as a path. {}", entry, error.what());
        }
    }
    return found;
}

// Each branch level by level down to its first folder with matches; what lies below a folder
// with matches is never searched. Every folder is entered once, by its canonical path.
std::vector<Path> searchBreadthFirst(
    const std::string& folder, const std::vector<std::string>& patterns, std::uint16_t maximum)
{
    std::vector<Path> found;
    std::deque<std::string> queue{folder};
    QSet<QString> visited;
    while (!queue.empty() && !reached(found.size(), maximum)) {
        const std::string current = queue.front();
        queue.pop_front();
        // What is still allowed: 10 with 4 found leaves 6, and 0 stays 0 for no limit. The loop
        // condition keeps a used-up limit from turning into that 0.
        const auto remaining = static_cast<std::uint16_t>(maximum == 0 ? 0 : maximum - found.size());
        std::vector<Path> matches = findFiles(current, patterns, SearchMode::CurrentFolder, remaining);
        if (!matches.empty()) {
            found.insert(found.end(), std::make_move_iterator(matches.begin()), std::make_move_iterator(matches.end()));
            continue;
        }
        QDirIterator subfolders(QString::fromStdString(current), QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot);
        while (subfolders.hasNext()) {
            const QString entry = subfolders.next();
            const QString canonicalPath = QDir(entry).canonicalPath();
            // Following a link to the root would spread the search over the whole file system.
            if (QDir(canonicalPath).isRoot() && subfolders.fileInfo().isSymLink()) {
                logging::logWarning("Choosing not follow a symlink because it pointed to root.");
                continue;
            }
            // Links make one folder reachable by several paths, even from below itself;
            // remembering the canonical path keeps such loops finite. The queue gets the path as
            // listed, so matches are named below the given folder.
            if (!visited.contains(canonicalPath)) {
                visited.insert(canonicalPath);
                queue.push_back(entry.toStdString());
            }
        }
    }
    return found;
}

} // namespace

std::vector<Path> findFiles(
    const std::string& folder, const std::vector<std::string>& patterns, SearchMode mode, std::uint16_t maximum)
{
    const QDirIterator::IteratorFlags flags = mode == SearchMode::Recursive
        ? (QDirIterator::Subdirectories | QDirIterator::FollowSymlinks)
        : QDirIterator::NoIteratorFlags;
    std::vector<Path> found = listMatches(folder, toNameFilters(patterns), flags, maximum);
    if (mode == SearchMode::BreadthFirst && found.empty()) {
        return searchBreadthFirst(folder, patterns, maximum);
    }
    return found;
}

fundamentals::Optional<Path> findFile(const std::string& folder, const std::string& name)
{
    // The name goes in as a wildcard pattern, so "*" and "?" in it match more than themselves and
    // case does not matter. The maximum of 1 ends the search at the first match.
    std::vector<Path> found = findFiles(folder, {name}, SearchMode::Recursive, 1);
    if (found.empty()) {
        return {};
    }
    return std::move(found.front());
}

std::vector<std::string> listSubdirectories(const std::string& folder)
{
    std::vector<std::string> subfolders;
    // Without QDir::Hidden, hidden folders are left out, and without the Subdirectories flag the
    // iterator stays at the first level.
    QDirIterator iterator(
        QString::fromStdString(folder), QStringList{QStringLiteral("*")}, QDir::Dirs | QDir::NoDotAndDotDot);
    while (iterator.hasNext()) {
        subfolders.push_back(iterator.next().toStdString());
    }
    return subfolders;
}

} // namespace zel::file_system
