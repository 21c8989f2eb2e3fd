/*
 * Checks that registerMetaTypes makes the project's types known to Qt under each spelling that
 * signal and slot signatures use. Qt finds the parameter types of a queued call by name, so a
 * missing spelling breaks the connection even if the type itself is registered. The first tests
 * look the names up directly. The later ones send real values from the test's thread to a receiver
 * on another, connecting by signature text.
 */
#include "zel/fundamentals/MetaTypes.h"

#include "tests/fundamentals/SignalCarrier.h"

#include <QtCore/QMap>
#include <QtCore/QMetaMethod>
#include <QtCore/QMetaType>
#include <QtCore/QThread>
#include <QtCore/QVariant>

#include <gtest/gtest.h>

#include <future>

namespace zel::fundamentals {
namespace {

using namespace std::chrono_literals;
using test_support::SignalCarrier;
using test_support::SlotCarrier;

class MetaTypesTest : public ::testing::Test {
protected:
    // Runs once before the suite's first test. QueuedReception does the same for itself, so either
    // suite can run alone.
    static void SetUpTestSuite() { registerMetaTypes(); }
};

TEST_F(MetaTypesTest, everySpellingNamesTheSameType)
{
    // Spellings that must all lead to one type id.
    struct Case {
        std::vector<const char*> spellings;
        int typeId;
    };
    const std::vector<Case> cases{
        {{"Poco::JSON::Object"}, qMetaTypeId<Poco::JSON::Object>()},
        {{"std::string"}, qMetaTypeId<std::string>()},
        {{"StringMap", "std::map<std::string,std::string>"}, qMetaTypeId<StringMap>()},
        {{"zel::fundamentals::Optional< ::QString>", "fundamentals::Optional< ::QString>"},
            qMetaTypeId<Optional<QString>>()},
        {{"QMap<QString,QString>"}, qMetaTypeId<QMap<QString, QString>>()},
        {{"zel::fundamentals::ReturnCode", "fundamentals::ReturnCode"}, qMetaTypeId<ReturnCode>()},
        {{"zel::fundamentals::chrono_algorithms::EpochTimePoint", "fundamentals::chrono_algorithms::EpochTimePoint",
             "chrono_algorithms::EpochTimePoint"},
            qMetaTypeId<chrono_algorithms::EpochTimePoint>()},
        {{"std::uint32_t", "uint"}, QMetaType::UInt},
        {{"zel::fundamentals::SupportedPlatform", "fundamentals::SupportedPlatform"}, qMetaTypeId<SupportedPlatform>()},
        {{"zel::fundamentals::Optional<std::string>", "fundamentals::Optional<std::string>"},
            qMetaTypeId<Optional<std::string>>()},
        {{"zel::fundamentals::language::NivLanguage", "fundamentals::language::NivLanguage", "language::NivLanguage"},
            qMetaTypeId<language::NivLanguage>()},
    };
    for (const Case& c : cases) {
        for (const char* spelling : c.spellings) {
            // Registered names are kept in Qt's normalized form, so the spelling is normalized
            // before the lookup. An unregistered name gives QMetaType::UnknownType, which matches
            // none of the expected ids.
            EXPECT_EQ(QMetaType::type(QMetaObject::normalizedType(spelling)), c.typeId) << spelling;
        }
    }
    // Two spellings share this id, and the short one is the name Qt reports for it.
    EXPECT_STREQ(QMetaType::typeName(qMetaTypeId<StringMap>()), "StringMap");
}

TEST_F(MetaTypesTest, aDefaultPlatformMadeByQtIsTheUnknownOne)
{
    // With a null source pointer QVariant default-constructs the value, as Qt does when it needs
    // an object of the type.
    const QVariant empty(qMetaTypeId<SupportedPlatform>(), nullptr);
    EXPECT_EQ(empty.value<SupportedPlatform>().value(), "unknown");
}

// Connects by the signatures' own texts, as Qt's meta-object system does for queued calls, so
// that the parameter types are found by name only; the receiver lives on its own thread.
class QueuedReception : public ::testing::Test {
protected:
    static void SetUpTestSuite() { registerMetaTypes(); }

    QueuedReception()
    {
        // An object can be moved away only from the thread it lives in, so this happens here on
        // the test's thread. From then on queued slots run in the event loop of m_thread.
        m_receiver.moveToThread(&m_thread);
        m_thread.start();
    }
    ~QueuedReception() override
    {
        // quit ends the event loop and wait blocks until the thread has finished. Destroying a
        // QThread that still runs aborts the program, and the receiver must not be destroyed while
        // its slots can run.
        m_thread.quit();
        m_thread.wait();
    }

