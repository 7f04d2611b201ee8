// The in-memory archive objects write themselves to and read themselves back from. Its bytes
// are the wire format: little-endian numbers, 32-bit-counted strings (wide ones as UTF-32) and
// objects as a type name followed by their body, with no header, padding or trailer.
// Reading never reads past the end: an element that is not all there fails, and the status
// word records the outcome of the most recent element only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

#include "serialization/mivo_interfaces.h"

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the archive format is little-endian");
static_assert(sizeof(wchar_t) == 4, "wide strings are UTF-32 in memory and in archives");

namespace qx {

class IMivoFactory;

// Objects nested deeper than this inside one another are not read: each level costs stack.
inline constexpr int kMaxObjectNesting = 64;

class IMivoArchive {
  public:
    // Destroys an archive made with new; the framework's own archives are automatic objects.
    virtual void Release() = 0;
    virtual std::int32_t AnswerOne() { return 1; }
    // Starts reading at the first byte unless reading already; answers 1.
    virtual std::int32_t BeginRead() = 0;
    // Ends reading; a later BeginRead starts again at the first byte.
    virtual void ResetRead() = 0;
    // Appends elementSize * count bytes and answers that number. Leaves the status alone.
    virtual std::uint64_t Write(const void* source, std::uint64_t elementSize,
                                std::uint64_t count) = 0;
    // Copies elementSize * count bytes from the read position and answers that number, or
    // answers 0 with the status failed when they are not all there (or when not reading).
    virtual std::uint64_t Read(void* destination, std::uint64_t elementSize,
                               std::uint64_t count) = 0;
    // Bytes left to read; 0 while not reading.
    virtual std::uint64_t Available() const = 0;

    ResultCode Status() const { return status_; }
    void SetStatus(ResultCode status) { status_ = status; }
    bool Failed() const { return !succeeded(status_); }

    // Element routines. Each sets the status to ResultFailed before its element and to
    // ResultOk once the element is complete; a read that fails leaves its target as it was.
    template <class T>
    void WriteValue(T value);
    template <class T>
    bool ReadValue(T& value);
    // A 32-bit count L = length + 1, then L characters with the terminating NUL.
    void WriteString(const std::string& text);
    void WriteString(const std::wstring& text);
    // Drops every NUL at the end of the characters read.
    bool ReadString(std::string& text);
    bool ReadString(std::wstring& text);
    // The object's type name, then its Serialize and its OnSerialized.
    void WriteObject(IMivoSerializable& object);
    // A new object (one reference for the caller) made from the type name and filled by its
    // Deserialize, or null when the name is unreadable or unregistered. The status the object's
    // Deserialize left is the caller's to look at.
    IMivoSerializable* ReadObject();
    // Raw blocks: writing leaves the status alone, a failed read sets ResultFailed.
    void WriteBlock(const void* bytes, std::uint64_t size);
    bool ReadBlock(void* bytes, std::uint64_t size);

  protected:
    explicit IMivoArchive(IMivoFactory* factory) : factory_(factory) {}
    ~IMivoArchive() = default;

  private:
    template <class CharT>
    void writeText(const CharT* text, std::size_t length);
    template <class CharT>
    bool readText(std::basic_string<CharT>& text);

    IMivoFactory* factory_;
    ResultCode status_ = ResultOk;
    int nesting_ = 0;
};

template <class T>
void IMivoArchive::WriteValue(T value) {
    static_assert(std::is_arithmetic_v<T>, "numbers only");
    status_ = ResultFailed;
    if constexpr (std::is_same_v<T, bool>) {
        const unsigned char byte = value ? 1 : 0;
        if (Write(&byte, 1, 1) == 1) {
            status_ = ResultOk;
        }
    } else if (Write(&value, sizeof(T), 1) == sizeof(T)) {
        status_ = ResultOk;
    }
}

template <class T>
bool IMivoArchive::ReadValue(T& value) {
    static_assert(std::is_arithmetic_v<T>, "numbers only");
    status_ = ResultFailed;
    if constexpr (std::is_same_v<T, bool>) {
        unsigned char byte = 0;
        if (Read(&byte, 1, 1) != 1) {
            return false;
        }
        value = byte != 0;
    } else {
        T read{};
        if (Read(&read, sizeof(T), 1) != sizeof(T)) {
            return false;
        }
        value = read;
    }
    status_ = ResultOk;
    return true;
}

// The archive class: data up to InlineSize bytes stay inside the object, larger data move
// whole to a heap buffer.
template <std::size_t InlineSize>
class CMivoArchiveStreamBase : public IMivoArchive {
  public:
    static constexpr std::uint64_t NotReadingMark = ~std::uint64_t{0};

    explicit CMivoArchiveStreamBase(IMivoFactory* factory) : IMivoArchive(factory) {}
    virtual ~CMivoArchiveStreamBase() = default;
    CMivoArchiveStreamBase(const CMivoArchiveStreamBase&) = delete;
    CMivoArchiveStreamBase& operator=(const CMivoArchiveStreamBase&) = delete;

    void Release() override { delete this; }
    std::int32_t BeginRead() override;
    void ResetRead() override;
    std::uint64_t Write(const void* source, std::uint64_t elementSize,
                        std::uint64_t count) override;
    std::uint64_t Read(void* destination, std::uint64_t elementSize, std::uint64_t count) override;
    std::uint64_t Available() const override;

    // The bytes written so far.
    const unsigned char* Data() const { return size_ <= InlineSize ? inline_ : heap_.data(); }
    std::uint64_t Size() const { return size_; }
    std::uint64_t ReadPosition() const { return position_; }
    bool IsInline() const { return size_ <= InlineSize; }

  private:
    unsigned char inline_[InlineSize];
    std::uint64_t size_ = 0;
    std::uint64_t position_ = NotReadingMark;
    std::vector<unsigned char> heap_;
};

extern template class CMivoArchiveStreamBase<512>;

// The archive every copy and key extraction uses.
using MivoArchive = CMivoArchiveStreamBase<512>;

}  // namespace qx
