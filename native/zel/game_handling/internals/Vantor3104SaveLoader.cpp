/*
 * Finds the newest Vantor 3104 save and reads the character's two genders from its JSON metadata.
 * The file name from newestSaveMetadataFile is relative to saveDirectory, and readGameData opens
 * its path as given, so the caller joins the two in between.
 */
#include "zel/game_handling/internals/Vantor3104SaveLoader.h"

#include "zel/error_handling/TracedError.h"
#include "zel/file_system/FileOperations.h"
#include "zel/json/FieldReaders.h"
#include "zel/json/Parsing.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>

#include <fmt/format.h>

namespace zel::game_handling::internal {

namespace {

constexpr const char* gameTitle = "Vantor 3104";
constexpr const char* metadataFileName = "metadata.9.json";
constexpr std::string_view saveContext = "Vantor 3104 save";

} // namespace

QString Vantor3104SaveLoader::saveDirectory()
{
    // The save root never changes after construction, so the kept path cannot go stale.
    if (!m_saveDirectory.hasValue()) {
        m_saveDirectory = QDir::cleanPath(saveRoot() + QDir::separator() + QString::fromUtf8(gameTitle));
    }
    return m_saveDirectory.value();
}

fundamentals::Optional<QString> Vantor3104SaveLoader::newestSaveMetadataFile()
{
    const QDir directory(saveDirectory());
    // QDir::Time sorts by modification time with the newest first, which is why the first entry is
    // taken below.
    const QStringList folders = directory.entryList(
        {QStringLiteral("AutoSave-*"), QStringLiteral("ManualSave-*"), QStringLiteral("QuickSave-*")},
        QDir::Dirs | QDir::NoDotAndDotDot, QDir::Time);
    // A save directory that does not exist also gives an empty list.
    if (folders.isEmpty()) {
        return {};
    }
    // Gives, for example, "AutoSave-1/metadata.9.json"; whether that file exists is not checked
    // here.
    return QDir::cleanPath(folders.first() + QDir::separator() + QString::fromUtf8(metadataFileName));
}

GameData Vantor3104SaveLoader::readGameData(const QString& path)
{
    const std::string pathText = path.toStdString();
    const fundamentals::Optional<std::string> text = file_system::readFile(pathText);
    // Stays empty when the file gave no text, so that case ends in the same error as a failed
    // parse.
    fundamentals::Optional<Poco::JSON::Object> root;
    if (text.hasValue()) {
        root = json::parseObject(text.value());
    }
    if (!root.hasValue()) {
        throw error_handling::TracedError(
            fmt::format("Failed to deserialize Vantor 3104 game save file '{}'.", pathText));
    }

    const auto rootType = json::getStringField(root.value(), "RootType", saveContext);
    if (rootType != "saveMetadataContainer") {
        throw error_handling::TracedError(fmt::format(
            "The contents Vantor 3104 game save file '{}' is an unexpected type '{}'.", pathText, rootType));
    }
    // Checked before the read, since Poco's get returns an empty value for a missing key instead
    // of failing.
    json::requireField(root.value(), "Data", saveContext);
    const Poco::JSON::Object data = json::getObject(root.value().get("Data"), "Data", saveContext);
    json::requireField(data, "metadata", "Data object");
    const Poco::JSON::Object metadata = json::getObject(data.get("metadata"), "metadata", "Data object");

    GameData gameData;
    // Any text but "Female" or "Male" leaves as the std::logic_error of toGender, not as a
    // TracedError.
    gameData.bodyGender = toGender(json::getStringField(metadata, "bodyGender", "Metadata object"));
    gameData.brainGender = toGender(json::getStringField(metadata, "brainGender", "Metadata object"));
    return gameData;
}

} // namespace zel::game_handling::internal
