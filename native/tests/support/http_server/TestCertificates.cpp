/*
 * Composes the paths of the test certificates under the directory set at build time; a file that
 * is absent shows only when something opens it.
 */
#include "tests/support/http_server/TestCertificates.h"

namespace zel::test_support {

namespace {

std::string certificateFile(const char* name)
{
    return std::string(ZEL_TEST_CERTIFICATE_DIR) + "/" + name;
}

} // namespace

std::string testAuthorityPath()
{
    return certificateFile("test-ca.pem");
}

std::string foreignAuthorityPath()
{
    return certificateFile("foreign-ca.pem");
}

std::string serverCertificatePath()
{
    return certificateFile("server.pem");
}

std::string serverKeyPath()
{
    return certificateFile("server.key");
}

} // namespace zel::test_support
