/*
 * Holds descriptors open in the test process that a started child could inherit, and reads back
 * the text files in which children report what they got. The waiting functions count line feeds
 * first and then read the file afresh, so a result may hold more lines than were asked for.
 * Descriptor records are further split into fields, while limits and signal states stay plain
 * lines. Lowering and raising the soft limit acts on the whole calling process.
 */
#include "tests/support/inherited_descriptors/InheritedDescriptors.h"

#include "zel/fundamentals/DescriptorLimit.h"

#include "tests/support/common/Waiting.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

namespace zel::test_support {
namespace {

// Throws on a negative result and passes others through, so it serves calls that return a
// descriptor as well as those, such as bind, that return 0 on success.
int checked(int descriptor, const char* what)
{
    if (descriptor < 0) {
        throw std::runtime_error(std::string("Could not open ") + what + " for the descriptor check.");
    }
    return descriptor;
}

std::vector<std::string> split(const std::string& line)
{
    std::vector<std::string> fields;
    std::size_t begin = 0;
    while (begin < line.size()) {
        // Without a further tab, find gives npos and min turns it into the line's end: "a\tb"
        // yields "a" (0 to 1), then "b" (2 to 3), and begin becomes 4, which ends the loop. An
        // empty line yields no fields.
        const std::size_t end = std::min(line.find('\t', begin), line.size());
        fields.push_back(line.substr(begin, end - begin));
        begin = end + 1;
    }
    return fields;
}

std::string contentsOf(const std::string& path)
{
    // A file that cannot be opened yields an empty string, which the callers treat as no lines
    // yet.
    std::ifstream file(path);
    std::stringstream contents;
    contents << file.rdbuf();
    return contents.str();
}

// Polls (a real child, so on the wall clock, with a generous limit) until the record holds the
// number of whole lines.
void waitForWholeLines(const std::string& recordPath, std::size_t count)
{
    // A line is whole once its line feed is there.
    const auto wholeLines = [&] {
        const std::string contents = contentsOf(recordPath);
        return static_cast<std::size_t>(std::count(contents.begin(), contents.end(), '\n'));
    };
    (void)pollUntil([&] { return wholeLines() >= count; });
}

} // namespace

InheritableDescriptors::InheritableDescriptors()
{
    try {
        int pipeEnds[2] = {-1, -1};
        checked(::pipe(pipeEnds), "a pipe");
        m_numbers = {pipeEnds[0], pipeEnds[1]};
        char logName[] = "/tmp/zel-inherited-log-XXXXXX";
        // mkstemp writes the chosen name into the array, and unlink needs that name; the open
        // descriptor outlives the name.
        const int log = checked(::mkstemp(logName), "a log file");
        m_numbers.push_back(log);
        ::unlink(logName);
        (void)checked(::fcntl(log, F_SETFD, 0), "a log file without close-on-exec");

        const int listening = checked(::socket(AF_INET, SOCK_STREAM, 0), "a socket");
        m_numbers.push_back(listening);
        // The port stays zero, so the system picks a free one.
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        checked(::bind(listening, reinterpret_cast<const sockaddr*>(&address), sizeof(address)), "a loopback port");
        checked(::listen(listening, 1), "a listening socket");
    } catch (...) {
        // The destructor does not run when the constructor throws, so what was opened so far is
        // closed here.
        for (const int number : m_numbers) {
            ::close(number);
        }
        throw;
    }
}

InheritableDescriptors::~InheritableDescriptors()
{
    for (const int number : m_numbers) {
        ::close(number);
    }
}

const std::string& descriptorListerProgram()
{
    static const std::string program = ZEL_DESCRIPTOR_LISTER_PROGRAM;
    return program;
}

std::vector<std::vector<std::string>> descriptorRecords(const std::string& recordPath)
{
    std::vector<std::vector<std::string>> records;
    std::istringstream lines(contentsOf(recordPath));
    std::string line;
    while (std::getline(lines, line)) {
        records.push_back(split(line));
    }
    return records;
}

std::vector<std::vector<std::string>> waitForDescriptorRecords(const std::string& recordPath, std::size_t count)
{
    // Running out of time is not reported: the result then has fewer than count rows, so callers
    // must check its size.
    waitForWholeLines(recordPath, count);
    return descriptorRecords(recordPath);
}

std::uint64_t softDescriptorLimitBelowTheHardOne()
{
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) {
        throw std::runtime_error("Could not read the descriptor limit.");
    }
    // Room for what a test program holds open, and for its children's own.
    constexpr rlim_t wanted = 1000;
    if (limit.rlim_max <= 64) {
        throw std::runtime_error("The hard descriptor limit leaves no room below it.");
    }
    // A hard limit of 4096 gives 1000, one of 512 gives 511; the result stays strictly below the
    // hard limit.
    return std::min(wanted, limit.rlim_max - 1);
}

std::uint64_t startAsTheProgramsWithALowerSoftDescriptorLimit()
{
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) {
        throw std::runtime_error("Could not read the descriptor limit.");
    }
    // Only the soft value changes; the hard one is written back as read, which leaves room for the
    // raise below.
    limit.rlim_cur = softDescriptorLimitBelowTheHardOne();
    if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) {
        throw std::runtime_error("Could not lower the soft descriptor limit.");
    }
    if (const std::error_code refused = fundamentals::raiseDescriptorLimit()) {
        throw std::runtime_error("The descriptor limit could not be raised: " + refused.message());
    }
    // The local copy still holds the lowered value, not the raised one.
    return limit.rlim_cur;
}

std::vector<std::string> recordLines(const std::string& recordPath)
{
    std::vector<std::string> records;
    std::istringstream lines(contentsOf(recordPath));
    std::string line;
    while (std::getline(lines, line)) {
        records.push_back(line);
    }
    return records;
}

std::vector<std::string> waitForRecordLines(const std::string& recordPath, std::size_t count)
{
    waitForWholeLines(recordPath, count);
    return recordLines(recordPath);
}

std::vector<std::string> softDescriptorLimitRecords(const std::string& recordPath)
{
    return recordLines(recordPath);
}

std::vector<std::string> waitForSoftDescriptorLimitRecords(const std::string& recordPath, std::size_t count)
{
    return waitForRecordLines(recordPath, count);
}

} // namespace zel::test_support
