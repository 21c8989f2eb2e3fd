#include "zel/single_instance/GlobalMutex.h"

#include "platform/named_mutex/NamedMutex.h"
#include "platform/named_mutex/RuntimeFolder.h"
#include "zel/service_library/HandleDeleter.h"
#include "zel/single_instance/SingleInstanceError.h"

#include <fmt/format.h>

#include <exception>
#include <string>

namespace zel::single_instance {

namespace {

// The descriptor that holds the lock; closing it (through the handle deleter, which logs a
// failed close) lets the mutex go.
class FileLockGlobalMutex : public GlobalMutex {
public:
    explicit FileLockGlobalMutex(int descriptor)
        : m_descriptor(descriptor)
    {
    }

private:
    service_library::FileDescriptor m_descriptor;
};

// The mutex's file, or where that cannot be named, the folder of the mutexes.
std::string mutexPlace(const std::string& name)
{
    try {
        return platform::named_mutex::mutexFilePath(name);
    } catch (const std::exception&) {
        return platform::named_mutex::runtimeFolderPath();
    }
}

} // namespace

std::unique_ptr<GlobalMutex> createGlobalMutex(const std::string& name)
{
    const platform::named_mutex::CreateAnswer answer = platform::named_mutex::createNamedMutex(name);
    if (answer.alreadyExists) {
        throw GlobalMutexHeld("Could not lock global mutex '" + name + "', because it already exists.");
    }
    if (answer.placeTaken) {
        throw GlobalMutexNotCreated("Could not lock global mutex '" + name
                + "', because something that is not a regular file is in the place of its file.",
            0, mutexPlace(name));
    }
    if (answer.descriptor < 0) {
        throw GlobalMutexNotCreated(
            fmt::format("Could not lock global mutex '{}' with error code {}.", name, answer.error), answer.error,
            platform::named_mutex::runtimeFolderPath());
    }
    return std::make_unique<FileLockGlobalMutex>(answer.descriptor);
}

bool globalMutexExists(const std::string& name)
{
    return platform::named_mutex::namedMutexExists(name);
}

} // namespace zel::single_instance
