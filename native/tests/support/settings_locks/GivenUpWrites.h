#pragma once

// A write of a settings file given up on another writer's lock, and what the program does with the
// file afterwards: a later object opened through the door, read and ended, and the write that the
// program asks for once the lock is gone.

#include <QtCore/QString>

#include <functional>
#include <string>

namespace zel::test_support {

// One settings file of the programs as its test reaches it through the door. Each step opens a new
// object through the door and ends it.
struct DoorSettingsUse {
    // The file, as the new run below names it (its folder roots are its own).
    std::function<std::string()> file;
    // The key whose value the steps write and read, as the file's text names it.
    std::string key;
    // Sets the value and asks for the write: whether it was written.
    std::function<bool(const QString&)> write;
    // The value as the object reads it.
    std::function<QString()> read;
    // Asks for a write without a change: whether it was written.
    std::function<bool()> save;
};

// In a new run where the settings' bound is 0, beside a live writer's lock that it keeps, and beside
// a FIFO in the lock's place: a write is given up; a new object is opened, read and ended; nothing
// reaches the file meanwhile, nor from the event loop, nor from an object's end once the lock is
// gone; then the write asked for writes the value given up. No step waits for the lock (a step that did would wait as
// long as the writer keeps it: to the run's limit).
void expectGivenUpWritesLandOnlyWhenAsked(const DoorSettingsUse& use);

} // namespace zel::test_support
