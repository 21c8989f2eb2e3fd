// Stands in for the elevation prompt program in tests: after a short pause (the user reading the
// prompt) it either exits with the status in ZEL_FAKE_ELEVATOR_STATUS or becomes the program,
// first taking the real user id in ZEL_FAKE_ELEVATOR_REAL_UID when that is set (as the real
// prompt program takes the target user's ids).
#include <chrono>
#include <cstdlib>
#include <thread>

#include <unistd.h>

int main(int argc, char** argv)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (const char* status = std::getenv("ZEL_FAKE_ELEVATOR_STATUS")) {
        return std::atoi(status);
    }
    if (argc < 2) {
        return 127;
    }
    if (const char* realUid = std::getenv("ZEL_FAKE_ELEVATOR_REAL_UID")) {
        // The effective id stays, so the program can still be reached and run.
        if (::setreuid(static_cast<uid_t>(std::atoi(realUid)), static_cast<uid_t>(-1)) != 0) {
            return 127;
        }
    }
    ::execv(argv[1], argv + 1);
    return 127;
}
