/*
 * Turns a move record into a JSON object on disk and back. Writing stores both path lists as text
 * arrays; reading rebuilds them and passes them through the entry check before it returns. A
 * caller gets a whole, checked record or an exception, not a partly filled one.
 */
#include "zel/updater_components/MoveRecord.h"

#include "zel/error_handling/TracedError.h"
#include "zel/file_system/FileOperations.h"
#include "zel/json/JsonFiles.h"
#include "zel/updater_components/RecordChecks.h"
#include "zel/updater_components/RecordTexts.h"

namespace zel::updater_components {
namespace {

const std::string replacedKey{"replaced"};
const std::string createdKey{"created"};
const std::string versionKey{"version"};

} // namespace

void writeMoveRecord(const MoveRecord& record, const std::string& path)
{
    Poco::JSON::Object object;
    object.set(replacedKey, toTextArray(record.replaced));
    object.set(createdKey, toTextArray(record.created));
    // Left out when empty, so a record without the key and one without a version read back alike.
    if (!record.version.empty()) {
        object.set(versionKey, record.version);
    }
    (void)file_system::CreateDirectoryForFile(path);
    // The folder's result is ignored above because a folder that could not be made fails here and
    // throws.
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
    MoveRecord record{
        textsOf(*object, replacedKey, "The move record"), textsOf(*object, createdKey, "The move record")};
    if (object->has(versionKey)) {
        const auto version = object->get(versionKey);
        // Checked before the extract, which would throw Poco's own exception for another type
        // instead of TracedError.
        if (!version.isString()) {
            throw error_handling::TracedError("The move record holds a version that is no text.");
        }
        record.version = version.extract<std::string>();
    }
    // Every entry must stay inside the installed folder, since an undo acts on it.
    checkMoveRecord(record);
    return record;
}

} // namespace zel::updater_components
