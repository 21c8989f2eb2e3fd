/*
 * Puts a copy of a prepared executable where a test wants a program, and reads back what its runs
 * recorded. The files beside it share its path as a prefix: the script is written here, while the
 * record is only read. Each line of the record is one start, split at tabs and then unescaped.
 */
#include "tests/support/stand_in_programs/StandInPrograms.h"

#include "tests/support/common/Waiting.h"

#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace zel::test_support {
namespace {

// A backslash before t or n gives a tab or newline, before any other character that character; a
// lone one at the end stays.
std::string unescaped(const std::string& text)
{
    std::string result;
    for (std::size_t index = 0; index < text.size(); ++index) {
        if (text[index] != '\\' || index + 1 == text.size()) {
            result += text[index];
            continue;
        }
        const char next = text[++index];
        result += next == 't' ? '\t' : next == 'n' ? '\n' : next;
    }
    return result;
}

} // namespace

void installStandInProgram(const std::string& path, const std::vector<std::string>& script)
{
    const std::filesystem::path target(path);
    std::filesystem::create_directories(target.parent_path());
    std::filesystem::copy_file(ZEL_STAND_IN_PROGRAM, target, std::filesystem::copy_options::overwrite_existing);
    std::filesystem::permissions(target, std::filesystem::perms::owner_all);
    // Without this, installing again with no script would leave the earlier commands in place.
    std::filesystem::remove(path + ".script");
    if (!script.empty()) {
        std::ofstream file(path + ".script");
        for (const std::string& line : script) {
            file << line << '\n';
        }
    }
}

std::string standInDescriptorRecord(const std::string& path)
{
    return path + ".descriptors";
}

std::vector<StandInStart> standInStarts(const std::string& path)
{
    std::vector<StandInStart> starts;
    std::ifstream file(path + ".record");
    std::string line;
    while (std::getline(file, line)) {
        std::vector<std::string> fields;
        std::size_t begin = 0;
        for (;;) {
            const std::size_t end = line.find('\t', begin);
            // Splitting comes first, so an escaped tab stays inside its field. At the last field
            // `end` is npos, and substr stops at the line's end.
            fields.push_back(unescaped(line.substr(begin, end - begin)));
            if (end == std::string::npos) {
                break;
            }
            begin = end + 1;
        }
        // There is at least one field, even for an empty line, so `front()` is valid.
        starts.push_back(StandInStart{fields.front(), {fields.begin() + 1, fields.end()}});
    }
    return starts;
}

std::vector<StandInStart> waitForStandInStarts(const std::string& path, std::size_t count)
{
    // The poll's result is dropped: after a timeout fewer than `count` starts come back, for the
    // caller to check.
    std::vector<StandInStart> starts;
    (void)pollUntil([&] {
        starts = standInStarts(path);
        return starts.size() >= count;
    });
    return starts;
}

} // namespace zel::test_support
