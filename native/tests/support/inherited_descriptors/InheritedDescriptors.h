#pragma once

// The parent's side of the descriptor checks: descriptors a test holds open without close-on-exec,
// as the launcher holds its log file and the test server its listening socket, a soft descriptor
// limit below the hard one, as a caller may start the programs with, and the records in which
// started programs list what they were given (OpenDescriptors.h). Link
// zel_test_inherited_descriptors.

#include <cstdint>
#include <string>
#include <vector>

namespace zel::test_support {

// While it lives, this process holds a pipe, a file open for appending and a listening loopback
// socket, none of them close-on-exec: a program started meanwhile would be given them all unless
// the start keeps them back.
class InheritableDescriptors {
public:
    InheritableDescriptors();
    ~InheritableDescriptors();
    InheritableDescriptors(const InheritableDescriptors&) = delete;
    InheritableDescriptors& operator=(const InheritableDescriptors&) = delete;

    // The numbers of the descriptors held.
    [[nodiscard]] const std::vector<int>& numbers() const { return m_numbers; }

private:
    std::vector<int> m_numbers;
};

// The descriptor lister (DescriptorLister.cpp): started with a record path as its first argument,
// it appends its line there.
[[nodiscard]] const std::string& descriptorListerProgram();

// The lines of a record, one per start in order, each the descriptors that start was given besides
// its standard streams; no lines when the file does not exist.
[[nodiscard]] std::vector<std::vector<std::string>> descriptorRecords(const std::string& recordPath);

// Polls (a real child, so on the wall clock, with a generous limit) until the record holds the
// number of whole lines; returns the lines recorded by then.
[[nodiscard]] std::vector<std::vector<std::string>> waitForDescriptorRecords(
    const std::string& recordPath, std::size_t count = 1);

// A soft descriptor limit below this process's hard one, and below the 1024 that most systems
// start programs with, so that a program given it gets neither by accident.
[[nodiscard]] std::uint64_t softDescriptorLimitBelowTheHardOne();

// Starts this process as the programs start: given the soft limit above, it raises the limit to the
// hard one (zel::fundamentals::raiseDescriptorLimit), so that the programs it starts are to get the
// soft limit back. Answers that soft limit. Only in a process of its own (runInFreshProcess): the
// limit a process was started with is read once.
[[nodiscard]] std::uint64_t startAsTheProgramsWithALowerSoftDescriptorLimit();

// The lines of a record of one line per start (recordSoftDescriptorLimit, recordSignalState, the
// sample game's), in order; none when the file does not exist.
[[nodiscard]] std::vector<std::string> recordLines(const std::string& recordPath);

// Polls as waitForDescriptorRecords does until the file holds the number of lines.
[[nodiscard]] std::vector<std::string> waitForRecordLines(const std::string& recordPath, std::size_t count = 1);

// The line of a signal state record (recordSignalState, the sample game's) of a program started
// with every signal at its default action and none blocked.
inline const std::string everySignalAtItsDefault = "SigBlk: 0000000000000000 SigIgn: 0000000000000000";

// The soft descriptor limits recorded in the file (recordSoftDescriptorLimit), one per start in
// order; none when the file does not exist.
[[nodiscard]] std::vector<std::string> softDescriptorLimitRecords(const std::string& recordPath);

// Polls as waitForDescriptorRecords does until the file holds the number of limits.
[[nodiscard]] std::vector<std::string> waitForSoftDescriptorLimitRecords(
    const std::string& recordPath, std::size_t count = 1);

} // namespace zel::test_support
