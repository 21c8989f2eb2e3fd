/*
 * Checks how a launcher window is sized for a screen: logical DPI over 96 gives the scale factor,
 * and where the scaled window exceeds the available area, a smaller factor comes from a list. Fake
 * screens feed chosen values into a WindowScaler, whose windowScaled signal is recorded as size,
 * factor and centring flag. Requests, moves and DPI changes drive the scaler through its public
 * methods and the screen's signal, while the internals helpers are called directly where results
 * depend on the system's list. The last test holds the Qt-backed proxy against the real primary
 * screen.
 */
#include "zel/launcher_ui/WindowScaler.h"

#include "zel/launcher_ui/QScreenProxy.h"
#include "zel/launcher_ui/ScreenProxyInterface.h"

#include "tests/support/common/DefaultLoggerCapture.h"
#include "tests/support/common/LogLines.h"

#include <QtGui/QGuiApplication>
#include <QtGui/QScreen>

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace zel::launcher_ui {
namespace {

using fundamentals::OperatingSystem;
using test_support::DefaultLoggerCapture;

// A screen whose values the test sets; changeDpi reports the change as a screen does.
class FakeScreen : public ScreenProxyInterface {
public:
    // A default QSize is invalid (-1 x -1), so leaving out the full size derives it from the
    // available one with 40 more pixels of height: 1920x1040 becomes 1920x1080, the resolution the
    // log lines show.
    FakeScreen(QString name, double dpi, QSize available, QSize size = {})
        : m_name(std::move(name))
        , m_dpi(dpi)
        , m_available(available)
        , m_size(size.isValid() ? size : available + QSize(0, 40))
    {
    }

    // Stores the value before emitting, because a slot that reads logicalDotsPerInch() in answer
    // to the signal must find the new DPI.
    void changeDpi(double dpi)
    {
        m_dpi = dpi;
        emit logicalDotsPerInchChanged(dpi);
    }

    [[nodiscard]] QString name() const override { return m_name; }
    [[nodiscard]] QSize size() const override { return m_size; }
    [[nodiscard]] QSize availableSize() const override { return m_available; }
    [[nodiscard]] double logicalDotsPerInch() const override { return m_dpi; }
    // Fixed values: they reach the tests only through the log line of a move, which expects 109
    // and a device pixel ratio of 1.
    [[nodiscard]] double physicalDotsPerInch() const override { return 109.0; }
    [[nodiscard]] double devicePixelRatio() const override { return 1.0; }

private:
    QString m_name;
    double m_dpi;
    QSize m_available;
    QSize m_size;
};

struct Scaled {
    QSize size;
    double factor;
    bool shouldCenter;

    // Compares the factor exactly, without a tolerance, so expected factors must be values a
    // double computation reproduces, such as 1.25 or 1.5.
    bool operator==(const Scaled&) const = default;
};

// Lets GoogleTest print readable values when a comparison of recorded announcements fails.
std::ostream& operator<<(std::ostream& stream, const Scaled& scaled)
{
    return stream << scaled.size.width() << "x" << scaled.size.height() << " at " << scaled.factor
                  << (scaled.shouldCenter ? ", centred" : "");
}

// A scaler on a 96 DPI full-HD screen, its announcements recorded.
class WindowScalerTest : public ::testing::Test {
protected:
    WindowScalerTest()
    {
        // Connected once the scaler exists, so announced holds what is emitted from here on. The
        // lambda captures this, which is sound because the scaler, the sender, goes with the
        // fixture.
        QObject::connect(&scaler, &WindowScaler::windowScaled, [this](const QSize& size, double factor, bool center) {
            announced.push_back({size, factor, center});
        });
    }

    // Counts lines equal to the whole text, so a message that merely contains it is not counted.
    [[nodiscard]] long countLogLine(const std::string& line) const
    {
        const std::vector<std::string> lines = test_support::logLines(capture);
        return std::count(lines.begin(), lines.end(), line);
    }

    // The order of these members matters: the capture must exist before the scaler can log, and
    // the screen before the scaler that is built on it and follows its signal.
    DefaultLoggerCapture capture;
    FakeScreen first{"first", 96, QSize(1920, 1040)};
    WindowScaler scaler{first, QSize(1000, 800), nullptr};
    std::vector<Scaled> announced;
};

// Ascending factors, both the expected lists and the input of direct fitting calls. The 8.1 list
// lacks 1.75, which is what separates the two results for 2560x1400 below.
const std::vector<double> windows10Factors{0.85, 1, 1.25, 1.5, 1.75, 2, 2.25, 2.5, 3, 3.5, 4, 4.5};
const std::vector<double> windows81Factors{0.85, 1, 1.25, 1.5, 2, 2.5};

TEST_F(WindowScalerTest, theExampleScreensGiveTheirSizesAndFactors)
{
    // With any, the result is the same for both lists: the window fits at the screen's own factor,
    // or falls to 0.85, which both contain.
    enum class Table { any, windows10, windows81 };
    struct Case {
        double dpi;
        QSize available;
        Table table;
        QSize size;
        double factor;
    };
    // For 144 DPI on 1920x1040 the window wants 1500x1200; 1040/1200 * 1.5 = 1.3, and the next
    // entry down is 1.25. For 192 DPI on 2560x1400, 1400/1600 * 2 = 1.75, which the 8.1 list
    // lowers to 1.5.
    const std::vector<Case> cases{
        {96, QSize(1920, 1040), Table::any, QSize(1000, 800), 1},
        {168, QSize(3840, 2080), Table::any, QSize(1750, 1400), 1.75},
        {144, QSize(1920, 1040), Table::windows10, QSize(1250, 1000), 1.25},
        {192, QSize(2560, 1400), Table::windows10, QSize(1750, 1400), 1.75},
        {192, QSize(2560, 1400), Table::windows81, QSize(1500, 1200), 1.5},
        // Even the smallest factor is too large: the window does not fit and is used as it is.
        {96, QSize(800, 600), Table::any, QSize(850, 680), 0.85},
    };
    for (const Case& c : cases) {
        const std::string label = std::to_string(c.dpi) + " DPI on " + std::to_string(c.available.width());
        FakeScreen screen("example", c.dpi, c.available);
        if (c.table == Table::any) {
            // The whole adjustment, with the process's own list of factors.
            WindowScaler exampleScaler(screen, QSize(1000, 800), nullptr);
            std::vector<Scaled> results;
            QObject::connect(
                &exampleScaler, &WindowScaler::windowScaled, [&results](const QSize& size, double factor, bool center) {
                    results.push_back({size, factor, center});
                });
            exampleScaler.onResizeWindow(QSize(1000, 800));
            EXPECT_EQ(results, (std::vector<Scaled>{{c.size, c.factor, true}})) << label;
        } else {
            // Passes the list explicitly, so that the result does not depend on the system running
            // the test.
            const WindowScaler::Fit fit = internals::fitWindowToScreen(
                QSize(1000, 800), screen, c.table == Table::windows10 ? windows10Factors : windows81Factors);
            EXPECT_EQ(fit.size, c.size) << label;
            EXPECT_DOUBLE_EQ(fit.scaleFactor, c.factor) << label;
        }
    }
    // Expected once although the three direct fitting cases overflow too: the message belongs to
    // the whole adjustment, not to fitWindowToScreen.
    EXPECT_EQ(countLogLine("Window is too big to fit on screen, will choose a lower scale factor."), 1);
    EXPECT_EQ(countLogLine("Chosen window size (850 x 680), scale factor 0.85."), 1);
    EXPECT_EQ(countLogLine("Screen to window ratio: 0.75, adjusted scale factor: 0.75, final scale factor: 0.85, "
                           "final window size: (850 x 680)."),
        1);
}

// Were the larger ratio taken, the first case would give 4000/2000 * 2 = 4, above the screen's own
// factor of 2 and far too high for the area.
TEST_F(WindowScalerTest, theFittingTakesTheSmallerRatioAndNeverExceedsTheScreensFactor)
{
    struct Case {
        QSize available;
        QSize size;
        double factor;
    };
    // At 192 DPI the window wants 2000x1600.
    const std::vector<Case> cases{
        // Height overflows, width fits: 1500/1600 = 0.9375, adjusted 1.875.
        {QSize(4000, 1500), QSize(1750, 1400), 1.75},
        // Width overflows, height fits: 1700/2000 = 0.85, adjusted 1.7.
        {QSize(1700, 3000), QSize(1500, 1200), 1.5},
        // An adjusted factor equal to an entry takes it: 1500/2000 * 2 = 1.5.
        {QSize(1500, 1600), QSize(1500, 1200), 1.5},
        // Far too small: 0.85 whatever the screen.
        {QSize(400, 300), QSize(850, 680), 0.85},
    };
    for (const Case& c : cases) {
        FakeScreen screen("tall", 192, c.available);
        const WindowScaler::Fit fit = internals::fitWindowToScreen(QSize(1000, 800), screen, windows10Factors);
        EXPECT_EQ(fit.size, c.size) << c.available.width() << "x" << c.available.height();
        EXPECT_DOUBLE_EQ(fit.scaleFactor, c.factor) << c.available.width() << "x" << c.available.height();
    }
}

TEST_F(WindowScalerTest, eachSystemGetsItsListOfFactors)
{
    EXPECT_EQ(internals::scaleFactorsFor(OperatingSystem::win81), windows81Factors);
    EXPECT_EQ(internals::scaleFactorsFor(OperatingSystem::win10), windows10Factors);
    EXPECT_EQ(internals::scaleFactorsFor(OperatingSystem::win11), windows10Factors);
    EXPECT_EQ(internals::scaleFactorsFor(OperatingSystem::win7), windows81Factors);
    EXPECT_EQ(internals::scaleFactorsFor(OperatingSystem::unsupported), windows81Factors);
    // The fallback for win7 and unsupported has its own wording that names the system, so only
    // win81 counts here.
    EXPECT_EQ(countLogLine("Using Windows 8.1 scale factors."), 1);
    EXPECT_EQ(countLogLine("Using Windows 10/11 scale factors."), 2);
    EXPECT_EQ(countLogLine("'win7' detected, will try to use Windows 8.1 scale factors."), 1);
    EXPECT_EQ(countLogLine("'unsupported' detected, will try to use Windows 8.1 scale factors."), 1);
}

TEST_F(WindowScalerTest, sizesAreRoundedHalfAwayFromZeroAndUsedWithoutValidation)
{
    EXPECT_EQ(internals::scaled(QSize(3, -3), 0.5), QSize(2, -2));
    EXPECT_EQ(internals::scaled(QSize(1001, 801), 1.25), QSize(1251, 1001));

    scaler.onResizeWindow(QSize(0, -10));
    FakeScreen hiDpi("hiDpi", 192, QSize(100, 100));
    // The 1000x800 given here would overflow this 100x100 screen, but the request below replaces
    // it before anything is computed.
    WindowScaler small(hiDpi, QSize(1000, 800), nullptr);
    std::vector<Scaled> results;
    QObject::connect(&small, &WindowScaler::windowScaled, [&results](const QSize& size, double factor, bool center) {
        results.push_back({size, factor, center});
    });
    // A negative size always fits.
    small.onResizeWindow(QSize(-500, -400));
    EXPECT_EQ(announced, (std::vector<Scaled>{{QSize(0, -10), 1, true}}));
    EXPECT_EQ(results, (std::vector<Scaled>{{QSize(-1000, -800), 2, true}}));
}

TEST_F(WindowScalerTest, nothingIsComputedBeforeTheFirstRequestAndTheExactAreaFits)
{
    EXPECT_TRUE(announced.empty());
    // 120/96 = 1.25 makes the window exactly 1250x1000, so the check for fitting must accept
    // equality.
    FakeScreen exact("exact", 120, QSize(1250, 1000));
    WindowScaler scalerOnExact(exact, QSize(1000, 800), nullptr);
    std::vector<Scaled> results;
    QObject::connect(
        &scalerOnExact, &WindowScaler::windowScaled, [&results](const QSize& size, double factor, bool center) {
            results.push_back({size, factor, center});
        });
    // Without an earlier request, the size given at construction is scaled, and the argument
    // arrives as the signal's centring flag.
    scalerOnExact.adjustWindowSize(false);
    EXPECT_EQ(results, (std::vector<Scaled>{{QSize(1250, 1000), 1.25, false}}));
    EXPECT_FALSE(capture.contains("Window is too big"));
}

TEST_F(WindowScalerTest, aPageRequestCentresAndADpiChangeDoesNot)
{
    scaler.onResizeWindow(QSize(800, 600));
    // The requested 800x600 is remembered unscaled: 144/96 = 1.5 gives 1200x900, not a multiple of
    // the construction size.
    first.changeDpi(144);
    EXPECT_EQ(announced, (std::vector<Scaled>{{QSize(800, 600), 1, true}, {QSize(1200, 900), 1.5, false}}));
    EXPECT_EQ(countLogLine("Current screen DPI has changed to 144."), 1);
    EXPECT_EQ(countLogLine("Adjusting window size (800 x 600) to screen size (1920 x 1080) at 144 DPI."), 1);
    EXPECT_EQ(countLogLine("Chosen window size (1200 x 900), scale factor 1.5."), 1);
}

TEST_F(WindowScalerTest, aMoveToAnEqualScreenNeedsNoAdjustment)
{
    // The full height differs (1200 against 1080) while DPI and available area match, so the full
    // resolution is logged but does not decide.
    FakeScreen twin("twin", 96, QSize(1920, 1040), QSize(1920, 1200));
    scaler.onMovedToAnotherScreen(first, twin);
    EXPECT_TRUE(announced.empty());
    EXPECT_EQ(countLogLine("Old DPI: 96, new DPI: 96, old resolution: (1920 x 1080), new resolution (1920 x 1200): "
                           "No need to adjust."),
        1);
    EXPECT_EQ(countLogLine("Moved to screen 'twin', physical DPI: 109, logical DPI: 96, device pixel ratio: 1, "
                           "scale factor: 1."),
        1);
}

TEST_F(WindowScalerTest, aMoveToAnotherAreaOrDpiAdjustsWithoutCentring)
{
    // The same DPI with a smaller area: 1000x800 still fits and the result is unchanged, yet it is
    // announced, since a differing area alone calls for an adjustment.
    FakeScreen narrower("narrower", 96, QSize(1600, 860));
    FakeScreen denser("denser", 120, QSize(1600, 1100));
    scaler.onMovedToAnotherScreen(first, narrower);
    scaler.onMovedToAnotherScreen(narrower, denser);
    EXPECT_EQ(announced, (std::vector<Scaled>{{QSize(1000, 800), 1, false}, {QSize(1250, 1000), 1.25, false}}));
    EXPECT_FALSE(capture.contains("No need to adjust."));
}

TEST_F(WindowScalerTest, afterAMoveOnlyTheNewScreensDpiChangesAreFollowed)
{
    FakeScreen second("second", 96, QSize(3840, 2080));
    scaler.onMovedToAnotherScreen(first, second);
    // Drops the announcement of the move itself, so that the check for emptiness speaks only of
    // the old screen's signal.
    announced.clear();
    first.changeDpi(144);
    EXPECT_TRUE(announced.empty());
    second.changeDpi(192);
    EXPECT_EQ(announced, (std::vector<Scaled>{{QSize(2000, 1600), 2, false}}));
}

TEST(QScreenProxyTest, answersWithTheQtScreensValuesAndFollowsItsDpiSignal)
{
    // Needs a running QGuiApplication with a screen; the assertion stops the test before a null
    // pointer is used.
    QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_NE(screen, nullptr);
    QScreenProxy proxy(screen);
    EXPECT_EQ(proxy.name(), screen->name());
    EXPECT_EQ(proxy.size(), screen->size());
    EXPECT_EQ(proxy.availableSize(), screen->availableSize());
    EXPECT_DOUBLE_EQ(proxy.logicalDotsPerInch(), screen->logicalDotsPerInch());
    EXPECT_DOUBLE_EQ(proxy.physicalDotsPerInch(), screen->physicalDotsPerInch());
    EXPECT_DOUBLE_EQ(proxy.devicePixelRatio(), screen->devicePixelRatio());

    std::vector<double> reported;
    QObject::connect(
        &proxy, &ScreenProxyInterface::logicalDotsPerInchChanged, [&reported](double dpi) { reported.push_back(dpi); });
    // Emitting by hand leaves the real screen's DPI as it is, so the proxy must pass on the
    // signal's argument rather than read the value again.
    emit screen->logicalDotsPerInchChanged(120);
    // Connecting again replaces the connection instead of adding a second one.
    proxy.connectScreen();
    // A second connection would record 144 twice, giving three entries instead of two.
    emit screen->logicalDotsPerInchChanged(144);
    EXPECT_EQ(reported, (std::vector<double>{120, 144}));
}

} // namespace
} // namespace zel::launcher_ui
