#pragma once

#include "zel/frontend_contexts/FrontendContext.h"
#include "zel/fundamentals/optional/Optional.h"

#include <QtCore/QRect>
#include <QtCore/QSize>
#include <QtCore/QString>
#include <QtCore/QVariant>

#include <cstdint>
#include <string>

namespace zel::launcher_frontend {

// The "applicationWindow" context: the page shows, hides, minimises and resizes the window, marks
// the regions by which it can be dragged, asks for the on-screen keyboard and learns whether the
// window is active. The window slots pass any numbers on unchanged; what a region or size with no
// extent means is the receiver's business. Main thread.
class ApplicationWindowContext : public frontend_contexts::FrontendContext {
    Q_OBJECT
    Q_PROPERTY(bool isActive READ isActive NOTIFY isActiveChanged)

public:
    // Longest input the on-screen keyboard takes when the page gives no positive maximum.
    static constexpr std::uint32_t defaultKeyboardMaxLength = 255;

    explicit ApplicationWindowContext(QObject* parent);

    [[nodiscard]] frontend_contexts::ContextRegistration registration() override;

    [[nodiscard]] bool isActive() const { return m_isActive; }

signals:
    // The entered text, or null when the input was cancelled.
    void virtualKeyboardInputFinished(const QVariant& inputValue);
    void isActiveChanged(bool isActive);
    void addingDraggableRegionRequested(const QRect& region);
    void addingNonDraggableRegionRequested(const QRect& region);
    void clearingAllRegionsRequested();
    void hideWindow();
    void minimizeWindow();
    // The window's new size at 96 DPI.
    void resizeWindow(const QSize& size);
    void showWindow();
    void virtualKeyboardRequested(const QString& fieldName, std::uint32_t maxLength, bool isPassword);

public slots:
    void addDraggableRegion(int x, int y, int width, int height);
    void addNonDraggableRegion(int x, int y, int width, int height);
    void clearAllRegions();
    void hide();
    void minimize();
    void resize(int width, int height);
    void show();
    // A maximum length of 0 or less asks for defaultKeyboardMaxLength.
    void showVirtualKeyboard(const QString& fieldName, int maxLength, bool isPassword);

    // Results from the native side.
    void onVirtualKeyboardInputFinished(const zel::fundamentals::Optional<std::string>& value);
    void setIsActive(bool isActive);

private:
    bool m_isActive = false;
};

} // namespace zel::launcher_frontend
