#include "tests/support/WebEngineTesting.h"

#include "tests/support/TemporaryFolder.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QEventLoop>
#include <QtCore/QMetaObject>
#include <QtCore/QTimer>
#include <QtCore/QUrl>
#include <QtWebEngineWidgets/QWebEnginePage>

#include <cstdlib>
#include <memory>
#include <optional>
#include <unistd.h>

namespace zel::test_support {

void prepareWebEngineForTests()
{
    if (::geteuid() == 0) {
        ::setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 0);
    }
    ::setenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu", 0);
    // Qt WebEngine needs the contexts shared before the application object exists.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
}

QString webEngineStorageFolder()
{
    // Removed when the process ends, after the engine has shut down with the application object.
    static const TemporaryFolder folder;
    return QString::fromStdString(folder.filePath("web-engine-storage"));
}

bool waitFor(const std::function<bool()>& condition)
{
    // An event loop rather than QTest::qWaitFor, which sleeps between its rounds: Chromium's work
    // reaches the main thread as many small tasks, and a page load would take seconds.
    if (condition()) {
        return true;
    }
    QEventLoop loop;
    QTimer check;
    // Armed again only after each check, since a condition may wait on the page itself.
    check.setSingleShot(true);
    bool met = false;
    QObject::connect(&check, &QTimer::timeout, [&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        if (condition()) {
            met = true;
            loop.quit();
        } else {
            check.start();
        }
    });
    QTimer::singleShot(webEngineAnswerTime, &loop, &QEventLoop::quit);
    check.start(5);
    loop.exec();
    return met || condition();
}

QVariant runJavaScript(QWebEnginePage& page, const QString& script)
{
    // Shared with the callback, which may come after this function has given up.
    auto result = std::make_shared<std::optional<QVariant>>();
    page.runJavaScript(script, [result](const QVariant& value) { *result = value; });
    if (!waitFor([&result] { return result->has_value(); })) {
        return QVariant();
    }
    return **result;
}

bool loadPage(QWebEnginePage& page, const QUrl& address)
{
    auto result = std::make_shared<std::optional<bool>>();
    const QMetaObject::Connection connection
        = QObject::connect(&page, &QWebEnginePage::loadFinished, [result](bool ok) { *result = ok; });
    page.load(address);
    const bool answered = waitFor([&result] { return result->has_value(); });
    QObject::disconnect(connection);
    return answered && **result;
}

} // namespace zel::test_support
