// Key material in memory: one owner that wipes the bytes whenever it lets them go
// (destruction, move, clear), so no key outlives its use in freed memory.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace qx {

// Overwrites size bytes with zeros in a way the compiler may not drop as a dead store.
void wipeMemory(void* data, std::size_t size) noexcept;
// Wipes the text's bytes, then empties it.
void wipeString(std::string& text) noexcept;

// Secret bytes (a key, a token, a text holding one). Move-only; the storage is sized once
// and never grows, so no copy is left behind by a reallocation.
class SecretBytes {
  public:
    SecretBytes() = default;
    SecretBytes(const void* data, std::size_t size);
    // size zero bytes, to be filled in place through data().
    explicit SecretBytes(std::size_t size);
    ~SecretBytes() { clear(); }
    SecretBytes(SecretBytes&& other) noexcept;
    SecretBytes& operator=(SecretBytes&& other) noexcept;
    SecretBytes(const SecretBytes&) = delete;
    SecretBytes& operator=(const SecretBytes&) = delete;

    // Read-only views; a copy taken from them is the caller's to wipe.
    const std::vector<unsigned char>& bytes() const { return m_bytes; }
    const unsigned char* data() const { return m_bytes.data(); }
    unsigned char* data() { return m_bytes.data(); }
    const char* chars() const { return reinterpret_cast<const char*>(m_bytes.data()); }
    std::size_t size() const { return m_bytes.size(); }
    bool empty() const { return m_bytes.empty(); }

    // Wipes the bytes and releases them.
    void clear() noexcept;

  private:
    std::vector<unsigned char> m_bytes;
};

}  // namespace qx
