#pragma once

#include "zel/fundamentals/MetaTypes.h"
#include "zel/fundamentals/clocks/SimpleClock.h"
#include "zel/fundamentals/optional/Optional.h"
#include "zel/problem_reports/ProblemReport.h"
#include "zel/problem_reports/ReportId.h"

#include <Poco/JSON/Object.h>

#include <QtCore/QObject>
#include <QtCore/QString>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

class QNetworkReply;
class QNetworkRequest;

namespace zel::problem_reports {

class NetworkAccessManager;

// The one process-wide channel to the telemetry service. Any thread may schedule a report; the
// sender drops it when sending is off or a report of the same type and subtype went out less than
// 600 s ago, posts it from the thread that installed it, and logs each reply's outcome from a
// processing thread. Only HTTP 204 counts as sent; nothing is retried or stored.
class ProblemReportSender : public QObject {
    Q_OBJECT

public:
    using ValueProvider = std::function<fundamentals::Optional<std::string>()>;
    using BaseUrlProvider = std::function<QString()>;

    // Makes a new sender on the calling thread, which must run an event loop for reports to go
    // out, and sets the report context. A previous sender is destroyed after the lock is released.
    static void install(
        bool reportsEnabled, BaseUrlProvider baseUrlProvider, std::string updateChannel, std::string applicationType);
    // The same with the network access manager and the clock of the resend window given; the clock
    // must outlive the sender.
    static void install(bool reportsEnabled, BaseUrlProvider baseUrlProvider, std::string updateChannel,
        std::string applicationType, std::unique_ptr<NetworkAccessManager> manager,
        const fundamentals::SteadyClock& clock);
    // Destroys the instance now, for a program that ends before its static objects go.
    static void uninstall();

    // Null before the install.
    [[nodiscard]] static ProblemReportSender* instance();

    // Throws TracedError for a name that already has a provider. A provider runs under the
    // sender's lock, must not call into the sender, and must stay callable until unregistered.
    void registerValueProvider(const std::string& name, ValueProvider provider);
    // Throws TracedError for a name without a provider.
    void unregisterValueProvider(const std::string& name);

    // Whether the report was handed on for posting. Any thread; never throws.
    bool scheduleReport(const ProblemReport& report) noexcept;

    [[nodiscard]] bool hasPendingReports() const;
    // Also counts reports handed on whose post has not run on the sender's thread yet: what a
    // crash on another thread must wait for.
    [[nodiscard]] bool hasReportsInFlight() const;

    // For a crash path that must not hang on the sender's lock: whether it could be taken within
    // the bound. False at once when the calling thread holds it.
    [[nodiscard]] static bool isLockFreeWithin(std::chrono::milliseconds bound);

    ~ProblemReportSender() override;

signals:
    void sendRequest(const zel::problem_reports::ReportId& id, const Poco::JSON::Object& data,
        const zel::fundamentals::StringMap& headers);

private slots:
    void notifyProcessor();
    void onSendRequest(const zel::problem_reports::ReportId& id, const Poco::JSON::Object& data,
        const zel::fundamentals::StringMap& headers);

private:
    struct State;

    ProblemReportSender(bool reportsEnabled, BaseUrlProvider baseUrlProvider,
        std::unique_ptr<NetworkAccessManager> manager, const fundamentals::SteadyClock& clock);

    // The report's reply, or none when Qt's network has no thread to send it (logged).
    std::shared_ptr<QNetworkReply> post(const ReportId& id, const QNetworkRequest& request, const QByteArray& body);
    void connectReply(QNetworkReply& reply);
    // Starts the thread that examines the pending replies, unless it runs.
    void startProcessing(const ReportId& id);
    // Aborts the pending replies when Qt could not start a thread since the last post.
    void endRepliesWithoutThreads();
    void processReports();
    void examinePendingReplies();

    std::unique_ptr<State> m_state;
};

} // namespace zel::problem_reports
