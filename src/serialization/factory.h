// The registry that turns a wide type name back into a new object. A name is known only by its
// 64-bit djb2 hash over 32-bit units; two names with one hash share an entry.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "serialization/mivo_interfaces.h"

namespace qx {

// djb2 over the units up to the first NUL, each widened as a signed 32-bit number, wrapping on
// 64 bits. A null name hashes like the empty one, to 5381.
std::uint64_t hashTypeName(const wchar_t* name);

class IMivoFactory {
  public:
    // Stores the creator under the name's hash; a hash registered before gets the new creator.
    virtual void Register(const wchar_t* name, CreatorFunction creator) = 0;
    // The creator stored under the name's hash, null when none.
    virtual CreatorFunction FindCreator(const wchar_t* name) = 0;

  protected:
    ~IMivoFactory() = default;
};

class CMivoFactory : public IMivoFactory {
  public:
    CMivoFactory() = default;
    virtual ~CMivoFactory() = default;

    void Register(const wchar_t* name, CreatorFunction creator) override;
    CreatorFunction FindCreator(const wchar_t* name) override;

    std::size_t EntryCount() const { return entries_.size(); }
    void Reserve(std::size_t count) { entries_.reserve(count); }

  private:
    // In order of first registration; a handful of entries, searched linearly.
    std::vector<std::pair<std::uint64_t, CreatorFunction>> entries_;
};

// The process-wide factory, made empty on the first call. Not guarded against two threads: it
// is filled during the single-threaded start-up.
CMivoFactory* GetGlobalFactory();
// Exit handler: destroys the process-wide factory when it exists.
void ReleaseGlobalFactory();

}  // namespace qx
