/*
 * Keeps the record of an update between its steps: its version and whether its move has begun. The
 * record is a JSON file with version, generation and state; a plain-text legacy file and an
 * in-progress marker have their places in the same folder. write makes a record in the state
 * Downloaded. createInProgress needs that record to exist: it writes the marker first and then
 * changes the state. readState goes by the JSON file and the marker, while readVersionInfo falls
 * back to the legacy file.
 */
#include "zel/updater_shared/StateFiles.h"

#include "zel/error_handling/TracedError.h"
#include "zel/file_system/DeleteMoveCopy.h"
#include "zel/file_system/FileDescriptors.h"
#include "zel/file_system/FileOperations.h"
#include "zel/json/JsonFiles.h"
#include "zel/json/Stringify.h"
#include "zel/logging/Logging.h"

#include <Poco/Dynamic/Var.h>
#include <Poco/JSON/Object.h>

#include <QtCore/QFileInfo>

#include <cerrno>
#include <exception>
#include <stdexcept>
#include <system_error>
#include <type_traits>

#include <fcntl.h>

namespace zel::updater_shared {
namespace {

using error_handling::TracedError;

const std::string stateKey{"state"};
const std::string versionKey{"version"};
const std::string generationKey{"generation"};
const std::string versionFileContext{"Version file"};
constexpr int currentGeneration = 7;
// A legacy file holds only the version text, so readVersionInfo supplies this generation itself.
constexpr int legacyGeneration = 6;

// These names are also the stored form: readState compares the file's text with them, so a changed
// name would make existing state files unreadable.
const std::string& stateName(UpdateState state)
{
    static const std::string downloaded{"Downloaded"};
    static const std::string inProgress{"InProgress"};
    switch (state) {
    case UpdateState::Downloaded:
        return downloaded;
    case UpdateState::InProgress:
        return inProgress;
    }
    fundamentals::throwUnrecognisedConversion("UpdateState", fundamentals::toUnderlying(state));
}

// False for a folder at the path as well as for a missing file; a symbolic link is judged by its
// target.
bool isRegularFile(const file_system::Path& path)
{
    return QFileInfo(QString::fromStdString(path.text())).isFile();
}

// The object of the JSON state file, or a TracedError with the message.
Poco::JSON::Object::Ptr readStateObject(const file_system::Path& path, const char* message)
{
    Poco::JSON::Object::Ptr object;
    if (!json::readObjectFromFile(object, path.text()) || object.isNull()) {
        throw TracedError(message);
    }
    return object;
}

// Looks for the field before reading it, so that a missing field and one of the wrong type give
// different errors.
Poco::Dynamic::Var requiredField(const Poco::JSON::Object& object, const std::string& name)
{
    if (!object.has(name)) {
        throw TracedError(
            fmt::format("Failed to locate JSON field '{}'. {}: {}", name, versionFileContext, json::stringify(object)));
    }
    return object.get(name);
}

// The type is tested before the value is taken, because Poco's Var converts freely: without the
// test, the text "7" would pass for the integer 7. A failed test and a failed conversion both come
// out as a TracedError that carries the cause.
template <typename T>
T readField(const Poco::JSON::Object& object, const std::string& name, const char* typeName)
{
    const Poco::Dynamic::Var value = requiredField(object, name);
    try {
        if constexpr (std::is_same_v<T, std::string>) {
            if (!value.isString()) {
                throw std::invalid_argument("not a text");
            }
            return value.extract<std::string>();
        } else {
            if (!value.isInteger()) {
                throw std::invalid_argument("not an integer");
            }
            // convert, not extract: the parser may hold the number in a wider integer type, and
            // extract demands the exact one. A number outside the range of T throws.
            return value.convert<T>();
        }
    } catch (const std::exception& cause) {
        throw TracedError(fmt::format("The value of the field '{}' cannot be converted to requested type {}. {}: {}",
                              name, typeName, versionFileContext, json::stringify(object)),
            cause);
    }
}

// The text in the file, made or emptied, and synced: empty, or the system's reason for the failure.
// Opened without waiting, so that a FIFO in the copy's place fails rather than holding the caller.
std::string writeSynced(const std::string& path, const std::string& text)
{
    file_system::Descriptor descriptor{
        ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NONBLOCK | O_CLOEXEC, 0666)};
    // From here on 0 means success and any other value is an error number, whether it came from
    // opening, writing or syncing.
    int error = descriptor.get() < 0 ? errno : file_system::writeFully(descriptor.get(), text.data(), text.size());
    // Skipped after an earlier failure, so that the first error is the one reported.
    if (error == 0) {
        error = descriptor.syncAndClose();
    }
    return error == 0 ? std::string() : std::generic_category().message(error);
}

// The text to a new file beside the target, which then replaces it. A copy that cannot be written
// or placed goes again.
bool writeTextReplacing(const file_system::Path& path, const std::string& text)
{
    (void)file_system::CreateDirectoryForFile(path.text());
    // Beside the target and so normally on the same file system, where a move can be a rename that
    // replaces the target in one step.
    const std::string newFile = path.text() + ".new";
    if (const std::string reason = writeSynced(newFile, text); !reason.empty()) {
        logging::logError("Could not write to file '{}': {}.", newFile, reason);
        (void)file_system::deleteFileOrDirectory(newFile);
        return false;
    }
    try {
        // The new file is synced by now, so the target is not given up for a text that may not
        // have reached the disk.
        file_system::move(newFile, path.text());
        return true;
    } catch (const std::exception& exception) {
        logging::logError("{}", exception.what());
        (void)file_system::deleteFileOrDirectory(newFile);
        return false;
    }
}

} // namespace

