/*
 * Computes the window size and zoom factor from the current screen's logical DPI. Resize requests,
 * screen moves and DPI changes lead to adjustWindowSize, which tries the screen's own factor first
 * and turns to the list of standard factors only when the window exceeds the available area. The
 * functions in internals do the arithmetic without the scaler's state; the class keeps the screen,
 * its DPI connection and the unscaled size. Results leave through windowScaled, and no window is
 * touched here.
 */
#include "zel/launcher_ui/WindowScaler.h"

#include "zel/fundamentals/text/TextFormatters.h"
#include "zel/launcher_ui/ScreenProxyInterface.h"
#include "zel/logging/Logging.h"

#include <QtCore/QtGlobal>

#include <algorithm>
#include <cmath>

namespace zel::launcher_ui {
namespace {

// The DPI that stands for factor 1; 144 DPI gives 1.5.
constexpr double standardDotsPerInch = 96.0;

// Chosen once per process, on the first window that does not fit.
const std::vector<double>& processScaleFactors()
{
    // A function-local static, so detecting the system and logging the choice happen on the first
    // call only.
    static const std::vector<double> scaleFactors = internals::scaleFactorsFor(fundamentals::detectOperatingSystem());
    return scaleFactors;
}

} // namespace

namespace internals {

// The longer list has finer steps and goes higher: an adjusted factor of 1.8 ends at 1.5 with the
// first list and at 1.75 with the second.
std::vector<double> scaleFactorsFor(fundamentals::OperatingSystem system)
{
    using fundamentals::OperatingSystem;
    static const std::vector<double> windows81{0.85, 1, 1.25, 1.5, 2, 2.5};
    static const std::vector<double> windows10{0.85, 1, 1.25, 1.5, 1.75, 2, 2.25, 2.5, 3, 3.5, 4, 4.5};
    switch (system) {
    case OperatingSystem::win81:
        logging::logDebug("Using Windows 8.1 scale factors.");
        return windows81;
    case OperatingSystem::win10:
    case OperatingSystem::win11:
        logging::logDebug("Using Windows 10/11 scale factors.");
        return windows10;
    default:
        logging::logWarning("'{:n}' detected, will try to use Windows 8.1 scale factors.", system);
        return windows81;
    }
}

QSize scaled(const QSize& size, double factor)
{
    return {
        static_cast<int>(std::lround(size.width() * factor)), static_cast<int>(std::lround(size.height() * factor))};
}

// Example: a 1280x720 window at 144 DPI with 1600x860 available. The factor 1.5 gives 1920x1080,
// the ratios are 0.833 and 0.796, and the smaller one lowers the factor to about 1.19. The largest
// entry up to that is 1, so the result is 1280x720; 1.25 would need a height of 900.
WindowScaler::Fit fitWindowToScreen(
    const QSize& normalizedSize, const ScreenProxyInterface& screen, const std::vector<double>& scaleFactors)
{
    const double factor = screen.logicalDotsPerInch() / standardDotsPerInch;
    const QSize scaledSize = scaled(normalizedSize, factor);
    const QSize available = screen.availableSize();
    const double ratio = std::min(static_cast<double>(available.width()) / scaledSize.width(),
        static_cast<double>(available.height()) / scaledSize.height());
    // The cap at 1 keeps a roomy screen from enlarging the window beyond the screen's own factor.
    const double adjusted = factor * std::min(ratio, 1.0);

    // The largest entry not above the adjusted factor; the smallest one when all are above it.
    double finalFactor = scaleFactors.front();
    // The last match wins, which is the largest only because the list is ascending. If nothing
    // matches, the first entry stays: 0.6 ends at 0.85, and the window is then larger than the
    // available area.
    for (const double entry : scaleFactors) {
        if (entry <= adjusted) {
            finalFactor = entry;
        }
    }
    const QSize finalSize = scaled(normalizedSize, finalFactor);
    logging::logTrace(
        "Screen to window ratio: {}, adjusted scale factor: {}, final scale factor: {}, final window size: {}.", ratio,
        adjusted, finalFactor, finalSize);
    return {finalSize, finalFactor};
}

} // namespace internals

WindowScaler::WindowScaler(ScreenProxyInterface& screen, const QSize& normalizedWindowSize, QObject* parent)
    : QObject(parent)
    , m_screen(&screen)
    , m_normalizedWindowSize(normalizedWindowSize)
{
    connectScreen();
}

void WindowScaler::connectScreen()
{
    // Cutting the old connection keeps a screen the window has left from triggering further
    // adjustments.
    if (m_dpiConnection) {
        QObject::disconnect(m_dpiConnection);
    }
    m_dpiConnection = connect(
        m_screen, &ScreenProxyInterface::logicalDotsPerInchChanged, this, &WindowScaler::onLogicalDotsPerInchChanged);
}

WindowScaler::Fit WindowScaler::fitWindowToScreen(const QSize& normalizedSize, const ScreenProxyInterface& screen)
{
    return internals::fitWindowToScreen(normalizedSize, screen, processScaleFactors());
}

void WindowScaler::adjustWindowSize(bool shouldCenter)
{
    const double dpi = m_screen->logicalDotsPerInch();
    const QSize screenSize = m_screen->size();
    logging::logDebug("Adjusting window size {} to screen size {} at {} DPI.", m_normalizedWindowSize, screenSize, dpi);

    // The screen's own factor is not bound to the standard list: 108 DPI gives 1.125 and is used
    // as it is when the window fits.
    Fit fit{internals::scaled(m_normalizedWindowSize, dpi / standardDotsPerInch), dpi / standardDotsPerInch};
    const QSize available = m_screen->availableSize();
    logging::logTrace("Screen size: {}, available size: {}, screen scale factor: {}, normalized window size: {}, "
                      "scaled window size: {}.",
        screenSize, available, fit.scaleFactor, m_normalizedWindowSize, fit.size);

    // One side too large is enough; a window exactly as large as the available area still fits.
    if (fit.size.width() > available.width() || fit.size.height() > available.height()) {
        logging::logDebug("Window is too big to fit on screen, will choose a lower scale factor.");
        fit = fitWindowToScreen(m_normalizedWindowSize, *m_screen);
    }
    logging::logDebug("Chosen window size {}, scale factor {}.", fit.size, fit.scaleFactor);
    emit windowScaled(fit.size, fit.scaleFactor, shouldCenter);
}

void WindowScaler::onResizeWindow(const QSize& newSize)
{
    // Stored before adjusting, so that later DPI changes and screen moves scale the new size too.
    m_normalizedWindowSize = newSize;
    adjustWindowSize(true);
}

void WindowScaler::onMovedToAnotherScreen(ScreenProxyInterface& oldScreen, ScreenProxyInterface& newScreen)
{
    // The screen is switched and its signal connected before the early return below, so the new
    // screen is followed even when nothing needs adjusting. The old screen is still read after
    // that and must be alive during the call.
    m_screen = &newScreen;
    logging::logTrace("Moved to screen '{}', physical DPI: {}, logical DPI: {}, device pixel ratio: {}, scale "
                      "factor: {}.",
        newScreen.name().toStdString(), newScreen.physicalDotsPerInch(), newScreen.logicalDotsPerInch(),
        newScreen.devicePixelRatio(), newScreen.logicalDotsPerInch() / standardDotsPerInch);
    connectScreen();

    const double oldDpi = oldScreen.logicalDotsPerInch();
    const double newDpi = newScreen.logicalDotsPerInch();
    // The result depends only on DPI and available area, so equal values would give the same fit
    // again. The full screen sizes are merely logged.
    if (qFuzzyCompare(oldDpi, newDpi) && oldScreen.availableSize() == newScreen.availableSize()) {
        logging::logDebug("Old DPI: {}, new DPI: {}, old resolution: {}, new resolution {}: No need to adjust.", oldDpi,
            newDpi, oldScreen.size(), newScreen.size());
        return;
    }
    adjustWindowSize(false);
}

void WindowScaler::onLogicalDotsPerInchChanged(double dpi)
{
    logging::logDebug("Current screen DPI has changed to {}.", dpi);
    // The reported value is only logged; the adjustment reads the DPI from the current screen
    // again. Centring is not asked for, unlike after a resize request.
    adjustWindowSize(false);
}

} // namespace zel::launcher_ui