    // Emits through `emitSignal` and waits until the slot has run on the receiving thread.
    void deliver(const char* signal, const char* slot, const std::function<void()>& emitSignal)
    {
        SCOPED_TRACE(signal);
        const QMetaObject& senderType = *m_sender.metaObject();
        const QMetaObject& receiverType = *m_receiver.metaObject();
        // An unknown signature gives index -1 and thus an invalid method, which the assertion
        // below reports.
        const QMetaMethod signalMethod = senderType.method(senderType.indexOfSignal(signal));
        const QMetaMethod slotMethod = receiverType.method(receiverType.indexOfSlot(slot));
        // A failed ASSERT leaves only deliver, not the calling test, which goes on to compare the
        // received value.
        ASSERT_TRUE(signalMethod.isValid());
        ASSERT_TRUE(slotMethod.isValid());
        // For a queued connection Qt resolves the parameter types by name already at connect time,
        // and the connection is invalid if one is not registered.
        const QMetaObject::Connection connection
            = QObject::connect(&m_sender, signalMethod, &m_receiver, slotMethod, Qt::QueuedConnection);
        ASSERT_TRUE(connection) << "the parameter type is not known by this spelling";

        std::promise<void> arrival;
        // Set before the signal is emitted, since the slot may run on the other thread at once.
        m_receiver.arrived = [&arrival] { arrival.set_value(); };
        emitSignal();
        EXPECT_EQ(arrival.get_future().wait_for(10s), std::future_status::ready) << "the queued call did not arrive";
        // A connection left in place would run the slot twice if the same signal were delivered
        // again, and a second set_value on a promise throws.
        QObject::disconnect(connection);
    }

    SignalCarrier m_sender;
    SlotCarrier m_receiver;
    QThread m_thread;
};

TEST_F(QueuedReception, valuesCrossThreadsUnderTheirAliasSpellings)
{
    deliver("returnCode(fundamentals::ReturnCode)", "onReturnCode(fundamentals::ReturnCode)",
        [&] { emit m_sender.returnCode(ReturnCode::FailedMovingFiles); });
    EXPECT_EQ(m_receiver.receivedCode, ReturnCode::FailedMovingFiles);

    deliver("platform(fundamentals::SupportedPlatform)", "onPlatform(fundamentals::SupportedPlatform)",
        [&] { emit m_sender.platform(SupportedPlatform{std::string{"steam"}}); });
    EXPECT_EQ(m_receiver.receivedPlatform.value(), "steam");

    const chrono_algorithms::EpochTimePoint expiry{std::chrono::seconds{1'700'000'000}};
    deliver("expiry(chrono_algorithms::EpochTimePoint)", "onExpiry(chrono_algorithms::EpochTimePoint)",
        [&] { emit m_sender.expiry(expiry); });
    EXPECT_EQ(m_receiver.receivedExpiry, expiry);

    // indexOfSignal compares with normalized signatures, so a template type is normalized first.
    // The byte arrays are named variables because deliver receives pointers into them.
    const QByteArray optionalSignal
        = QMetaObject::normalizedSignature("optionalText(fundamentals::Optional< ::QString>)");
    const QByteArray optionalSlot
        = QMetaObject::normalizedSignature("onOptionalText(fundamentals::Optional< ::QString>)");
    deliver(optionalSignal.constData(), optionalSlot.constData(),
        [&] { emit m_sender.optionalText(Optional<QString>{QStringLiteral("code")}); });
    EXPECT_EQ(m_receiver.receivedText.value(), QStringLiteral("code"));

    // Above 2147483647, the largest signed 32-bit value, so a detour through a signed int would be
    // seen.
    deliver("count(std::uint32_t)", "onCount(std::uint32_t)", [&] { emit m_sender.count(4'000'000'000U); });
    EXPECT_EQ(m_receiver.receivedCount, 4'000'000'000U);

    const StringMap texts{{"a", "b"}};
    const QByteArray mapSignal = QMetaObject::normalizedSignature("texts(std::map<std::string,std::string>)");
    const QByteArray mapSlot = QMetaObject::normalizedSignature("onTexts(std::map<std::string,std::string>)");
    deliver(mapSignal.constData(), mapSlot.constData(), [&] { emit m_sender.texts(texts); });
    EXPECT_EQ(m_receiver.receivedTexts, texts);
}

} // namespace
} // namespace zel::fundamentals
