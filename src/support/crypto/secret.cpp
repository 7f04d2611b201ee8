/*
 * Wipes and releases secret byte storage. wipeMemory zeroes through explicit_bzero, and
 * SecretBytes gives up its bytes only through clear or a move that empties the source.
 */
#include "support/crypto/secret.h"

#include <string.h>

#include <utility>

namespace qx {

void wipeMemory(void* data, std::size_t size) noexcept {
    if (data != nullptr && size > 0) {
        explicit_bzero(data, size);
    }
}

void wipeString(std::string& text) noexcept {
    wipeMemory(text.data(), text.size());
    text.clear();
}

SecretBytes::SecretBytes(const void* data, std::size_t size) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    m_bytes.assign(bytes, bytes + size);
}

SecretBytes::SecretBytes(std::size_t size) : m_bytes(size, 0) {}

SecretBytes::SecretBytes(SecretBytes&& other) noexcept : m_bytes(std::move(other.m_bytes)) {
    // The moved-from vector is emptied so its own later clear has nothing left to wipe.
    other.m_bytes.clear();
}

SecretBytes& SecretBytes::operator=(SecretBytes&& other) noexcept {
    if (this != &other) {
        // This object's bytes are wiped before the other's replace them.
        clear();
        m_bytes = std::move(other.m_bytes);
        other.m_bytes.clear();
    }
    return *this;
}

void SecretBytes::clear() noexcept {
    wipeMemory(m_bytes.data(), m_bytes.size());
    // Swapping with an empty vector releases the capacity, which the vector's own clear would
    // keep.
    std::vector<unsigned char>().swap(m_bytes);
}

}  // namespace qx
