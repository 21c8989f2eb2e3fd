#include "tests/support/fake_updater/FakeUpdater.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace zel::test_support {

void installFakeUpdater(const std::string& path)
{
    const std::filesystem::path target(path);
    std::filesystem::create_directories(target.parent_path());
    std::filesystem::copy_file(ZEL_FAKE_UPDATER_PROGRAM, target, std::filesystem::copy_options::overwrite_existing);
    std::filesystem::permissions(target, std::filesystem::perms::owner_all);
}

std::vector<FakeUpdaterRun> readFakeUpdaterRuns(const std::string& recordPath)
{
    std::vector<FakeUpdaterRun> runs;
    // A file that cannot be opened fails the first getline, so the result is empty rather than an
    // error.
    std::ifstream file(recordPath);
    std::string line;
    while (std::getline(file, line)) {
        std::vector<std::string> fields;
        std::istringstream stream(line);
        std::string field;
        while (std::getline(stream, field, '\t')) {
            fields.push_back(field);
        }
        // The line "/tmp", "updater", "-q" joined by tabs gives directory, program and one
        // argument.
        if (fields.size() < 2) {
            throw std::runtime_error("A stand-in updater record without its program: " + line);
        }
        runs.push_back(FakeUpdaterRun{fields[0], fields[1], {fields.begin() + 2, fields.end()}});
    }
    return runs;
}

} // namespace zel::test_support
