#include "zel/http/HttpMetaTypes.h"

#include "zel/http/internals/RequestContext.h"

#include <QtNetwork/QNetworkAccessManager>

namespace zel::http {

void registerHttpClientMetaTypes()
{
    // The first spelling of each type registers it; the further one becomes its alias.
    qRegisterMetaType<internals::RequestContext>("zel::http::internals::RequestContext");
    qRegisterMetaType<internals::RequestContext>("http::internals::RequestContext");
    qRegisterMetaType<fundamentals::SharedQtPtr<QNetworkAccessManager>>(
        "zel::fundamentals::SharedQtPtr<QNetworkAccessManager>");
    qRegisterMetaType<fundamentals::SharedQtPtr<QNetworkAccessManager>>(
        "fundamentals::SharedQtPtr<QNetworkAccessManager>");
}

} // namespace zel::http
