// A JSON configuration file (the watchdog's cfgFile.cfg) loaded whole, changed in memory and
// saved whole, with values addressed by a dotted path to an object plus a member key. JSON
// type errors of the getters and of the creating walk reach the caller, as documented below.
#pragma once

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "support/files/rewritten_file.h"

namespace qx {

// The pieces of a dotted path, split at every "."; "" gives one empty piece.
std::vector<std::string> splitPath(std::string text);

// The value at path, or null. A piece selects an object member by name or an array element
// by decimal index; a one-piece path only selects object members; "" gives the document.
// Never throws, never changes the document.
const nlohmann::json* findByPath(const nlohmann::json& document, const std::string& path);
nlohmann::json* findByPath(nlohmann::json& document, const std::string& path);
bool hasPath(const nlohmann::json& document, const std::string& path);

// The value at path, creating missing object members on the way (existing values are never
// replaced). Raises the JSON library's type error 305 when the walk must pass through a
// string, number, boolean or an array index out of range.
nlohmann::json* getOrCreateByPath(nlohmann::json& document, const std::string& path);

// Largest configuration file load accepts; the watchdog's is a few kilobytes.
inline constexpr std::size_t kJsonConfigMaxBytes = 8 * 1024 * 1024;

// What loadFailure() and saveFailure() say where memory ran short: nothing longer is built then.
inline constexpr char kJsonConfigMemoryShort[] = "not enough memory";

class CJsonConfigFile {
  public:
    CJsonConfigFile() = default;
    // Releases the document without allocating (json_release.h): destroying a large one must not
    // end the process once memory has run short.
    ~CJsonConfigFile();
    CJsonConfigFile(const CJsonConfigFile&) = delete;
    CJsonConfigFile& operator=(const CJsonConfigFile&) = delete;

    // Remembers path (also on failure: save makes a missing file) and parses the first JSON value
    // of the file, read as a file root writes back (rewritten_file.h); false on a null path, a
    // file that is missing, unreadable, refused, not regular or beyond kJsonConfigMaxBytes, and
    // on invalid or too deeply nested JSON; loadFailure() says why. The document is left
    // unchanged on failure. Never throws.
    bool load(const char* path);
    // load() in two steps, so that the caller may keep the bytes read: read() remembers path and
    // reads the file into `text` as load() does, without parsing it; parse() makes the document
    // from `text`, naming the path read in its failure. Each fails as load() does, loadFailure()
    // saying why. Never throw.
    bool read(const char* path, std::string& text);
    bool parse(const std::string& text);
    // Replaces the remembered file atomically with the document (indent 4, members sorted,
    // non-ASCII as is, final line feed), in the folder load walked to, in place of what load
    // found there only (rewritten_file.h); false on any failure, the old file then intact, and
    // saveFailure() says why. A text beyond kJsonConfigMaxBytes, which load would refuse, is not
    // written.
    bool save();
    // Replaces the file last read with `text` (what saveText made of a document) as save() does,
    // failing alike. Never throws.
    bool write(const std::string& text);
    // The text save would write, into `text`: false, with saveRefusal() saying so, where save
    // would refuse the document for its size. Throws what serialising throws (std::bad_alloc).
    bool saveText(std::string& text);
    // "<path> <reason>" when the last load refused the file (one beyond kJsonConfigMaxBytes
    // included: "is too large"); empty otherwise.
    const std::string& refusal() const { return m_file.refusal(); }
    // Why the last load failed, whatever the cause: kJsonConfigMemoryShort where memory ran short
    // (the read's ENOMEM included), else refusal(), "<path> cannot be read: No such file or
    // directory" (or the walk's reason) for a missing file, or "<path> is not valid JSON (byte
    // <n>)"; "cannot be read" for a null path. Meant after a failed load. Never throws.
    const char* loadFailure() const noexcept;
    // Whether it failed for want of memory.
    bool loadShortOfMemory() const noexcept { return m_loadShortOfMemory; }
    // "<path> would be too large to read back (more than <n> bytes)" when the last save refused
    // the document for its size, "<path> was replaced while it was written" when it left alone
    // what had come to stand at the name since the load, "<path> cannot be written: <reason>"
    // when the system refused the write (RewrittenFile::writeRefusal); empty otherwise.
    const std::string& saveRefusal() const { return m_saveRefusal; }
    // Why the last save failed: kJsonConfigMemoryShort where memory ran short, else saveRefusal()
    // ("<path> cannot be written: invalid UTF-8" for a document the serialiser refused too), or
    // "cannot be written" where nothing more is known. Meant after a failed save. Never throws.
    const char* saveFailure() const noexcept;

    // The member key of the object at path converted to the result type, or the default when
    // the path or the key is missing. Type error 306 when the path leads to a non-object,
    // 302 when the member has the wrong type (getInt also takes a boolean). Floating-point
    // values are truncated; beyond the result's range they saturate.
    bool getBool(const std::string& path, const std::string& key, bool defaultValue) const;
    int getInt(const std::string& path, const std::string& key, int defaultValue) const;
    int64_t getInt64(const std::string& path, const std::string& key, int64_t defaultValue) const;
    uint64_t getUInt64(const std::string& path, const std::string& key,
                       uint64_t defaultValue) const;
    double getDouble(const std::string& path, const std::string& key, double defaultValue) const;

    // Store value under key in the object at path (created as by getOrCreateByPath, so type
    // error 305 may reach the caller), replacing any old value; true.
    bool setBool(const std::string& path, const std::string& key, bool value);
    bool setInt(const std::string& path, const std::string& key, int value);
    bool setInt64(const std::string& path, const std::string& key, int64_t value);
    bool setUInt64(const std::string& path, const std::string& key, uint64_t value);
    bool setDouble(const std::string& path, const std::string& key, double value);
    bool setString(const std::string& path, const std::string& key, const std::string& value);

    // Removes member key of the object at path (walked as by getOrCreateByPath); false when
    // the value there is not an object, true otherwise, also when there was no such member.
    bool erase(const std::string& path, const std::string& key);

    nlohmann::json& document() { return m_document; }
    const nlohmann::json& document() const { return m_document; }
    const std::string& path() const { return m_file.path(); }

  private:
    template <typename T>
    T getValue(const std::string& path, const std::string& key, T defaultValue) const;
    template <typename T>
    bool setValue(const std::string& path, const std::string& key, T value);

    nlohmann::json m_document;
    RewrittenFile m_file;  // the path loaded, as walked, and where save writes
    std::string m_saveRefusal;
    std::string m_loadFailure;
    bool m_loadShortOfMemory = false;
    bool m_saveShortOfMemory = false;
};

}  // namespace qx
