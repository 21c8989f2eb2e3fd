#include "zel/updater_components/MoveRecord.h"

#include "zel/error_handling/TracedError.h"
#include "zel/file_system/FileOperations.h"
#include "zel/json/JsonFiles.h"
#include "zel/updater_components/ManifestPaths.h"
#include "zel/updater_components/RecordTexts.h"

namespace zel::updater_components {
namespace {

const std::string replacedKey{"replaced"};
const std::string createdKey{"created"};

// Every entry must stay inside the installed folder, since an undo acts on it.
std::vector<std::string> manifestPathsOf(const Poco::JSON::Object& object, const std::string& key)
{
    std::vector<std::string> paths = textsOf(object, key, "The move record");
    for (const std::string& path : paths) {
        if (!isSafeManifestPath(path)) {
            throw error_handling::TracedError("The move record holds an entry that is no manifest path.");
        }
    }
    return paths;
}

} // namespace

void writeMoveRecord(const MoveRecord& record, const std::string& path)
{
    Poco::JSON::Object object;
    object.set(replacedKey, toTextArray(record.replaced));
    object.set(createdKey, toTextArray(record.created));
    (void)file_system::CreateDirectoryForFile(path);
    if (!json::writeFile(object, path, true)) {
        throw error_handling::TracedError("Could not record the move in '" + path + "'.");
    }
}

MoveRecord readMoveRecord(const std::string& path)
{
    Poco::JSON::Object::Ptr object;
    if (!json::readObjectFromFile(object, path) || object.isNull()) {
        throw error_handling::TracedError("The move record cannot be read.");
    }
    return {manifestPathsOf(*object, replacedKey), manifestPathsOf(*object, createdKey)};
}

} // namespace zel::updater_components