// The file paths are built from m_directory, and the marker's from m_legacyStateFile, so the class
// must declare the members in this order. The marker's name comes out as
// "version.update.in-progress".
StateFiles::StateFiles(const std::string& folder)
    : m_directory(folder)
    , m_stateFile(m_directory / "version.update.json")
    , m_legacyStateFile(m_directory / "version.update")
    , m_inProgressFile(m_legacyStateFile.text() + ".in-progress")
{
    logging::logDebug("State file directory: {}.", m_directory.text());
}

// A readable JSON file decides, even against the marker: with "Downloaded" in the file the answer
// is Downloaded although the marker exists. The marker alone gives InProgress. A legacy file alone
// carries no state, so the call throws.
UpdateState StateFiles::readState() const
{
    static const char* const readFailed = "Reading state from the version file failed.";
    const bool moveBegun = isRegularFile(m_inProgressFile);
    if (isRegularFile(m_stateFile)) {
        try {
            const auto object = readStateObject(m_stateFile, readFailed);
            const auto text = readField<std::string>(*object, stateKey, "string");
            // The text must match a name exactly, case included. Any other text throws and is then
            // treated like a file that cannot be parsed.
            for (const UpdateState state : {UpdateState::Downloaded, UpdateState::InProgress}) {
                if (text == stateName(state)) {
                    return state;
                }
            }
            throw std::logic_error("Unrecognized UpdateState value: " + text);
        } catch (const std::exception& exception) {
            // The marker of a begun move is written first: a damaged state file must not keep
            // that move from being undone or finished.
            if (!moveBegun) {
                throw;
            }
            logging::logWarning(
                "The state file cannot be read; the begun move is taken as in progress. {}", exception.what());
        }
    }
    if (moveBegun) {
        return UpdateState::InProgress;
    }
    throw TracedError(readFailed);
}

// The legacy file is read only when there is no JSON file; a JSON file that exists but is damaged
// throws instead of falling back.
VersionInfo StateFiles::readVersionInfo() const
{
    if (isRegularFile(m_stateFile)) {
        const auto object = readStateObject(m_stateFile, "Reading version file failed.");
        VersionInfo info;
        info.version = fundamentals::Version::parse(readField<std::string>(*object, versionKey, "string"));
        info.generation = readField<int>(*object, generationKey, "int");
        return info;
    }
    const auto text = file_system::readFile(m_legacyStateFile.text());
    if (!text.hasValue()) {
        throw TracedError("Reading legacy version file failed.");
    }
    std::string versionText = text.value();
    // writeLegacy ends the text with a newline. Just one is taken off, so "1.2.3\n" is parsed as
    // "1.2.3".
    if (versionText.ends_with('\n')) {
        versionText.pop_back();
    }
    return {fundamentals::Version::parse(versionText), legacyGeneration};
}

void StateFiles::write(const file_system::Path& path, const fundamentals::Version& version) const
{
    (void)file_system::CreateDirectoryForFile(path.text());
    Poco::JSON::Object object;
    object.set(versionKey, fmt::format("{}", version));
    object.set(generationKey, currentGeneration);
    object.set(stateKey, stateName(UpdateState::Downloaded));
    // On failure whatever is at the path is deleted, an earlier record included, because a partial
    // file would pass isRegularFile and be read as a record.
    if (!json::writeFile(object, path.text(), true)) {
        (void)file_system::deleteFileOrDirectory(path.text());
        throw TracedError("Writing version file failed.");
    }
}

void StateFiles::writeLegacy(const file_system::Path& path, const fundamentals::Version& version) const
{
    // A failed replacement can leave the earlier file in place; it is deleted too, so that its old
    // version is not taken for the one meant here.
    if (!writeTextReplacing(path, fmt::format("{}\n", version))) {
        (void)file_system::deleteFileOrDirectory(path.text());
        throw TracedError("Writing legacy version file failed.");
    }
}

void StateFiles::createInProgress() const
{
    // readState asks only whether the marker exists, not what it holds, so a default version will
    // do.
    const fundamentals::Version zero;
    logging::logDebug("Creating in-progress state file with version: {}.", zero);
    // The marker stays when a later step throws. readState then still goes by the JSON file if it
    // can be read, and answers InProgress if not.
    writeLegacy(m_inProgressFile, zero);
    if (!isRegularFile(m_stateFile)) {
        throw TracedError("Tried to set state in non-existent state file.");
    }
    Poco::JSON::Object::Ptr object = readStateObject(m_stateFile, "Reading version file failed.");
    // Only the state is changed in the object just read, so version and generation are written
    // back as they were.
    object->set(stateKey, stateName(UpdateState::InProgress));
    if (!json::writeFile(*object, m_stateFile.text(), true)) {
        throw TracedError(fmt::format("Updating state to '{}' in version file failed.", UpdateState::InProgress));
    }
}

// The marker is not deleted here; while it exists, readState answers InProgress even with both of
// these files gone. The JSON file goes last, so a run that ends between the two deletions still
// leaves the full record.
void StateFiles::deleteStateFiles() const
{
    logging::logDebug("Deleting state file.");
    file_system::deleteFile(m_legacyStateFile);
    file_system::deleteFile(m_stateFile);
}

} // namespace zel::updater_shared

template <>
std::string zel::fundamentals::toValueName<zel::updater_shared::UpdateState>(zel::updater_shared::UpdateState state)
{
    return zel::updater_shared::stateName(state);
}
