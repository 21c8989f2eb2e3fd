#include "zel/threads/QtThreadFailures.h"

#include <QtCore/QString>
#include <QtCore/QtGlobal>

#include <atomic>
#include <mutex>

namespace zel::threads {
namespace {

// Qt's own words (qErrnoWarning appends the reason in parentheses).
const QString failureWarning = QStringLiteral("QThread::start: Thread creation error");

std::atomic<QtMessageHandler> handlerBelow{nullptr};
std::atomic<std::uint64_t> failures{0};
std::mutex reasonMutex; // guards lastReason
std::string lastReason;

void countThreadFailures(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    // Qt writes it as a critical message, which the text alone tells.
    if (message.startsWith(failureWarning)) {
        const int open = message.lastIndexOf(QLatin1Char('('));
        const QString reason
            = open < 0 ? QString() : message.mid(open + 1).chopped(message.endsWith(QLatin1Char(')')) ? 1 : 0);
        {
            const std::lock_guard lock(reasonMutex);
            lastReason = reason.isEmpty() ? std::string("no reason given") : reason.toStdString();
        }
        ++failures;
    }
    if (const QtMessageHandler below = handlerBelow.load()) {
        below(type, context, message);
    }
}

} // namespace

void watchQtThreadFailures()
{
    // Once: a handler installed later on top that passes messages on keeps this one working, and
    // installing this one again on top of it would pass messages round in a circle.
    static std::once_flag installed;
    std::call_once(installed, [] { handlerBelow.store(qInstallMessageHandler(countThreadFailures)); });
}

std::uint64_t qtThreadFailureCount() noexcept
{
    return failures.load();
}

std::string lastQtThreadFailure()
{
    const std::lock_guard lock(reasonMutex);
    return lastReason;
}

std::string networkThreadFailure()
{
    return "A thread of the network could not be started. " + lastQtThreadFailure();
}

QtThreadFailureWatch::QtThreadFailureWatch()
{
    watchQtThreadFailures();
    m_failuresAtStart = qtThreadFailureCount();
}

void QtThreadFailureWatch::restart() noexcept
{
    m_failuresAtStart = qtThreadFailureCount();
}

bool QtThreadFailureWatch::hasFailed() const noexcept
{
    return qtThreadFailureCount() != m_failuresAtStart;
}

QtThreadFailureWatch& thisThreadsWatch()
{
    thread_local QtThreadFailureWatch watch;
    return watch;
}

} // namespace zel::threads
