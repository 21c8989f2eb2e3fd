#pragma once

// What tests that run Qt WebEngine share: the process set-up for Chromium, and calls into the page
// that keep the event loop running while they wait for its answer.

#include "tests/support/common/Waiting.h"

#include <QtCore/QString>
#include <QtCore/QVariant>

#include <functional>

class QUrl;
class QWebEnginePage;

namespace zel::test_support {

// Call before the application object exists. As root, Chromium refuses to start with its
// sandbox, so the sandbox is switched off through the environment, in tests only; the GPU
// process is left out, since Xvfb has no GPU. Values already in the environment stay.
void prepareWebEngineForTests();

// The storage folder every view of the test process gives the web profile. The profile is the
// process's own, and moving its cache and storage under a running engine rebuilds them while
// requests may be in flight, which a launcher never does: so tests never do either.
[[nodiscard]] QString webEngineStorageFolder();

// Runs the script in the page's main world and returns its result. An invalid QVariant when the
// page gave none within the wait limit.
[[nodiscard]] QVariant runJavaScript(QWebEnginePage& page, const QString& script);

// Loads the address into the page and returns the load result (false also when none came).
[[nodiscard]] bool loadPage(QWebEnginePage& page, const QUrl& address);

} // namespace zel::test_support
