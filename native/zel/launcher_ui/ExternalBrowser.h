#pragma once

// Sending addresses to the system browser.

#include <functional>

class QUrl;

namespace zel::launcher_ui {

// Hands an address to the desktop's default handler; replaceable so that tests see the
// addresses.
using AddressOpener = std::function<void(const QUrl& address)>;

// The desktop's default handler. It does not wait for the handler; whether the handler managed
// to open the address is not reported.
[[nodiscard]] AddressOpener desktopAddressOpener();

// Hands http and https addresses to the opener and returns true. Any other address is refused
// with a warning and false: for file and custom-scheme addresses the desktop's handler would
// open local files or start local programs. Main thread.
bool openInExternalBrowser(const QUrl& address, const AddressOpener& opener);

} // namespace zel::launcher_ui
