/*
 * Calls the context's methods directly and checks what comes out as Qt signals, with which
 * arguments and in which order. Each test connects lambdas that append to local lists, makes its
 * calls, then compares the lists with the expected ones. The lambdas run inside the emitting call,
 * so no event loop is needed and the lists are complete as soon as the call returns.
 */
#include "zel/launcher_frontend/external/launcher_frontend/ApplicationWindowContext.h"

#include <QtCore/QMetaProperty>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace zel::launcher_frontend {
namespace {

using fundamentals::Optional;

class ApplicationWindowContextTest : public ::testing::Test {
protected:
    std::unique_ptr<QObject> window = std::make_unique<QObject>();
    // Created with window as its Qt parent, so window deletes it and no test may do so. window has
    // to be declared first, because members initialise in declaration order and this line reads
    // it.
    ApplicationWindowContext* context = new ApplicationWindowContext(window.get());
};

TEST_F(ApplicationWindowContextTest, registersAsApplicationWindowWithoutInitMethod)
{
    const frontend_contexts::ContextRegistration registration = context->registration();
    EXPECT_EQ(registration.name, "applicationWindow");
    EXPECT_EQ(registration.object, context);
    EXPECT_FALSE(registration.initMethod.hasValue());
}

TEST_F(ApplicationWindowContextTest, isActiveNotifiesOncePerChangeOnly)
{
    std::vector<bool> notified;
    QObject::connect(context, &ApplicationWindowContext::isActiveChanged,
        [&notified](bool isActive) { notified.push_back(isActive); });
    // A new context is already inactive, so this first false is no change. The calls false, true,
    // true, false therefore give just two signals: true, then false.
    context->setIsActive(false);
    context->setIsActive(true);
    context->setIsActive(true);
    context->setIsActive(false);
    EXPECT_EQ(notified, (std::vector<bool>{true, false}));

    const QMetaProperty property = context->metaObject()->property(context->metaObject()->indexOfProperty("isActive"));
    // An unknown property name would also give "not writable", since Qt then hands back an invalid
    // property. The notify signal check on the next line rules that out.
    EXPECT_FALSE(property.isWritable());
    EXPECT_EQ(property.notifySignal().name(), "isActiveChanged");
}

TEST_F(ApplicationWindowContextTest, regionsAndSizesPassAsRectanglesUnchanged)
{
    std::vector<QRect> draggable;
    std::vector<QRect> nonDraggable;
    std::vector<QSize> sizes;
    int clears = 0;
    QObject::connect(context, &ApplicationWindowContext::addingDraggableRegionRequested,
        [&draggable](const QRect& region) { draggable.push_back(region); });
    QObject::connect(context, &ApplicationWindowContext::addingNonDraggableRegionRequested,
        [&nonDraggable](const QRect& region) { nonDraggable.push_back(region); });
    QObject::connect(
        context, &ApplicationWindowContext::resizeWindow, [&sizes](const QSize& size) { sizes.push_back(size); });
    QObject::connect(context, &ApplicationWindowContext::clearingAllRegionsRequested, [&clears] { ++clears; });

    context->addDraggableRegion(10, 20, 300, 40);
    // A negative position, a zero width and a negative height are neither refused nor normalised;
    // the same four numbers must arrive in the QRect.
    context->addNonDraggableRegion(-5, 0, 0, -3);
    context->resize(1000, 800);
    context->resize(0, -1);
    context->clearAllRegions();

    ASSERT_EQ(draggable.size(), 1U);
    EXPECT_EQ(draggable[0].left(), 10);
    EXPECT_EQ(draggable[0].top(), 20);
    EXPECT_EQ(draggable[0].width(), 300);
    EXPECT_EQ(draggable[0].height(), 40);
    // QRect counts the last pixel as inside, so right is 10 + 300 - 1 = 309 and bottom is 20 + 40
    // - 1 = 59. This pins the arguments as left, top, width and height, not as two corners.
    EXPECT_EQ(draggable[0].right(), 309);
    EXPECT_EQ(draggable[0].bottom(), 59);
    EXPECT_EQ(nonDraggable, (std::vector<QRect>{QRect(-5, 0, 0, -3)}));
    EXPECT_EQ(sizes, (std::vector<QSize>{QSize(1000, 800), QSize(0, -1)}));
    EXPECT_EQ(clears, 1);
}

TEST_F(ApplicationWindowContextTest, windowRequestsBecomeTheirSignals)
{
    // One list serves all three signals, so the comparison also catches a wrong order or an extra
    // signal.
    std::vector<std::string> events;
    QObject::connect(context, &ApplicationWindowContext::hideWindow, [&events] { events.push_back("hide"); });
    QObject::connect(context, &ApplicationWindowContext::minimizeWindow, [&events] { events.push_back("minimize"); });
    QObject::connect(context, &ApplicationWindowContext::showWindow, [&events] { events.push_back("show"); });
    context->hide();
    context->minimize();
    context->show();
    EXPECT_EQ(events, (std::vector<std::string>{"hide", "minimize", "show"}));
}

TEST_F(ApplicationWindowContextTest, aKeyboardWithoutPositiveMaximumLengthTakes255)
{
    struct Request {
        QString field;
        std::uint32_t maxLength;
        bool isPassword;
        // Comparing whole vectors of requests below needs this operator.
        bool operator==(const Request&) const = default;
    };
    std::vector<Request> requests;
    QObject::connect(context, &ApplicationWindowContext::virtualKeyboardRequested,
        [&requests](const QString& field, std::uint32_t maxLength, bool isPassword) {
            requests.push_back({field, maxLength, isPassword});
        });
    // Pairs of the length given and the length sent on. Zero and negatives become 255, while a
    // positive length passes as it is, even above 255: 1000 stays 1000. The smallest int is
    // written as a subtraction because 2147483648 does not fit an int literal.
    const std::vector<std::pair<int, std::uint32_t>> cases{
        {0, 255}, {-1, 255}, {-2147483647 - 1, 255}, {1, 1}, {64, 64}, {255, 255}, {1000, 1000}};
    for (const auto& [given, sent] : cases) {
        // Starting empty each time means the comparison proves exactly one request per call.
        requests.clear();
        context->showVirtualKeyboard("password", given, true);
        EXPECT_EQ(requests, (std::vector<Request>{{"password", sent, true}})) << given;
    }
    requests.clear();
    context->showVirtualKeyboard("name", 0, false);
    EXPECT_EQ(requests, (std::vector<Request>{{"name", 255, false}}));
}

TEST_F(ApplicationWindowContextTest, cancelledKeyboardInputIsNullAndEmptyInputIsEmptyText)
{
    std::vector<QVariant> inputs;
    QObject::connect(context, &ApplicationWindowContext::virtualKeyboardInputFinished,
        [&inputs](const QVariant& value) { inputs.push_back(value); });
    // No value must arrive as an invalid QVariant, which a receiver can tell from the valid but
    // empty text of the next call.
    context->onVirtualKeyboardInputFinished(Optional<std::string>());
    context->onVirtualKeyboardInputFinished(Optional<std::string>(std::string()));
    // The two escaped bytes are one letter in UTF-8. Reading the text byte by byte as Latin-1
    // would give two letters and fail the last check.
    context->onVirtualKeyboardInputFinished(Optional<std::string>(std::string("Kl\xc3\xa4ra")));
    ASSERT_EQ(inputs.size(), 3U);
    EXPECT_FALSE(inputs[0].isValid());
    EXPECT_TRUE(inputs[1].isValid());
    EXPECT_EQ(inputs[1].toString(), "");
    EXPECT_EQ(inputs[2].toString(), QString::fromUtf8("Klära"));
}

} // namespace
} // namespace zel::launcher_frontend
