#include "zel/launcher_frontend/external/launcher_frontend/ApplicationContext.h"

#include "zel/fundamentals/Version.h"
#include "zel/service_library/BuildInformation.h"

#include "tests/support/common/DefaultLoggerCapture.h"

#include <QtCore/QMetaProperty>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace zel::launcher_frontend {
namespace {

using fundamentals::language::NivLanguage;

// Records the context's signals in the order they come.
class ApplicationContextTest : public ::testing::Test {
protected:
    ApplicationContextTest()
    {
        QObject::connect(context, &ApplicationContext::languageChanged,
            [this](const QString& value) { events.push_back("languageChanged " + value.toStdString()); });
        QObject::connect(context, &ApplicationContext::languageChangeRequested, [this](NivLanguage value) {
            events.push_back("languageChangeRequested " + std::to_string(static_cast<int>(value)));
        });
        QObject::connect(context, &ApplicationContext::setUpFinished, [this] { events.push_back("setUpFinished"); });
        QObject::connect(
            context, &ApplicationContext::frontendLoadSignaled, [this] { events.push_back("frontendLoadSignaled"); });
        QObject::connect(context, &ApplicationContext::quitApplicationRequested,
            [this] { events.push_back("quitApplicationRequested"); });
    }
    test_support::DefaultLoggerCapture capture;
    std::unique_ptr<QObject> window = std::make_unique<QObject>();
    ApplicationContext* context = new ApplicationContext(NivLanguage::English, "zel-client", 1, window.get());
    std::vector<std::string> events;
};

TEST_F(ApplicationContextTest, registersAsApplicationWithItsInitMethod)
{
    const frontend_contexts::ContextRegistration registration = context->registration();
    EXPECT_EQ(registration.name, "application");
    EXPECT_EQ(registration.object, context);
    ASSERT_TRUE(registration.initMethod.hasValue());
    EXPECT_EQ(registration.initMethod.value(), "finalizeSetup");
    // The page calls the init method by name, so it must be an invokable slot.
    EXPECT_GE(context->metaObject()->indexOfSlot("finalizeSetup()"), 0);
}

TEST_F(ApplicationContextTest, thePageReadsItsPropertiesThroughTheMetaObject)
{
    struct Case {
        const char* name;
        QVariant value;
        bool constant;
        const char* notify;
    };
    const std::vector<Case> cases{
        {"clientId", QString("zel-client"), true, ""},
        {"language", QString("en-US"), false, "languageChanged"},
        {"version", QString::fromStdString(fmt::format("{}", service_library::applicationVersion())), true, ""},
        {"variant", 1, true, ""},
    };
    const QMetaObject* meta = context->metaObject();
    for (const Case& c : cases) {
        const QMetaProperty property = meta->property(meta->indexOfProperty(c.name));
        ASSERT_TRUE(property.isValid()) << c.name;
        EXPECT_EQ(property.read(context), c.value) << c.name;
        EXPECT_EQ(property.isConstant(), c.constant) << c.name;
        EXPECT_EQ(property.hasNotifySignal() ? property.notifySignal().name().toStdString() : "", c.notify) << c.name;
    }
    // Four numbers joined by points.
    EXPECT_EQ(context->version().count('.'), 3);
}

TEST_F(ApplicationContextTest, pageNotificationsBecomeRequestSignalsWithTheirLogLines)
{
    context->finalizeSetup();
    context->frontendLoadFinished();
    context->quit();
    EXPECT_EQ(events, (std::vector<std::string>{"setUpFinished", "frontendLoadSignaled", "quitApplicationRequested"}));
    EXPECT_TRUE(capture.contains("F->N: finalizeSetup received."));
    EXPECT_TRUE(capture.contains("F->N: frontendLoadFinished received."));
    EXPECT_TRUE(capture.contains("F->N: quit received."));
}

TEST_F(ApplicationContextTest, aNewLanguageIsStoredThenAnnouncedToThePageThenRequested)
{
    context->setLanguage("de-de");
    // The page gets its own text back; the property reads the table's code.
    EXPECT_EQ(events,
        (std::vector<std::string>{"languageChanged de-de",
            "languageChangeRequested " + std::to_string(static_cast<int>(NivLanguage::German))}));
    EXPECT_EQ(context->language(), "de-DE");
    EXPECT_TRUE(capture.contains("F->N: Changing language from 'en-US' to 'de-DE'."));
}

TEST_F(ApplicationContextTest, theCurrentOrAnUnknownLanguageChangesNothing)
{
    struct Case {
        QString code;
        const char* logLine;
    };
    const std::vector<Case> cases{
        {"EN-us", "Frontend requested to change the language to 'en-US' but it's already selected."},
        {"en-US", "Frontend requested to change the language to 'en-US' but it's already selected."},
        {"xx-YY", "Failed to set language by frontend: The language code 'xx-YY' is not known."},
        {"", "Failed to set language by frontend: The language code '' is not known."},
    };
    for (const Case& c : cases) {
        context->setLanguage(c.code);
        EXPECT_TRUE(events.empty()) << c.code.toStdString();
        EXPECT_EQ(context->language(), "en-US");
        EXPECT_TRUE(capture.contains(c.logLine)) << c.logLine;
    }
}

TEST_F(ApplicationContextTest, theDestructorWritesItsOwnLineBeforeTheBaseLine)
{
    window.reset();
    std::vector<std::string> lines;
    for (const std::string& text : capture.texts()) {
        if (text.find("Destroying") != std::string::npos) {
            lines.push_back(text.substr(text.find("]: ") + 3));
        }
    }
    EXPECT_EQ(
        lines, (std::vector<std::string>{"Destroying the application context.", "Destroying a front-end context."}));
}

} // namespace
} // namespace zel::launcher_frontend
