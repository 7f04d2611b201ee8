// Collects what std::cout receives while the object lives (std::cout only, not
// printf or the raw descriptor), then restores the stream.
#pragma once

#include <iostream>
#include <sstream>
#include <string>

namespace qx::test {

class CoutCapture {
  public:
    CoutCapture() : m_previous(std::cout.rdbuf(m_buffer.rdbuf())) {}
    ~CoutCapture() { std::cout.rdbuf(m_previous); }
    CoutCapture(const CoutCapture&) = delete;
    CoutCapture& operator=(const CoutCapture&) = delete;

    std::string text() const { return m_buffer.str(); }

  private:
    std::ostringstream m_buffer;
    std::streambuf* m_previous;
};

}  // namespace qx::test
