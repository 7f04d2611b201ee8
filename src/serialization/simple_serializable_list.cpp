#include "serialization/simple_serializable_list.h"

#include <algorithm>
#include <stdexcept>
#include <type_traits>

#include "serialization/archive.h"
#include "serialization/type_names.h"

namespace qx {

namespace detail {

template <class T>
ResultCode SimpleListStorage<T>::RemoveAt(std::uint64_t index) {
    if (index >= elements_.size()) {
        return ResultInvalidArgument;
    }
    elements_.erase(elements_.begin() + static_cast<std::ptrdiff_t>(index));
    return ResultOk;
}

template <class T>
ResultCode SimpleListAccess<T>::GetAt(std::uint64_t index, T* out) {
    if (index >= this->elements_.size() || out == nullptr) {
        return ResultInvalidArgument;
    }
    *out = this->elements_[index];
    return ResultOk;
}

template <class CharT>
void TextListAccess<CharT>::Add(const CharT* text) {
    if (text == nullptr) {
        throw std::logic_error("basic_string::_M_construct null not valid");
    }
    this->elements_.emplace_back(text);
}

template <class CharT>
ResultCode TextListAccess<CharT>::GetAt(std::uint64_t index, CharT* buffer, std::uint64_t* length) {
    if (index >= this->elements_.size() || length == nullptr) {
        return ResultInvalidArgument;
    }
    const std::basic_string<CharT>& element = this->elements_[index];
    const std::uint64_t needed = element.size() + 1;
    if (*length < needed) {
        *length = needed;
        return ResultBufferTooSmall;
    }
    if (buffer == nullptr) {
        return ResultInvalidArgument;
    }
    std::char_traits<CharT>::copy(buffer, element.c_str(), needed);
    *length = needed;
    return ResultOk;
}

}  // namespace detail

namespace {

// Lists written as one raw block of numbers; bool lists go one byte at a time.
template <class T>
constexpr bool kIsBlock = !kIsText<T> && !std::is_same_v<T, bool>;

// Bytes a genuine archive spends at least on one element: reservations for a count read from
// an archive never go beyond what its remaining bytes could hold.
template <class T>
constexpr std::uint64_t kMinElementBytes = kIsText<T> ? 4 : 1;

}  // namespace

template <class T>
IMivoSerializable* CSimpleSerializableList<T>::Create() {
    return new CSimpleSerializableList<T>();
}

template <class T>
ResultCode CSimpleSerializableList<T>::QueryInterface(InterfaceId id, void** out) {
    if (id == kIMivoSerializableId) {
        return handOutInterface(static_cast<IMivoSerializable*>(this), this, out);
    }
    if (id == kISimpleSerializableListId) {
        return handOutInterface(static_cast<ISimpleSerializableList<T>*>(this), nullptr, out);
    }
    return ResultNotSupported;
}

template <class T>
const wchar_t* CSimpleSerializableList<T>::GetTypeName() {
    return SerializableTypeNames<T>::list;
}

template <class T>
void CSimpleSerializableList<T>::Serialize(IMivoArchive* archive) {
    auto& elements = this->elements_;
    const auto count = static_cast<std::uint32_t>(elements.size());
    if constexpr (std::is_same_v<T, bool>) {
        archive->WriteValue(count);
        for (const bool element : elements) {
            archive->WriteValue(element);
        }
    } else if constexpr (kIsText<T>) {
        archive->WriteValue(count);
        for (const T& element : elements) {
            archive->WriteString(element);
        }
    } else {
        static_assert(kIsBlock<T>);
        // The count and the elements are raw writes.
        archive->WriteBlock(&count, sizeof count);
        archive->WriteBlock(elements.data(), elements.size() * sizeof(T));
    }
}

template <class T>
void CSimpleSerializableList<T>::Deserialize(IMivoArchive* archive) {
    auto& elements = this->elements_;
    std::uint32_t count = 0;
    const bool countRead = archive->ReadValue(count);
    if constexpr (kIsBlock<T>) {
        // A short block keeps the count read, old elements then zeros, with the status failed.
        // A count beyond the bytes left cannot be genuine and is not allocated for.
        if (!countRead || count > archive->Available()) {
            elements.clear();
            archive->SetStatus(ResultFailed);
            return;
        }
        elements.resize(count);
        if (count != 0) {
            archive->ReadBlock(elements.data(), std::uint64_t{count} * sizeof(T));
        }
    } else {
        elements.clear();
        if (!countRead) {
            return;
        }
        elements.reserve(
            std::min<std::uint64_t>(count, archive->Available() / kMinElementBytes<T>));
        // An element that cannot be read is still added, empty or false, and ends the list.
        for (std::uint32_t i = 0; i < count && !archive->Failed(); ++i) {
            T element{};
            if constexpr (kIsText<T>) {
                archive->ReadString(element);
            } else {
                archive->ReadValue(element);
            }
            elements.push_back(std::move(element));
        }
    }
}

#define QX_INSTANTIATE_NUMBER_LIST(T)            \
    template class detail::SimpleListStorage<T>; \
    template class detail::SimpleListAccess<T>;  \
    template class CSimpleSerializableList<T>;

QX_INSTANTIATE_NUMBER_LIST(bool)
QX_INSTANTIATE_NUMBER_LIST(unsigned char)
QX_INSTANTIATE_NUMBER_LIST(std::int32_t)
QX_INSTANTIATE_NUMBER_LIST(std::uint32_t)
QX_INSTANTIATE_NUMBER_LIST(std::int64_t)
QX_INSTANTIATE_NUMBER_LIST(std::uint64_t)
QX_INSTANTIATE_NUMBER_LIST(double)
#undef QX_INSTANTIATE_NUMBER_LIST

template class detail::SimpleListStorage<std::string>;
template class detail::SimpleListStorage<std::wstring>;
template class detail::TextListAccess<char>;
template class detail::TextListAccess<wchar_t>;
template class CSimpleSerializableList<std::string>;
template class CSimpleSerializableList<std::wstring>;

}  // namespace qx
