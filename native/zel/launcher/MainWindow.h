#pragma once

#include "zel/fundamentals/language/Language.h"

#include <QtWidgets/QMainWindow>

#include <memory>
#include <string>

namespace zel::browser {
class RequestInterceptor;
}
namespace zel::gamepad {
class GamepadManager;
}
namespace zel::launcher_ui {
class BrowserWindow;
}

namespace zel::launcher {

// The launcher's window: the page of the "gui" folder with the contexts it talks to. The relays
// between the contexts and the application are not part of this program yet; the page sees the
// contexts' state. Main thread.
class MainWindow : public QMainWindow {
    Q_OBJECT

public:
    struct Inputs {
        fundamentals::language::NivLanguage language = fundamentals::language::NivLanguage::English;
        QString webStorageFolder;
        gamepad::GamepadManager* gamepadManager = nullptr;
        std::string clientId;
        int variant = 0;
        std::string userAgent;
    };

    explicit MainWindow(const Inputs& inputs);
    ~MainWindow() override;

private:
    std::unique_ptr<browser::RequestInterceptor> m_interceptor;
    launcher_ui::BrowserWindow* m_browserWindow = nullptr;
};

} // namespace zel::launcher
