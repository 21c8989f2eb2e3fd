#pragma once

// The parent's side of the descriptor checks: descriptors a test holds open without close-on-exec,
// as the launcher holds its log file and the test server its listening socket, and the records in
// which started programs list what they were given (OpenDescriptors.h). Link
// zel_test_inherited_descriptors.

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

} // namespace zel::test_support
