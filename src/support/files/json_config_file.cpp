/*
 * Walks JSON documents by dotted paths and keeps one configuration document in memory, loaded from
 * and saved to a file reached through m_file. Loading runs read then parse, and each step first
 * clears the load failure so loadFailure() describes only the latest attempt. Getters resolve the
 * path with findByPath and never add members, while setters and erase go through
 * getOrCreateByPath, which builds missing objects. Saving serialises within kJsonConfigMaxBytes
 * before anything is written, so a document that cannot be saved leaves the file untouched.
 */
#include "support/files/json_config_file.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <type_traits>

#include "support/json/json_bounded_dump.h"
#include "support/json/json_numbers.h"
#include "support/json/json_parse.h"
#include "support/json/json_release.h"

namespace qx {

namespace {

constexpr int kSaveIndent = 4;

// An array index as strtol reads it (leading blanks, sign, digits; none gives 0), as an int.
int pieceIndex(const std::string& piece) {
    return static_cast<int>(std::strtol(piece.c_str(), nullptr, 10));
}

// Guards both ends: a negative index from strtol (such as "-1") and one at or past size() both
// fail.
bool isValidIndex(const nlohmann::json& array, int index) {
    return index >= 0 && static_cast<size_t>(index) < array.size();
}

}  // namespace

// Cuts at every dot and keeps empty pieces: "a.b" gives {"a","b"}, "a..b" gives {"a","","b"}, and
// "" or "a." yield an empty piece, so the result is never an empty vector.
std::vector<std::string> splitPath(std::string text) {
    std::vector<std::string> pieces;
    size_t start = 0;
    for (size_t dot = text.find('.'); dot != std::string::npos; dot = text.find('.', start)) {
        pieces.push_back(text.substr(start, dot - start));
        start = dot + 1;
    }
    pieces.push_back(text.substr(start));
    return pieces;
}

// An empty path names the document itself. A single piece is looked up only as an object member,
// so "0" on an array finds nothing; longer paths index arrays too, so "Services.1.Path" takes the
// second service's Path member. A missing member, bad index or scalar on the way gives null.
const nlohmann::json* findByPath(const nlohmann::json& document, const std::string& path) {
    if (path.empty()) {
        return &document;
    }
    const std::vector<std::string> pieces = splitPath(path);
    if (pieces.size() == 1) {
        if (!document.is_object()) {
            return nullptr;
        }
        const auto member = document.find(pieces.front());
        return member == document.end() ? nullptr : &*member;
    }
    const nlohmann::json* node = &document;
    for (const std::string& piece : pieces) {
        if (node->is_object()) {
            const auto member = node->find(piece);
            if (member == node->end()) {
                return nullptr;
            }
            node = &*member;
        } else if (node->is_array()) {
            const int index = pieceIndex(piece);
            if (!isValidIndex(*node, index)) {
                return nullptr;
            }
            node = &(*node)[static_cast<size_t>(index)];
        } else {
            return nullptr;
        }
    }
    return node;
}

// Shares the const walk; casting the result back is valid because it points into document, which
// is not const here.
nlohmann::json* findByPath(nlohmann::json& document, const std::string& path) {
    return const_cast<nlohmann::json*>(
        findByPath(static_cast<const nlohmann::json&>(document), path));
}

bool hasPath(const nlohmann::json& document, const std::string& path) {
    return findByPath(document, path) != nullptr;
}

// Missing members along the path are created as empty objects, so on {} the path "A.B" yields
// {"A":{"B":{}}} and returns B. A single piece goes straight to operator[], which turns a null
// document into an object.
nlohmann::json* getOrCreateByPath(nlohmann::json& document, const std::string& path) {
    const std::vector<std::string> pieces = splitPath(path);
    if (pieces.size() == 1) {
        return &document[pieces.front()];
    }
    nlohmann::json* node = &document;
    for (size_t i = 0; i < pieces.size(); ++i) {
        const std::string& piece = pieces[i];
        if (node->is_object()) {
            auto member = node->find(piece);
            if (member == node->end()) {
                member = node->emplace(piece, nlohmann::json::object()).first;
            }
            node = &*member;
        } else if (node->is_array() && isValidIndex(*node, pieceIndex(piece))) {
            node = &(*node)[static_cast<size_t>(pieceIndex(piece))];
        } else {
            // From here on every piece goes through member access: a null turns into an
            // object, anything else raises type error 305.
            for (size_t rest = i; rest < pieces.size(); ++rest) {
                node = &(*node)[pieces[rest]];
            }
            break;
        }
    }
    return node;
}

CJsonConfigFile::~CJsonConfigFile() { releaseJson(m_document); }

// parse runs only when read succeeded, so loadFailure() reports whichever step stopped the load.
bool CJsonConfigFile::load(const char* path) {
    std::string text;
    return read(path, text) && parse(text);
}

bool CJsonConfigFile::read(const char* path, std::string& text) {
    // Reset first so a failure from an earlier load is never reported for this one.
    m_loadFailure.clear();
    m_loadShortOfMemory = false;
    if (path == nullptr) {
        return false;
    }
    try {
        const FileReadResult read = m_file.read(path, kJsonConfigMaxBytes, text);
        if (read.status == FileReadStatus::kMissing) {
            // Said as a file that cannot be read: every command that needs it fails.
            m_loadFailure = std::string(path) + " cannot be read: " +
                            std::strerror(read.errorNumber != 0 ? read.errorNumber : ENOENT);
            return false;
        }
        if (!read.ok()) {
            // Memory short for the read is said as it is everywhere else.
            m_loadShortOfMemory =
                read.status == FileReadStatus::kReadFailed && read.errorNumber == ENOMEM;
            m_loadFailure = m_file.refusal();
            return false;
        }
        return true;
    } catch (const std::bad_alloc&) {
        m_loadShortOfMemory = true;
    } catch (...) {
    }
    // An exception other than bad_alloc leaves no message, so loadFailure() answers "cannot be
    // read".
    return false;
}

bool CJsonConfigFile::parse(const std::string& text) {
    m_loadFailure.clear();
    m_loadShortOfMemory = false;
    try {
        // Reads one value; whatever follows it is not examined.
        m_document = parseJsonLimited(text, JsonTail::kIgnored);
        return true;
    } catch (const nlohmann::json::parse_error& error) {
        // The position only: the library's text quotes the file's bytes, and the file holds the
        // services' environments.
        try {
            m_loadFailure =
                m_file.path() + " is not valid JSON (byte " + std::to_string(error.byte) + ")";
        } catch (...) {
            m_loadShortOfMemory = true;
        }
    } catch (const std::bad_alloc&) {
        m_loadShortOfMemory = true;
    } catch (...) {
    }
    return false;
}

// Memory shortage wins over any stored text; the returned pointer stays valid until the next read
// or parse changes m_loadFailure.
const char* CJsonConfigFile::loadFailure() const noexcept {
    if (m_loadShortOfMemory) {
        return kJsonConfigMemoryShort;
    }
    return m_loadFailure.empty() ? "cannot be read" : m_loadFailure.c_str();
}

const char* CJsonConfigFile::saveFailure() const noexcept {
    if (m_saveShortOfMemory) {
        return kJsonConfigMemoryShort;
    }
    return m_saveRefusal.empty() ? "cannot be written" : m_saveRefusal.c_str();
}

// With the strict handler an invalid UTF-8 string raises a type error instead of being replaced,
// and save() catches it.
bool CJsonConfigFile::saveText(std::string& text) {
    m_saveRefusal.clear();
    // Indented, a compact file grows several times over; one load would refuse is never
    // written (every later command would fail), nor built whole in memory.
    if (!dumpJsonWithin(m_document, kSaveIndent, nlohmann::json::error_handler_t::strict,
                        kJsonConfigMaxBytes, text, "\n")) {
        m_saveRefusal = m_file.tooLargeRefusal();
        return false;
    }
    return true;
}

bool CJsonConfigFile::save() {
    // save, saveText and write each reset the memory flag or refusal they own, so saveFailure()
    // reflects this call only.
    m_saveShortOfMemory = false;
    try {
        // Serialised before the file is touched: a document that cannot be written (invalid
        // UTF-8) leaves the file as it was.
        std::string text;
        try {
            if (!saveText(text)) {
                return false;
            }
        } catch (const nlohmann::json::type_error&) {
            m_saveRefusal = m_file.path() + " cannot be written: invalid UTF-8";
            return false;
        }
        return write(text);
    } catch (const std::bad_alloc&) {
        m_saveShortOfMemory = true;
    } catch (...) {
    }
    return false;
}

// Hands text to m_file.replace unchanged; on refusal the reason m_file gives becomes
// saveFailure()'s text.
bool CJsonConfigFile::write(const std::string& text) {
    m_saveShortOfMemory = false;
    m_saveRefusal.clear();
    try {
        if (!m_file.replace(text)) {
            m_saveRefusal = m_file.writeRefusal();
            return false;
        }
        return true;
    } catch (const std::bad_alloc&) {
        m_saveShortOfMemory = true;
    } catch (...) {
    }
    return false;
}

// getInt("A.B", "k", 5) returns 5 when A or B is missing, but raises 306 when A.B is a string,
// since the node exists and is not an object.
template <typename T>
T CJsonConfigFile::getValue(const std::string& path, const std::string& key, T defaultValue) const {
    const nlohmann::json* node = findByPath(m_document, path);
    if (node == nullptr) {
        return defaultValue;
    }
    // bool is integral and is kept out of this branch, so a numeric member asked for as bool still
    // reaches value() and raises 302.
    if constexpr (std::is_integral_v<T> && !std::is_same_v<T, bool>) {
        if (node->is_object()) {
            const auto member = node->find(key);
            // A missing or non-numeric member falls through to value(): missing gives the default,
            // a string raises 302.
            if (member != node->end() && member->is_number()) {
                // A plain numeric conversion, made defined for floating values beyond T.
                return *jsonNumberAs<T>(*member, JsonNumberFit::kCastSaturating);
            }
        }
    }
    // value() raises type error 306 for a non-object node and 302 for a wrong member type.
    return node->value(key, defaultValue);
}

// setInt("A.B", "k", 1) on {} gives {"A":{"B":{"k":1}}}; a node that is neither object nor null
// makes operator[] raise 305.
template <typename T>
bool CJsonConfigFile::setValue(const std::string& path, const std::string& key, T value) {
    nlohmann::json* node = getOrCreateByPath(m_document, path);
    if (node == nullptr) {
        return false;
    }
    (*node)[key] = value;
    return true;
}

bool CJsonConfigFile::getBool(const std::string& path, const std::string& key,
                              bool defaultValue) const {
    return getValue(path, key, defaultValue);
}

int CJsonConfigFile::getInt(const std::string& path, const std::string& key,
                            int defaultValue) const {
    return getValue(path, key, defaultValue);
}

int64_t CJsonConfigFile::getInt64(const std::string& path, const std::string& key,
                                  int64_t defaultValue) const {
    return getValue(path, key, defaultValue);
}

uint64_t CJsonConfigFile::getUInt64(const std::string& path, const std::string& key,
                                    uint64_t defaultValue) const {
    return getValue(path, key, defaultValue);
}

// Integer members also convert to double through value(), since double skips the integral branch.
double CJsonConfigFile::getDouble(const std::string& path, const std::string& key,
                                  double defaultValue) const {
    return getValue(path, key, defaultValue);
}

bool CJsonConfigFile::setBool(const std::string& path, const std::string& key, bool value) {
    return setValue(path, key, value);
}

bool CJsonConfigFile::setInt(const std::string& path, const std::string& key, int value) {
    return setValue(path, key, value);
}

bool CJsonConfigFile::setInt64(const std::string& path, const std::string& key, int64_t value) {
    return setValue(path, key, value);
}

bool CJsonConfigFile::setUInt64(const std::string& path, const std::string& key, uint64_t value) {
    return setValue(path, key, value);
}

bool CJsonConfigFile::setDouble(const std::string& path, const std::string& key, double value) {
    return setValue(path, key, value);
}

bool CJsonConfigFile::setString(const std::string& path, const std::string& key,
                                const std::string& value) {
    return setValue(path, key, value);
}

// Goes through getOrCreateByPath, so erasing under a missing path first adds it: erase("A.B", "k")
// on {} leaves {"A":{"B":{}}} and returns true. A missing key changes nothing.
bool CJsonConfigFile::erase(const std::string& path, const std::string& key) {
    nlohmann::json* node = getOrCreateByPath(m_document, path);
    if (node == nullptr || !node->is_object()) {
        return false;
    }
    node->erase(key);
    return true;
}

}  // namespace qx
