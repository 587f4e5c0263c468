// The options record of a model family and the slot of a model command that holds it. A family
// declares its record in its own folder as a type derived from FamilyOptionRecord, with named
// fields, beside a typed accessor; its option readers fill it through the command's slot and its
// commands read it back. The slot holds one record, the family's of the command being read.
#pragma once

#include <memory>

namespace tbk {

// The base of the families' option records.
struct FamilyOptionRecord {
  virtual ~FamilyOptionRecord() = default;
};

class FamilyOptionSlot {
 public:
  FamilyOptionSlot() = default;
  // A copy holds a copy of the record (of the record's own type).
  FamilyOptionSlot(const FamilyOptionSlot& other)
      : record_(other.record_ != nullptr ? other.copy_(*other.record_) : nullptr),
        copy_(other.copy_) {}
  FamilyOptionSlot& operator=(const FamilyOptionSlot& other) {
    if (this != &other) *this = FamilyOptionSlot(other);
    return *this;
  }
  FamilyOptionSlot(FamilyOptionSlot&&) noexcept = default;
  FamilyOptionSlot& operator=(FamilyOptionSlot&&) noexcept = default;
  ~FamilyOptionSlot() = default;

  // The record of type R the slot holds; a fresh one (its defaults) when the slot is empty or
  // holds another family's record.
  template <typename R>
  R& Fill() {
    if (R* held = dynamic_cast<R*>(record_.get())) return *held;
    auto fresh = std::make_unique<R>();
    R& filled = *fresh;
    record_ = std::move(fresh);
    copy_ = &CopyOf<R>;
    return filled;
  }

  // The record of type R the slot holds, nullptr when it holds none.
  template <typename R>
  const R* Find() const {
    return dynamic_cast<const R*>(record_.get());
  }

  // A copy of the record of type R the slot holds; R's defaults when it holds none.
  template <typename R>
  R Read() const {
    const R* held = Find<R>();
    return held != nullptr ? *held : R{};
  }

  void Clear() { record_.reset(); }

 private:
  using Copier = std::unique_ptr<FamilyOptionRecord> (*)(const FamilyOptionRecord&);
  template <typename R>
  static std::unique_ptr<FamilyOptionRecord> CopyOf(const FamilyOptionRecord& record) {
    return std::make_unique<R>(static_cast<const R&>(record));
  }

  std::unique_ptr<FamilyOptionRecord> record_;
  Copier copy_ = nullptr;  // copies record_ (its type's)
};

}  // namespace tbk
