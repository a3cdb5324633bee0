// A delay line of floats that starts at zero without writing a byte: its
// memory comes zeroed from the system (calloc), so its pages are mapped only
// as the write position reaches them. A song with a dozen two-second lines
// starts in a few milliseconds instead of faulting in tens of megabytes
// before its first sample; a copy (a snapshot of an engine) costs one
// memcpy, and assigning to a line of the same length reuses its memory.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

namespace zeb {

class ZeroedLine {
 public:
  ZeroedLine() = default;
  explicit ZeroedLine(size_t size) : data_(Allocate(size, true)), size_(size) {}
  ZeroedLine(const ZeroedLine& other) : data_(Allocate(other.size_, false)), size_(other.size_) {
    if (size_) std::memcpy(data_, other.data_, size_ * sizeof(float));
  }
  ZeroedLine(ZeroedLine&& other) noexcept : data_(other.data_), size_(other.size_) {
    other.data_ = nullptr;
    other.size_ = 0;
  }
  ZeroedLine& operator=(const ZeroedLine& other) {
    if (this == &other) return *this;
    if (size_ != other.size_) *this = ZeroedLine(other);
    else if (size_) std::memcpy(data_, other.data_, size_ * sizeof(float));
    return *this;
  }
  ZeroedLine& operator=(ZeroedLine&& other) noexcept {
    std::swap(data_, other.data_);
    std::swap(size_, other.size_);
    return *this;
  }
  ~ZeroedLine() { std::free(data_); }

  float* data() { return data_; }
  const float* data() const { return data_; }
  size_t size() const { return size_; }
  float& operator[](size_t i) { return data_[i]; }
  float operator[](size_t i) const { return data_[i]; }
  float* begin() { return data_; }
  float* end() { return data_ + size_; }

 private:
  static float* Allocate(size_t size, bool zeroed) {
    if (size == 0) return nullptr;
    void* p = zeroed ? std::calloc(size, sizeof(float)) : std::malloc(size * sizeof(float));
    if (!p) throw std::bad_alloc();
    return static_cast<float*>(p);
  }

  float* data_ = nullptr;
  size_t size_ = 0;
};

}  // namespace zeb
