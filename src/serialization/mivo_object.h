// What the concrete serialisable classes share: the atomic reference count, the hand-out step
// of QueryInterface, a scoped holder of one reference, and the stack-resident wrapper.
#pragma once

#include <atomic>
#include <cstdint>
#include <utility>

#include "serialization/mivo_interfaces.h"

namespace qx {

// The atomic count every concrete object carries. Only the counts are safe to touch from
// several threads at once.
class MivoReferenceCount {
  public:
    MivoReferenceCount(const MivoReferenceCount&) = delete;
    MivoReferenceCount& operator=(const MivoReferenceCount&) = delete;

    std::int32_t RefCount() const { return count_.load(std::memory_order_seq_cst); }

  protected:
    MivoReferenceCount() = default;
    ~MivoReferenceCount() = default;

    void addReference() { count_.fetch_add(1, std::memory_order_seq_cst); }
    // True when this took the last reference: the decision rests on this subtraction alone.
    bool dropReference() { return count_.fetch_sub(1, std::memory_order_seq_cst) == 1; }

  private:
    std::atomic<std::int32_t> count_{1};
};

// Implements AddRef and Release of every interface among Bases that declares them. An object is
// born with the count 1 and destroys itself in the Release that brings the count to 0.
template <class... Bases>
class MivoObject : public MivoReferenceCount, public Bases... {
  public:
    void AddRef() override { addReference(); }
    void Release() override {
        if (dropReference()) {
            delete this;
        }
    }

  protected:
    MivoObject() = default;
    virtual ~MivoObject() = default;
};

// The hand-out step of QueryInterface once an identifier matched: stores pointer at *out and
// adds a reference through counted when given. A null out answers ResultInvalidArgument; a null
// pointer stores null and answers ResultNoObject.
ResultCode handOutInterface(void* pointer, IMivoInterface* counted, void** out);

// QueryInterface for a pointer of type T; null when the object does not answer the identifier.
template <class T, class Object>
T* queryInterface(Object* object, InterfaceId id) {
    void* pointer = nullptr;
    if (!succeeded(object->QueryInterface(id, &pointer))) {
        return nullptr;
    }
    return static_cast<T*>(pointer);
}

// Holds one reference and gives it back when it goes.
template <class T>
class MivoRef {
  public:
    MivoRef() = default;
    explicit MivoRef(T* adopted) : pointer_(adopted) {}
    MivoRef(MivoRef&& other) noexcept : pointer_(other.detach()) {}
    MivoRef& operator=(MivoRef&& other) noexcept {
        reset(other.detach());
        return *this;
    }
    ~MivoRef() { reset(); }

    T* get() const { return pointer_; }
    T* operator->() const { return pointer_; }
    T& operator*() const { return *pointer_; }
    explicit operator bool() const { return pointer_ != nullptr; }

    // Gives the reference up to the caller.
    T* detach() { return std::exchange(pointer_, nullptr); }
    void reset(T* adopted = nullptr) {
        T* old = std::exchange(pointer_, adopted);
        if (old != nullptr) {
            old->Release();
        }
    }
    // Where an operation that hands out a reference stores it.
    T** out() {
        reset();
        return &pointer_;
    }

  private:
    T* pointer_ = nullptr;
};

// An object of class C that lives on the stack for one call and is used through interface I.
// It behaves exactly like C, but Release never destroys it: its scope does.
template <class C, class I>
class MivoInterfaceInPlace : public C {
  public:
    MivoInterfaceInPlace() = default;
    ~MivoInterfaceInPlace() override = default;

    void Release() override { this->dropReference(); }
    I* Interface() { return this; }
};

}  // namespace qx
