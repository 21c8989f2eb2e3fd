#pragma once

#include <QtCore/QObject>
#include <QtCore/QSize>
#include <QtCore/QString>

namespace zel::launcher_ui {

// A screen as the window scaler sees it, so that the scaler can follow screens other than Qt's.
// Main thread.
class ScreenProxyInterface : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    [[nodiscard]] virtual QString name() const = 0;
    // In pixels.
    [[nodiscard]] virtual QSize size() const = 0;
    // The part of the screen that windows may use (without task bars), in pixels.
    [[nodiscard]] virtual QSize availableSize() const = 0;
    // 96 at 100 % scale.
    [[nodiscard]] virtual double logicalDotsPerInch() const = 0;
    [[nodiscard]] virtual double physicalDotsPerInch() const = 0;
    [[nodiscard]] virtual double devicePixelRatio() const = 0;

signals:
    void logicalDotsPerInchChanged(double dpi);
};

} // namespace zel::launcher_ui
