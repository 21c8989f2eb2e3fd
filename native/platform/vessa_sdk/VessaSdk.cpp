#include "platform/vessa_sdk/VessaSdk.h"

namespace platform::vessa_sdk {
namespace {

class UnavailableVessaSdk : public VessaSdk {
public:
    void init(const InitOptions&) override { s_failed = true; }
    void shutdown() override { s_failed = false; }
    void processData() override { }
    std::optional<Error> lastError() override
    {
        if (s_failed) {
            return Error{"The group store client is not available on this system."};
        }
        return std::nullopt;
    }
    User* user() override { return nullptr; }
    Friends* friends() override { return nullptr; }
    ListenerRegistrar* listenerRegistrar() override { return nullptr; }

private:
    // The start is the only call that can fail here, and only the starting thread asks.
    static thread_local bool s_failed;
};

thread_local bool UnavailableVessaSdk::s_failed = false;

} // namespace

VessaSdk& systemVessaSdk() noexcept
{
    static UnavailableVessaSdk sdk;
    return sdk;
}

} // namespace platform::vessa_sdk
