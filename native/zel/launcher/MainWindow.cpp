#include "zel/launcher/MainWindow.h"

#include "zel/browser/ContentPolicy.h"
#include "zel/browser/RequestInterceptor.h"
#include "zel/environment/LauncherEnvironment.h"
#include "zel/gamepad/GamepadManager.h"
#include "zel/launcher_frontend/external/launcher_frontend/ApplicationContext.h"
#include "zel/launcher_frontend/external/launcher_frontend/ApplicationWindowContext.h"
#include "zel/launcher_frontend/external/launcher_frontend/GamepadContext.h"
#include "zel/launcher_ui/BrowserWindow.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QSize>
#include <QtCore/QVariant>

#include <set>

namespace zel::launcher {
namespace {

const QSize initialSize{1280, 720};

QVariantList toVariantList(const QList<int>& values)
{
    QVariantList list;
    for (const int value : values) {
        list.append(value);
    }
    return list;
}

} // namespace

MainWindow::MainWindow(const Inputs& inputs)
    : m_interceptor(std::make_unique<browser::RequestInterceptor>(
        browser::ContentPolicy(QCoreApplication::applicationDirPath() + QStringLiteral("/gui"), QStringList())))
{
    auto* application
        = new launcher_frontend::ApplicationContext(inputs.language, inputs.clientId, inputs.variant, this);
    auto* applicationWindow = new launcher_frontend::ApplicationWindowContext(this);
    auto* gamepad = new launcher_frontend::GamepadContext(
        toVariantList(inputs.gamepadManager != nullptr ? inputs.gamepadManager->connectedControllers() : QList<int>()),
        this);
    const std::set<frontend_contexts::ContextRegistration> registrations{
        application->registration(), applicationWindow->registration(), gamepad->registration()};

    connect(
        application, &launcher_frontend::ApplicationContext::quitApplicationRequested, qApp, &QCoreApplication::quit);
    connect(
        applicationWindow, &launcher_frontend::ApplicationWindowContext::minimizeWindow, this, &QWidget::showMinimized);

    m_browserWindow = new launcher_ui::BrowserWindow(this, initialSize, environment::guiUrl(), *m_interceptor,
        registrations, inputs.userAgent, inputs.webStorageFolder, this);
    resize(initialSize);
    show();
}

MainWindow::~MainWindow()
{
    // The view uses the interceptor until it is gone, so it goes first.
    delete m_browserWindow;
    delete takeCentralWidget();
}

} // namespace zel::launcher
