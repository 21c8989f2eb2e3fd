#pragma once

#include "zel/launcher_ui/ScreenProxyInterface.h"

class QScreen;

namespace zel::launcher_ui {

// A Qt screen behind the scaler's screen interface. Main thread.
class QScreenProxy : public ScreenProxyInterface {
    Q_OBJECT

public:
    // The screen is not owned and must outlive the proxy's use of it.
    explicit QScreenProxy(QScreen* screen);

    // Follows the DPI changes of the screen now held, and no longer those of the one before.
    void connectScreen();
    // Points the proxy at another screen; connectScreen makes its DPI changes followed.
    void setScreen(QScreen* screen) { m_screen = screen; }
    [[nodiscard]] QScreen* screen() const { return m_screen; }

    [[nodiscard]] QString name() const override;
    [[nodiscard]] QSize size() const override;
    [[nodiscard]] QSize availableSize() const override;
    [[nodiscard]] double logicalDotsPerInch() const override;
    [[nodiscard]] double physicalDotsPerInch() const override;
    [[nodiscard]] double devicePixelRatio() const override;

private:
    QMetaObject::Connection m_dpiConnection;
    QScreen* m_screen;
};

} // namespace zel::launcher_ui
