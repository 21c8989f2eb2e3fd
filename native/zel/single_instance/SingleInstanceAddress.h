#pragma once

#include "zel/single_instance/SingleInstanceError.h"

#include <QtCore/QUrl>

#include <string>

namespace zel::single_instance {

// Where the running launcher publishes its single-instance remote object: a local socket in the
// user's private runtime folder, so that only the same user can reach it. Throws
// GlobalMutexNotCreated when that folder cannot be made or is not private: the mutexes live there
// too.
[[nodiscard]] QUrl singleInstanceHostUrl();

// Throws HandOverSocketNotCreated, naming the socket's path, when something that is not a local
// socket is in its place (a folder, a named pipe, a regular file): the host would remove a file it
// did not make.
void checkHandOverSocketPlace(const QUrl& address);

// The error for a remote-object host that could not publish at the address: the socket's path and
// why no local socket can be made there; the message says what failed.
[[nodiscard]] HandOverSocketNotCreated handOverSocketNotCreated(const QUrl& address, const std::string& message);

} // namespace zel::single_instance
