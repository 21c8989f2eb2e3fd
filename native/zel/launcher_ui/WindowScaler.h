#pragma once

#include "zel/fundamentals/OperatingSystem.h"

#include <QtCore/QObject>
#include <QtCore/QSize>

#include <vector>

namespace zel::launcher_ui {

class ScreenProxyInterface;

// Chooses the window size and the page's zoom factor for the screen the window is on. The
// window is designed at 96 DPI; it is scaled by the screen's own factor (logical DPI / 96), or,
// when it would not fit into the screen's available area at that factor, by the largest of the
// system's standard scale factors that lets it fit (at least the smallest of them). Every result
// is announced with windowScaled. Main thread.
class WindowScaler : public QObject {
    Q_OBJECT

public:
    struct Fit {
        QSize size;
        double scaleFactor = 1.0;
    };

    // The screen is not owned and must outlive the scaler or be replaced by a move first. Nothing
    // is computed until the first request or screen change.
    WindowScaler(ScreenProxyInterface& screen, const QSize& normalizedWindowSize, QObject* parent);

    // Follows the DPI changes of the current screen only.
    void connectScreen();
    // Scales the normalised size and announces the result.
    void adjustWindowSize(bool shouldCenter);
    // The largest standard scale factor at which the window fits into the screen's available
    // area, the smallest one when none does.
    [[nodiscard]] static Fit fitWindowToScreen(const QSize& normalizedSize, const ScreenProxyInterface& screen);

signals:
    void windowScaled(const QSize& newSize, double newScalingFactor, bool shouldCenter);

public slots:
    // A new window size at 96 DPI; the window is centred after scaling.
    void onResizeWindow(const QSize& newSize);
    // The new screen is kept by address and becomes the one followed.
    void onMovedToAnotherScreen(
        zel::launcher_ui::ScreenProxyInterface& oldScreen, zel::launcher_ui::ScreenProxyInterface& newScreen);
    void onLogicalDotsPerInchChanged(double dpi);

private:
    ScreenProxyInterface* m_screen;
    QMetaObject::Connection m_dpiConnection;
    QSize m_normalizedWindowSize;
};

namespace internals {

// The standard scale factors of the system, ascending; logs which list is used.
[[nodiscard]] std::vector<double> scaleFactorsFor(fundamentals::OperatingSystem system);

// The fitting with the given list of scale factors (ascending, not empty).
[[nodiscard]] WindowScaler::Fit fitWindowToScreen(
    const QSize& normalizedSize, const ScreenProxyInterface& screen, const std::vector<double>& scaleFactors);

// Each side multiplied and rounded to the nearest integer, halves away from zero.
[[nodiscard]] QSize scaled(const QSize& size, double factor);

} // namespace internals

} // namespace zel::launcher_ui
