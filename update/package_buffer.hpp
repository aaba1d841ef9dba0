// The download buffer: one growing block of bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>

namespace qm::update {

// Grows geometrically through std::realloc, which for large blocks can move
// pages instead of copying them; a std::vector must copy on every growth, so
// its peak is twice the package. A large block asks for huge pages.
class PackageBuffer {
 public:
  PackageBuffer() = default;

  // False when memory runs out; the buffer is then unchanged.
  [[nodiscard]] bool append(std::span<const std::uint8_t> bytes);

  [[nodiscard]] const std::uint8_t* data() const { return data_.get(); }
  [[nodiscard]] std::size_t size() const { return size_; }
  [[nodiscard]] bool empty() const { return size_ == 0; }
  [[nodiscard]] std::span<const std::uint8_t> bytes() const { return {data_.get(), size_}; }
  operator std::span<const std::uint8_t>() const { return bytes(); }

 private:
  struct Free {
    void operator()(std::uint8_t* p) const { std::free(p); }
  };
  std::unique_ptr<std::uint8_t, Free> data_;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

}  // namespace qm::update
