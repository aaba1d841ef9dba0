/*
 * Appends bytes to a single block and enlarges it when they do not fit.
 */
#include "update/package_buffer.hpp"

#include <algorithm>
#include <cstring>
#include <limits>

#include "shell/system.hpp"

namespace qm::update {

bool PackageBuffer::append(std::span<const std::uint8_t> bytes) {
  if (bytes.empty()) return true;
  // Compared by subtraction so that the sum below cannot wrap.
  if (bytes.size() > std::numeric_limits<std::size_t>::max() - size_) return false;
  const std::size_t needed = size_ + bytes.size();
  if (needed > capacity_) {
    constexpr std::size_t minimum = 64 * 1024;
    // With 65536 bytes of capacity and 66000 needed, the block grows to 131072.
    const std::size_t doubled = capacity_ > std::numeric_limits<std::size_t>::max() / 2 ? needed : capacity_ * 2;
    const std::size_t capacity = std::max({needed, doubled, minimum});
    void* grown = std::realloc(data_.get(), capacity);
    if (grown == nullptr) return false;
    // realloc has already disposed of the old block, so its pointer is released first; reset alone
    // would free it again.
    static_cast<void>(data_.release());
    data_.reset(static_cast<std::uint8_t*>(grown));
    capacity_ = capacity;
    // Page faults, not copying, dominate filling a fresh block this large.
    constexpr std::size_t hugePageWorthy = 4 * 1024 * 1024;
    if (capacity_ >= hugePageWorthy) sys::adviseHugePages({data_.get(), capacity_});
  }
  std::memcpy(data_.get() + size_, bytes.data(), bytes.size());
  size_ = needed;
  return true;
}

}  // namespace qm::update
