#pragma once

#include <sstream>
#include <streambuf>
#include <string>

namespace zel::test_support {

// Collects what is written to std::cerr while the object lives.
class StandardErrorCapture {
public:
    StandardErrorCapture();
    ~StandardErrorCapture();
    StandardErrorCapture(const StandardErrorCapture&) = delete;
    StandardErrorCapture& operator=(const StandardErrorCapture&) = delete;

    [[nodiscard]] std::string text() const { return m_stream.str(); }

private:
    std::ostringstream m_stream;
    std::streambuf* m_previous;
};

} // namespace zel::test_support
