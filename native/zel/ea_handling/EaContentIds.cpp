/*
 * Pulls a game's content ids out of its installer manifest and keeps them in one process-wide
 * table by game id. Reading runs in three stages: the XML is walked for ids, each id is checked,
 * and only then is the whole list stored. The lookup serves a later launch, so a game has to be
 * read here before its ids can be asked for.
 */
#include "zel/ea_handling/EaContentIds.h"

#include "zel/error_handling/TracedError.h"
#include "zel/game_handling/DetectedIds.h"
#include "zel/logging/Logging.h"

#include <QtCore/QFile>
#include <QtCore/QXmlStreamReader>

#include <fmt/format.h>

#include <stdexcept>

namespace zel::ea_handling {

namespace {

using environment::ZelGameId;

const QString contentIdsElement = QStringLiteral("contentIDs");
const QString contentIdElement = QStringLiteral("contentID");

game_handling::DetectedIds<QStringList>& detectedContentIds()
{
    // Built on the first call, which C++ guarantees to happen once even when threads arrive
    // together; reading and lookup share this one table.
    static game_handling::DetectedIds<QStringList> ids;
    return ids;
}

// The ids end up in an address handed to the desktop; only these characters can never change
// its meaning.
bool isSafeContentId(const QString& contentId)
{
    // An empty id would pass the loop below, as it has no character to refuse.
    if (contentId.isEmpty()) {
        return false;
    }
    for (const QChar character : contentId) {
        const char16_t code = character.unicode();
        const bool safe = (code >= u'a' && code <= u'z') || (code >= u'A' && code <= u'Z')
            || (code >= u'0' && code <= u'9') || code == u'.' || code == u'_' || code == u':' || code == u'-';
        if (!safe) {
            return false;
        }
    }
    return true;
}

// The texts of the "contentID" elements in the root's "contentIDs" children.
QStringList contentIdsIn(QXmlStreamReader& reader)
{
    QStringList contentIds;
    while (reader.readNextStartElement()) {
        if (reader.name() != contentIdsElement) {
            // Passing over the whole subtree keeps a "contentIDs" nested deeper from matching and
            // leaves the reader ready for the next child of the root.
            reader.skipCurrentElement();
            continue;
        }
        while (reader.readNextStartElement()) {
            if (reader.name() == contentIdElement) {
                contentIds.append(reader.readElementText());
            } else {
                reader.skipCurrentElement();
            }
        }
    }
    return contentIds;
}

} // namespace

void readContentIds(const ZelGameId& gameId, const file_system::Path& manifestPath)
{
    logging::logDebug("Searching for app ids in '{:n}' that correspond to '{}'.", manifestPath, gameId);
    QFile file(QString::fromStdString(manifestPath.text()));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        throw error_handling::TracedError(
            fmt::format("Unable to open the manifest file '{}'. {}", manifestPath, file.errorString()));
    }
    QXmlStreamReader reader(&file);
    // Steps onto the root, whatever its name; the search below then looks at the root's children.
    if (!reader.readNextStartElement()) {
        throw error_handling::TracedError("No root element in the manifest file.");
    }
    const QStringList contentIds = contentIdsIn(reader);
    if (contentIds.isEmpty()) {
        throw error_handling::TracedError("Manifest file doesn't contain any app IDs.");
    }
    // The full list is checked before anything is stored, so with "1001" and "10&2" the second id
    // throws and the table keeps what it held for the game.
    for (const QString& contentId : contentIds) {
        if (!isSafeContentId(contentId)) {
            throw error_handling::TracedError(fmt::format(
                "The content ID '{}' is empty or holds a character other than letters, digits, '.', '_', ':' and '-'.",
                contentId));
        }
    }

    detectedContentIds().remember(gameId, contentIds);
}

QStringList detectedContentIdsFor(const ZelGameId& gameId)
{
    const auto contentIds = detectedContentIds().find(gameId);
    if (!contentIds.hasValue()) {
        throw std::logic_error(fmt::format("The ZEL Game ID '{}' does not have a mapping to an EA App IDs.", gameId));
    }
    return contentIds.value();
}

} // namespace zel::ea_handling
