#include "tests/support/webengine/WebEngineTesting.h"

#include "tests/support/common/TemporaryFolder.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QMetaObject>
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

QVariant runJavaScript(QWebEnginePage& page, const QString& script)
{
    // Shared with the callback, which may come after this function has given up.
    auto result = std::make_shared<std::optional<QVariant>>();
    page.runJavaScript(script, [result](const QVariant& value) { *result = value; });
    if (!processEventsUntil([&result] { return result->has_value(); })) {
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
    const bool answered = processEventsUntil([&result] { return result->has_value(); });
    QObject::disconnect(connection);
    return answered && **result;
}

} // namespace zel::test_support
