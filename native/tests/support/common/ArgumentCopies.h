#pragma once

#include <string>
#include <vector>

namespace zel::test_support {

// A command line as a program's main gets it, in copies that outlive the application object
// built over them.
class ArgumentCopies {
public:
    explicit ArgumentCopies(std::vector<std::string> arguments)
        : m_texts(std::move(arguments))
    {
        for (std::string& text : m_texts) {
            m_pointers.push_back(text.data());
        }
        m_pointers.push_back(nullptr);
        m_argc = static_cast<int>(m_texts.size());
    }

    int& argc() { return m_argc; }
    char** argv() { return m_pointers.data(); }

private:
    std::vector<std::string> m_texts;
    std::vector<char*> m_pointers;
    int m_argc = 0;
};

} // namespace zel::test_support
