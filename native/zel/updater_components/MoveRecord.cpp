#include "zel/updater_components/MoveRecord.h"

#include "zel/error_handling/TracedError.h"
#include "zel/file_system/FileOperations.h"
#include "zel/json/JsonFiles.h"
#include "zel/updater_components/ManifestPaths.h"

#include <Poco/JSON/Array.h>
#include <Poco/JSON/Object.h>

namespace zel::updater_components {
namespace {

const std::string replacedKey{"replaced"};
const std::string createdKey{"created"};

Poco::JSON::Array::Ptr toArray(const std::vector<std::string>& paths)
{
    Poco::JSON::Array::Ptr array = new Poco::JSON::Array;
    for (const auto& path : paths) {
        array->add(path);
    }
    return array;
}

// The manifest paths of the array; every one must stay inside the installed folder.
std::vector<std::string> fromArray(const Poco::JSON::Object& object, const std::string& key)
{
    const auto array = object.getArray(key);
    if (array.isNull()) {
        throw error_handling::TracedError("The move record has no list '" + key + "'.");
    }
    std::vector<std::string> paths;
    for (std::size_t index = 0; index < array->size(); ++index) {
        const auto value = array->get(static_cast<unsigned int>(index));
        if (!value.isString() || !isSafeManifestPath(value.extract<std::string>())) {
            throw error_handling::TracedError("The move record holds an entry that is no manifest path.");
        }
        paths.push_back(value.extract<std::string>());
    }
    return paths;
}

} // namespace

void writeMoveRecord(const MoveRecord& record, const std::string& path)
{
    Poco::JSON::Object object;
    object.set(replacedKey, toArray(record.replaced));
    object.set(createdKey, toArray(record.created));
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
    return {fromArray(*object, replacedKey), fromArray(*object, createdKey)};
}

} // namespace zel::updater_components
