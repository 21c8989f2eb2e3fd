#pragma once

// Keeps a file's modification time at the present while the object lives, from a thread of its
// own: a lock file that Qt would take for a dead writer's once it is 30 seconds old then never
// ages, so that code that waits for it to age waits for ever and a test's bound on the run shows
// it, without a timed assertion. It only touches a file that is there, and never makes one.

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace zel::test_support {

class YoungFile {
public:
    explicit YoungFile(std::string path);
    YoungFile(const YoungFile&) = delete;
    YoungFile& operator=(const YoungFile&) = delete;
    ~YoungFile();

private:
    void keepYoung();

    const std::string m_path;
    // Guards m_done, which ends the thread.
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_done = false;
    std::thread m_thread;
};

} // namespace zel::test_support
