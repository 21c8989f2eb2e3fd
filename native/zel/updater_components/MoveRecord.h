#pragma once

#include <string>
#include <vector>

namespace zel::updater_components {

// What a component's move changes in its installed folder, written before the first change so
// that an undo, in this process or a later one, knows it.
// The mover writes each path as its one name (normalManifestPath); a record an earlier updater wrote
// keeps the manifest's spelling, which joinManifestPath joins alike.
struct MoveRecord {
    // Manifest paths whose destination existed and is (or is about to be) moved to its backup.
    std::vector<std::string> replaced;
    // Manifest paths of the folders and files the move makes, parents before their content.
    std::vector<std::string> created;
    // The version the move puts in place, for telling this update's commit from another's; empty
    // in a record an older updater wrote.
    std::string version{};
};

// Writes the record durably to the path, making its folder. Throws TracedError when it cannot.
void writeMoveRecord(const MoveRecord& record, const std::string& path);

// Throws TracedError for a record that cannot be read, holds an entry that is no manifest path
// (an undo would act on it) or a version that is no text.
[[nodiscard]] MoveRecord readMoveRecord(const std::string& path);

} // namespace zel::updater_components
