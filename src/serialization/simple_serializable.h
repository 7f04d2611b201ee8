// Typed values: one number or string of type T behind ISimpleSerializable. There is no setter:
// a value is filled by Deserialize, CopyFrom or by writing through GetValuePtr.
#pragma once

#include <cstdint>
#include <string>

#include "serialization/mivo_interfaces.h"
#include "serialization/mivo_object.h"

namespace qx {

// T is one of bool, unsigned char, uint16_t, int32_t, uint32_t, int64_t, uint64_t, double,
// std::string, std::wstring.
template <class T>
class CSimpleSerializable : public MivoObject<IMivoSerializable, ISimpleSerializable> {
  public:
    // The creator: a new value (0, false or empty) with the count 1.
    static IMivoSerializable* Create();

    ResultCode QueryInterface(InterfaceId id, void** out) override;
    // Numbers: Init sets 0 and Free does nothing. Strings: Init does nothing, Free empties.
    void Init() override;
    void Free() override;
    const wchar_t* GetTypeName() override;
    void Serialize(IMivoArchive* archive) override;
    // Keeps the old value when the field cannot be read.
    void Deserialize(IMivoArchive* archive) override;

    void* GetValuePtr() override;
    std::uint32_t GetValueSize() override;

    const T& Value() const { return value_; }

  protected:
    CSimpleSerializable() = default;
    ~CSimpleSerializable() override = default;

  private:
    T value_{};
};

extern template class CSimpleSerializable<bool>;
extern template class CSimpleSerializable<unsigned char>;
extern template class CSimpleSerializable<std::uint16_t>;
extern template class CSimpleSerializable<std::int32_t>;
extern template class CSimpleSerializable<std::uint32_t>;
extern template class CSimpleSerializable<std::int64_t>;
extern template class CSimpleSerializable<std::uint64_t>;
extern template class CSimpleSerializable<double>;
extern template class CSimpleSerializable<std::string>;
extern template class CSimpleSerializable<std::wstring>;

// The stack-resident wide-string value the map reads key texts into.
using InPlaceWideStringValue =
    MivoInterfaceInPlace<CSimpleSerializable<std::wstring>, IMivoSerializable>;

}  // namespace qx
