#include "tests/support/common/StandardErrorCapture.h"

#include <iostream>

namespace zel::test_support {

StandardErrorCapture::StandardErrorCapture()
    : m_previous(std::cerr.rdbuf(m_stream.rdbuf()))
{
}

StandardErrorCapture::~StandardErrorCapture()
{
    std::cerr.rdbuf(m_previous);
}

} // namespace zel::test_support
