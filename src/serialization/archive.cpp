/*
 * Implements the archive's byte store and the element routines built on it. CMivoArchiveStreamBase
 * appends bytes to an inline buffer and moves them to a heap vector once they outgrow it. It reads
 * them back from a position that BeginRead sets and ResetRead clears. IMivoArchive's string,
 * object and block routines go through the virtual Write and Read, and they set the status word
 * around each element. ReadObject looks the type name up in the archive's own factory and then in
 * the global one, creates the object and lets it fill itself, while counting the nesting depth.
 */
#include "serialization/archive.h"

#include <cwchar>
#include <memory>
#include <new>
#include <stdexcept>

#include "serialization/factory.h"
#include "serialization/mivo_object.h"

namespace qx {

namespace {

// elementSize * count, or false when it does not fit in 64 bits.
bool byteCount(std::uint64_t elementSize, std::uint64_t count, std::uint64_t* bytes) {
    // The builtin answers true on overflow. For example, 2^32 * 2^32 makes Write throw and Read
    // fail.
    return !__builtin_mul_overflow(elementSize, count, bytes);
}

// Type names are read into a fixed buffer: longer ones are never registered.
constexpr std::uint32_t kMaxTypeNameUnits = 255;
// Strings up to this many characters are read without allocating.
constexpr std::uint32_t kStackStringUnits = 256;

}  // namespace

template <std::size_t InlineSize>
std::int32_t CMivoArchiveStreamBase<InlineSize>::BeginRead() {
    // A second BeginRead while reading keeps the position. Only ResetRead rewinds.
    if (position_ == NotReadingMark) {
        position_ = 0;
    }
    return 1;
}

template <std::size_t InlineSize>
void CMivoArchiveStreamBase<InlineSize>::ResetRead() {
    position_ = NotReadingMark;
}

template <std::size_t InlineSize>
std::uint64_t CMivoArchiveStreamBase<InlineSize>::Write(const void* source,
                                                        std::uint64_t elementSize,
                                                        std::uint64_t count) {
    std::uint64_t bytes = 0;
    // The second test keeps size_ + bytes from wrapping. With size_ 10, bytes up to 2^64 - 11
    // pass.
    if (!byteCount(elementSize, count, &bytes) || bytes > ~std::uint64_t{0} - size_) {
        throw std::length_error("archive too large");
    }
    if (bytes == 0) {
        return 0;
    }
    const std::uint64_t oldSize = size_;
    const std::uint64_t newSize = oldSize + bytes;
    unsigned char* destination = inline_;
    // Past InlineSize the data stays in heap_, since Data chooses by size_. Example with 500 bytes
    // stored: writing 20 resizes heap_ to 520, copies the 500 inline bytes and appends at offset
    // 500. When oldSize is already above InlineSize, resize keeps the bytes heap_ holds.
    if (newSize > InlineSize) {
        heap_.resize(newSize);
        if (oldSize >= 1 && oldSize <= InlineSize) {
            std::memcpy(heap_.data(), inline_, oldSize);
        }
        destination = heap_.data();
    }
    size_ = newSize;
    std::memcpy(destination + oldSize, source, bytes);
    return bytes;
}

template <std::size_t InlineSize>
std::uint64_t CMivoArchiveStreamBase<InlineSize>::Read(void* destination, std::uint64_t elementSize,
                                                       std::uint64_t count) {
    std::uint64_t bytes = 0;
    // NotReadingMark is the largest value, so position_ >= size_ also rejects reads while not
    // reading. It also fails a zero-byte Read at the very end, which ReadBlock and readText avoid
    // by not calling Read for zero.
    if (!byteCount(elementSize, count, &bytes) || position_ >= size_ || size_ - position_ < bytes) {
        SetStatus(ResultFailed);
        return 0;
    }
    if (bytes != 0) {
        std::memcpy(destination, Data() + position_, bytes);
        position_ += bytes;
    }
    return bytes;
}

template <std::size_t InlineSize>
std::uint64_t CMivoArchiveStreamBase<InlineSize>::Available() const {
    return position_ < size_ ? size_ - position_ : 0;
}

// This matches the extern template in the header, so these member definitions are compiled here
// once for the 512-byte archive.
template class CMivoArchiveStreamBase<512>;

template <class CharT>
void IMivoArchive::writeText(const CharT* text, std::size_t length) {
    status_ = ResultFailed;
    // The count includes the NUL that c_str supplies. For example, "abc" writes 4 and then 4
    // units.
    const auto units = static_cast<std::uint32_t>(length + 1);
    if (Write(&units, sizeof units, 1) != sizeof units) {
        return;
    }
    if (Write(text, sizeof(CharT), units) == std::uint64_t{units} * sizeof(CharT)) {
        status_ = ResultOk;
    }
}

template <class CharT>
bool IMivoArchive::readText(std::basic_string<CharT>& text) {
    status_ = ResultFailed;
    std::uint32_t units = 0;
    if (Read(&units, sizeof units, 1) != sizeof units) {
        return false;
    }
    // Characters that are not there cannot be read: fail before allocating for them.
    if (units > Available() / sizeof(CharT)) {
        return false;
    }
    CharT stackBuffer[kStackStringUnits];
    std::unique_ptr<CharT[]> heapBuffer;
    CharT* buffer = stackBuffer;
    // Counts up to 256 use the stack buffer. Larger ones use a nothrow allocation, and if it fails
    // the call answers false with the status still failed.
    if (units > kStackStringUnits) {
        heapBuffer.reset(new (std::nothrow) CharT[units]);
        if (!heapBuffer) {
            return false;
        }
        buffer = heapBuffer.get();
    }
    // A count of 0 skips the Read, which would fail at the end of the archive, and yields an empty
    // string.
    if (units != 0 && Read(buffer, sizeof(CharT), units) != std::uint64_t{units} * sizeof(CharT)) {
        status_ = ResultFailed;
        return false;
    }
    std::size_t length = units;
    // Strips every trailing NUL, not only the terminator: "ab\0\0" comes back as "ab".
    while (length > 0 && buffer[length - 1] == CharT{}) {
        --length;
    }
    text.assign(buffer, length);
    status_ = ResultOk;
    return true;
}

void IMivoArchive::WriteString(const std::string& text) { writeText(text.c_str(), text.size()); }

void IMivoArchive::WriteString(const std::wstring& text) { writeText(text.c_str(), text.size()); }

bool IMivoArchive::ReadString(std::string& text) { return readText(text); }

bool IMivoArchive::ReadString(std::wstring& text) { return readText(text); }

void IMivoArchive::WriteObject(IMivoSerializable& object) {
    const wchar_t* name = object.GetTypeName();
    // The name goes out with its NUL in the layout ReadObject reads. Afterwards the status is
    // whatever the object's routines left.
    writeText(name, std::wcslen(name));
    object.Serialize(this);
    object.OnSerialized(this);
}

IMivoSerializable* IMivoArchive::ReadObject() {
    status_ = ResultFailed;
    // Reading is refused once kMaxObjectNesting objects are being read inside one another.
    if (nesting_ >= kMaxObjectNesting) {
        return nullptr;
    }
    wchar_t name[kMaxTypeNameUnits + 1] = {};
    std::uint32_t units = 0;
    if (Read(&units, sizeof units, 1) == sizeof units && units <= kMaxTypeNameUnits) {
        if (units == 0 || Read(name, sizeof(wchar_t), units) == units * sizeof(wchar_t)) {
            status_ = ResultOk;
        } else {
            // A short read may have filled some units, so clearing the first one makes the name
            // empty again. The lookup below still runs.
            name[0] = L'\0';
        }
    }
    CreatorFunction creator = nullptr;
    // The archive's own factory is asked first, so its entry wins over a global one of the same
    // name.
    if (factory_ != nullptr) {
        creator = factory_->FindCreator(name);
    }
    if (creator == nullptr) {
        creator = GetGlobalFactory()->FindCreator(name);
    }
    MivoRef<IMivoSerializable> object(creator != nullptr ? creator() : nullptr);
    if (!object) {
        status_ = ResultFailed;
        return nullptr;
    }
    // The guard raises nesting_ for the time Deserialize runs and lowers it again on every exit,
    // so nested ReadObject calls see the depth.
    struct NestingLevel {
        int& depth;
        explicit NestingLevel(int& d) : depth(++d) {}
        ~NestingLevel() { --depth; }
    } level(nesting_);
    object->Deserialize(this);
    object->OnDeserialized(this);
    // detach hands the creator's single reference to the caller.
    return object.detach();
}

void IMivoArchive::WriteBlock(const void* bytes, std::uint64_t size) { Write(bytes, 1, size); }

bool IMivoArchive::ReadBlock(void* bytes, std::uint64_t size) {
    // A zero size succeeds without calling Read, which would fail at the end of the archive.
    return size == 0 || Read(bytes, 1, size) == size;
}

}  // namespace qx
