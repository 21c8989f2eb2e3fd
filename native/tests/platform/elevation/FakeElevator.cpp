// Stands in for the elevation prompt program in tests: after a short pause (the user reading the
// prompt) it either exits with the status in ZEL_FAKE_ELEVATOR_STATUS or becomes the program.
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
    ::execv(argv[1], argv + 1);
    return 127;
}
