#pragma once

#include <QtCore/QUrl>

namespace zel::single_instance {

// Where the running launcher publishes its single-instance remote object: a local socket in the
// user's private runtime folder, so that only the same user can reach it. Throws
// GlobalMutexNotCreated when that folder cannot be made or is not private: the mutexes live there
// too.
[[nodiscard]] QUrl singleInstanceHostUrl();

} // namespace zel::single_instance
