/*
 * Keeps a committed move on disk as two JSON files with the same content and reads it back.
 * Writing and refusing both take the record first and the copy second, and reading tries them in
 * that order. readCommittedMove is the strict reader: a file must parse whole and pass three
 * checks against this run's configuration and pending update. committedFiles is the lenient one:
 * it leaves those checks out and takes only files with digests, from a commit or from the refusal
 * that replaced it. A caller that wants a refusal to keep these files must read them before
 * refuseMoveCommit overwrites both.
 */
#include "zel/updater_components/MoveCommit.h"

#include "zel/error_handling/TracedError.h"
#include "zel/file_system/DeleteMoveCopy.h"
#include "zel/file_system/FileOperations.h"
#include "zel/file_system/PathFunctions.h"
#include "zel/json/JsonFiles.h"
#include "zel/updater_components/RecordTexts.h"

#include <Poco/JSON/Array.h>
#include <Poco/JSON/Object.h>

#include <algorithm>
#include <cstddef>
#include <exception>
#include <vector>

namespace zel::updater_components {
namespace {

using error_handling::TracedError;

// The writer and the readers share these keys, and a file may be read by a later run than the one
// that wrote it: renaming a key makes a commit already on disk unreadable.
const std::string componentsKey{"components"};
const std::string idKey{"id"};
const std::string installPathKey{"installPath"};
const std::string channelKey{"channel"};
const std::string versionKey{"version"};
const std::string filesKey{"files"};
const std::string symlinksKey{"symlinks"};
const std::string oldFilesKey{"oldFiles"};
const std::string oldSymlinksKey{"oldSymlinks"};
const std::string movedKey{"moved"};
const std::string digestsKey{"digests"};
const std::string refusedKey{"refused"};

constexpr std::string_view recordName = "The move commit";

std::string textOf(const Poco::JSON::Object& object, const std::string& key)
{
    const auto value = object.get(key);
    // A missing key gives an empty value, which is no string either, so both cases end in this
    // error.
    if (!value.isString()) {
        throw TracedError("The move commit has no text '" + key + "'.");
    }
    return value.extract<std::string>();
}

Poco::JSON::Object::Ptr toObject(const CommittedComponent& component)
{
    Poco::JSON::Object::Ptr object = new Poco::JSON::Object;
    object->set(idKey, component.id);
    object->set(installPathKey, component.installPath);
    object->set(channelKey, component.channel);
    object->set(versionKey, component.version);
    object->set(filesKey, toTextArray(component.files));
    // Links are written as an array of two-element arrays, source first; fromObject relies on that
    // order.
    Poco::JSON::Array::Ptr links = new Poco::JSON::Array;
    for (const auto& [source, target] : component.symlinks) {
        links->add(toTextArray({source, target}));
    }
    object->set(symlinksKey, links);
    object->set(oldFilesKey, toTextArray(component.oldFiles));
    object->set(oldSymlinksKey, toTextArray(component.oldSymlinks));
    object->set(movedKey, component.moved);
    object->set(digestsKey, toTextArray(component.digests));
    return object;
}

CommittedComponent fromObject(const Poco::JSON::Object& object)
{
    CommittedComponent component;
    component.id = textOf(object, idKey);
    component.installPath = textOf(object, installPathKey);
    component.channel = textOf(object, channelKey);
    component.version = textOf(object, versionKey);
    component.files = textsOf(object, filesKey, recordName);
    // getArray gives null both for a missing key and for a value that is not an array.
    const auto links = object.getArray(symlinksKey);
    if (links.isNull()) {
        throw TracedError("The move commit has no list '" + symlinksKey + "'.");
    }
    for (std::size_t index = 0; index < links->size(); ++index) {
        const auto pair = links->getArray(static_cast<unsigned int>(index));
        // The size is tested before the elements, and one malformed link fails the whole component
        // rather than being dropped, as a shortened list would pass for a complete one.
        if (pair.isNull() || pair->size() != 2 || !pair->get(0).isString() || !pair->get(1).isString()) {
            throw TracedError("The move commit holds a link that is not a pair of texts.");
        }
        component.symlinks.emplace(pair->get(0).extract<std::string>(), pair->get(1).extract<std::string>());
    }
    component.oldFiles = textsOf(object, oldFilesKey, recordName);
    component.oldSymlinks = textsOf(object, oldSymlinksKey, recordName);
    const auto moved = object.get(movedKey);
    if (!moved.isBoolean()) {
        throw TracedError("The move commit has no flag '" + movedKey + "'.");
    }
    component.moved = moved.extract<bool>();
    // The one key that may be missing. The digests then stay empty, which readers take as "none
    // given".
    if (object.has(digestsKey)) {
        component.digests = textsOf(object, digestsKey, recordName);
        // Digests belong to files by index alone, so two digests for three files could not be
        // matched up; an empty list is accepted.
        if (!component.digests.empty() && component.digests.size() != component.files.size()) {
            throw TracedError("The move commit gives digests that are not those of its files.");
        }
    }
    return component;
}

std::vector<CommittedFile> filesOfCommit(const Poco::JSON::Object& object)
{
    const auto components = object.getArray(componentsKey);
    if (components.isNull()) {
        return {};
    }
    std::vector<CommittedFile> files;
    for (std::size_t index = 0; index < components->size(); ++index) {
        const auto entry = components->getObject(static_cast<unsigned int>(index));
        if (entry.isNull()) {
            continue;
        }
        // An error in one component leaves this function and discards what was gathered from the
        // others, so a file gives its complete list or nothing.
        const CommittedComponent component = fromObject(*entry);
        // Counting by digests skips a component that has none. The index is also valid for the
        // files, because fromObject has checked that a list of digests that is not empty is as
        // long as theirs.
        for (std::size_t file = 0; file < component.digests.size(); ++file) {
            files.push_back({component.id, component.files[file], component.digests[file]});
        }
    }
    return files;
}

std::vector<CommittedFile> filesOfRefusal(const Poco::JSON::Object& object)
{
    // In a refusal "files" stands at the root and holds triples, whereas in a commit it stands
    // inside a component and holds plain paths.
    const auto kept = object.getArray(filesKey);
    if (kept.isNull()) {
        return {};
    }
    std::vector<CommittedFile> files;
    for (std::size_t index = 0; index < kept->size(); ++index) {
        const auto triple = kept->getArray(static_cast<unsigned int>(index));
        // The order is component id, path, digest, as refuseMoveCommit writes it.
        if (triple.isNull() || triple->size() != 3 || !triple->get(0).isString() || !triple->get(1).isString()
            || !triple->get(2).isString()) {
            throw TracedError("The refusal of a move commit keeps a file that is not three texts.");
        }
        files.push_back({triple->get(0).extract<std::string>(), triple->get(1).extract<std::string>(),
            triple->get(2).extract<std::string>()});
    }
    return files;
}

} // namespace

std::string moveCommitPath(const std::string& downloadFolder)
{
    return file_system::joinPath(downloadFolder, "move-commit.json");
}

std::string moveCommitCopyPath(const std::string& downloadFolder)
{
    return file_system::joinPath(downloadFolder, "move-commit.copy.json");
}

void writeMoveCommit(const MoveCommit& commit, const std::string& downloadFolder)
{
    Poco::JSON::Array::Ptr components = new Poco::JSON::Array;
    for (const auto& component : commit.components) {
        components->add(toObject(component));
    }
    Poco::JSON::Object object;
    object.set(componentsKey, components);
    const std::vector<std::string> paths{moveCommitPath(downloadFolder), moveCommitCopyPath(downloadFolder)};
    // The count of files written doubles as the index of the first that failed: 0 names the
    // record, 1 names the copy, and in that second case the new record is already in place.
    if (const std::size_t written = json::writeFiles(object, paths); written < paths.size()) {
        throw TracedError("Could not record the committed move in '" + paths[written] + "'.");
    }
}

fundamentals::Optional<MoveCommit> readMoveCommit(const std::string& path)
{
    // A missing file is no error, which lets the caller tell "no commit" from a damaged one.
    if (!file_system::fileExists(path)) {
        return {};
    }
    Poco::JSON::Object::Ptr object;
    if (!json::readObjectFromFile(object, path) || object.isNull()) {
        throw TracedError("The committed move in '" + path + "' cannot be read.");
    }
    // The presence of the key decides, not its value. A refusal has no list of components and
    // would fail below as well, but this gives the true reason.
    if (object->has(refusedKey)) {
        throw TracedError("The move commit in '" + path + "' was refused by an earlier run.");
    }
    try {
        const auto components = object->getArray(componentsKey);
        if (components.isNull()) {
            throw TracedError("The move commit has no list '" + componentsKey + "'.");
        }
        // An empty list of components reads as a valid commit with nothing in it.
        MoveCommit commit;
        for (std::size_t index = 0; index < components->size(); ++index) {
            const auto component = components->getObject(static_cast<unsigned int>(index));
            if (component.isNull()) {
                throw TracedError("The move commit holds a component that is no object.");
            }
            commit.components.push_back(fromObject(*component));
        }
        return commit;
    } catch (const TracedError&) {
        // Errors that already carry their own message pass unchanged; the handler below wraps the
        // rest and adds the path.
        throw;
    } catch (const std::exception& exception) {
        throw TracedError("The committed move in '" + path + "' cannot be read.", exception);
    }
}

CommittedMove readCommittedMove(
    const std::string& downloadFolder, const ConfiguredComponents& configured, const PendingUpdate& pending)
{
    CommittedMove found;
    for (const auto& path : {moveCommitPath(downloadFolder), moveCommitCopyPath(downloadFolder)}) {
        // The handler sits inside the loop, so a record that fails still leaves the copy to be
        // tried.
        try {
            auto commit = readMoveCommit(path);
            if (!commit.hasValue()) {
                continue;
            }
            // Set before the checks, since a commit that they turn down is still there.
            found.present = true;
            checkMoveCommit(commit.value(), configured);
            checkCommitIsPending(commit.value(), pending);
            checkCommitIsInPlace(commit.value(), pending);
            // Stored only after the last check has passed, so a caller that finds a commit here
            // may use it without repeating them.
            found.commit = std::move(commit);
            return found;
        } catch (const std::exception& exception) {
            // Repeated here because readMoveCommit can throw before the line above that sets it; a
            // file that exists but does not parse counts as present.
            found.present = true;
            // Reasons from both files are joined with a space. When the record fails and the copy
            // passes, this text is filled although a commit is returned, so the commit and not the
            // damage tells whether one can be used.
            found.damage += (found.damage.empty() ? "" : " ") + std::string(exception.what());
        }
    }
    // No usable commit: present is false when neither file exists and true when at least one was
    // turned down.
    return found;
}

std::vector<CommittedFile> committedFiles(const std::string& downloadFolder)
{
    std::vector<CommittedFile> found;
    for (const auto& path : {moveCommitPath(downloadFolder), moveCommitCopyPath(downloadFolder)}) {
        Poco::JSON::Object::Ptr object;
        if (!file_system::fileExists(path) || !json::readObjectFromFile(object, path) || object.isNull()) {
            continue;
        }
        try {
            // The two kinds of content are laid out differently, so the key that marks a refusal
            // picks the reader.
            for (auto& file : object->has(refusedKey) ? filesOfRefusal(*object) : filesOfCommit(*object)) {
                // The record and its copy normally name the same files, and this drops the
                // repeats. All three fields are compared, so one path with two different digests
                // is kept twice, once for each.
                if (std::find(found.begin(), found.end(), file) == found.end()) {
                    found.push_back(std::move(file));
                }
            }
        } catch (const std::exception&) {
            // A damaged copy tells nothing; the other may.
        }
    }
    return found;
}

void refuseMoveCommit(const std::string& downloadFolder, const std::vector<CommittedFile>& files)
{
    Poco::JSON::Object object;
    object.set(refusedKey, true);
    Poco::JSON::Array::Ptr kept = new Poco::JSON::Array;
    for (const auto& file : files) {
        kept->add(toTextArray({file.componentId, file.path, file.digest}));
    }
    object.set(filesKey, kept);
    // These are the paths of the commit itself, so writing the refusal is also what removes the
    // commit. If only the first write succeeds, the copy still holds the old content and the call
    // throws.
    const std::vector<std::string> paths{moveCommitPath(downloadFolder), moveCommitCopyPath(downloadFolder)};
    if (const std::size_t written = json::writeFiles(object, paths); written < paths.size()) {
        throw TracedError("Could not record the refusal of the committed move in '" + paths[written] + "'.");
    }
}

bool removeMoveCommit(const std::string& downloadFolder)
{
    // The result is held back rather than returned at once, so the record is deleted even when its
    // copy could not be.
    const bool copyRemoved = file_system::deleteFileOrDirectory(moveCommitCopyPath(downloadFolder));
    return file_system::deleteFileOrDirectory(moveCommitPath(downloadFolder)) && copyRemoved;
}

} // namespace zel::updater_components
