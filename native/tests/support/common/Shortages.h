#pragma once

// A process short of threads or descriptors, for tests of what the programs do when the machine
// refuses them. Make the shortage in a process of its own (runInFreshProcess, an entry run):
// it lasts until that process ends.

#include <cstddef>
#include <vector>

namespace zel::test_support {

// A user id that no process and no file of this machine has, so that a process limit counts only
// the processes a test gives it. It changes with this process's id; runs side by side take one
// slot each (up to 500), so that each has a user of its own.
[[nodiscard]] unsigned freshUserId(unsigned slot = 0);

// How many processes and threads the user has now, as the process limit counts them.
[[nodiscard]] std::size_t tasksOfUser(unsigned user);

// Leaves this process `spare` threads more than it has: it becomes a fresh user (which only root
// may make it) whose process limit is its own threads plus `spare`. False, changing nothing, when
// this process is not root.
[[nodiscard]] bool allowOnlyFurtherThreads(std::size_t spare);

// Takes every descriptor this process has left, under a limit lowered to a few above those open;
// the shortage ends when the object goes.
class DescriptorExhaustion {
public:
    DescriptorExhaustion();
    ~DescriptorExhaustion();
    DescriptorExhaustion(const DescriptorExhaustion&) = delete;
    DescriptorExhaustion& operator=(const DescriptorExhaustion&) = delete;

    // Gives `count` of the taken descriptors back.
    void giveBack(std::size_t count);

private:
    std::vector<int> m_taken;
};

} // namespace zel::test_support
