#pragma once

#include "zel/browser/ContentPolicy.h"

#include <QtWebEngineCore/QWebEngineUrlRequestInterceptor>

namespace zel::browser {

// The request hook of the web profile: it blocks every request that the content policy does not
// allow, so that the page (and anything it embeds) reaches neither other local files nor other
// hosts. Runs on the main thread.
class RequestInterceptor : public QWebEngineUrlRequestInterceptor {
    Q_OBJECT

public:
    explicit RequestInterceptor(ContentPolicy policy, QObject* parent = nullptr);

    [[nodiscard]] const ContentPolicy& policy() const noexcept { return m_policy; }

    void interceptRequest(QWebEngineUrlRequestInfo& info) override;

private:
    ContentPolicy m_policy;
};

} // namespace zel::browser
