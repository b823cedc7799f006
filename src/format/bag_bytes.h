// Owned bytes of bag records and messages. Unlike std::vector it can grow without zeroing what a read
// is about to overwrite, which matters when hundreds of megabytes pass through it.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <span>
#include <type_traits>
#include <utility>

namespace format {

// Keeps bytes in one heap array with a live window in it: the window begins off_ bytes in, is
// size_ long and stays within cap_. Range constructors, assign and push_back fill through append,
// and growth ends in reserve, which copies the live bytes to the front of a new array and so ends
// pointers into the old one. drop_front only shifts the window, and a move hands the array over
// whole, so pointers to the bytes that remain outlive both.
class BagBytes {
 public:
  using value_type = std::uint8_t;
  using size_type = std::size_t;
  using iterator = std::uint8_t*;
  using const_iterator = const std::uint8_t*;
  using reference = std::uint8_t&;
  using const_reference = const std::uint8_t&;

  BagBytes() = default;
  explicit BagBytes(std::size_t n, std::uint8_t fill = 0) {
    resize_uninitialized(n);
    if (n) std::memset(data_.get(), fill, n);
  }
  BagBytes(const std::uint8_t* first, const std::uint8_t* last) {
    append(first, static_cast<std::size_t>(last - first));
  }
  // Integer pairs are kept out so that BagBytes(5, 7) means five bytes of value 7 and not a range.
  template <typename It, typename = std::enable_if_t<!std::is_integral_v<It>>>
  BagBytes(It first, It last) {
    assign(first, last);
  }
  BagBytes(std::initializer_list<std::uint8_t> bytes) : BagBytes(bytes.begin(), bytes.end()) {}
  BagBytes(const BagBytes& other) : BagBytes(other.begin(), other.end()) {}
  // The counters must be zeroed along with the pointer, or the source would still report bytes it
  // no longer holds.
  BagBytes(BagBytes&& other) noexcept
      : data_(std::move(other.data_)),
        off_(std::exchange(other.off_, 0)),
        size_(std::exchange(other.size_, 0)),
        cap_(std::exchange(other.cap_, 0)) {}
  BagBytes& operator=(const BagBytes& other) {
    if (this != &other) assign(other.begin(), other.end());
    return *this;
  }
  BagBytes& operator=(BagBytes&& other) noexcept {
    data_ = std::move(other.data_);
    off_ = std::exchange(other.off_, 0);
    size_ = std::exchange(other.size_, 0);
    cap_ = std::exchange(other.cap_, 0);
    return *this;
  }

  std::uint8_t* data() { return data_.get() + off_; }
  const std::uint8_t* data() const { return data_.get() + off_; }
  std::size_t size() const { return size_; }
  // Counts from the window's start: with cap_ 100 and off_ 30 it is 70.
  std::size_t capacity() const { return cap_ - off_; }
  bool empty() const { return size_ == 0; }
  iterator begin() { return data(); }
  iterator end() { return data() + size_; }
  const_iterator begin() const { return data(); }
  const_iterator end() const { return data() + size_; }
  std::uint8_t& operator[](std::size_t i) { return data()[i]; }
  const std::uint8_t& operator[](std::size_t i) const { return data()[i]; }
  operator std::span<const std::uint8_t>() const { return {data(), size_}; }  // NOLINT

  // Keeps the array, and takes dropped front bytes back into use.
  void clear() {
    off_ = 0;
    size_ = 0;
  }
  // Exactly `n` bytes of capacity when growing (throws std::bad_alloc like any allocation).
  void reserve(std::size_t n) {
    if (n <= capacity()) return;
    // Plain new[] leaves the bytes unset, where std::make_unique would zero them.
    std::unique_ptr<std::uint8_t[]> grown(new std::uint8_t[n]);
    if (size_) std::memcpy(grown.get(), data(), size_);
    data_ = std::move(grown);
    off_ = 0;
    cap_ = n;
  }
  // New bytes are left as they are: for callers that fill them at once.
  void resize_uninitialized(std::size_t n) {
    // Growing at least doubles the capacity, so repeated appends stay cheap: from 100, asking for
    // 101 gives 200 and asking for 500 gives 500.
    if (n > capacity()) reserve(std::max(n, capacity() * 2));
    size_ = n;
  }
  void resize(std::size_t n) {
    std::size_t old = size_;
    resize_uninitialized(n);
    if (n > old) std::memset(data() + old, 0, n - old);
  }
  void append(const std::uint8_t* p, std::size_t n) {
    // Returns early so that an empty range may come with a null pointer.
    if (n == 0) return;
    std::size_t at = size_;
    resize_uninitialized(size_ + n);
    std::memmove(data() + at, p, n);
  }
  // Forgets the first `n` bytes without moving the rest: a record's data can become a message's.
  void drop_front(std::size_t n) {
    // The clamp keeps size_ from wrapping below zero when n is larger.
    n = std::min(n, size_);
    off_ += n;
    size_ -= n;
  }
  void push_back(std::uint8_t b) { append(&b, 1); }
  template <typename It>
  void assign(It first, It last) {
    clear();
    if constexpr (std::contiguous_iterator<It> && sizeof(*first) == 1) {
      append(reinterpret_cast<const std::uint8_t*>(std::to_address(first)), static_cast<std::size_t>(last - first));
    } else {
      for (; first != last; ++first) push_back(static_cast<std::uint8_t>(*first));
    }
  }
  void assign(const std::uint8_t* first, const std::uint8_t* last) {
    clear();
    append(first, static_cast<std::size_t>(last - first));
  }

  friend bool operator==(const BagBytes& a, const BagBytes& b) {
    // Two empty buffers are equal without memcmp, since their pointers may be null.
    return a.size_ == b.size_ && (a.size_ == 0 || std::memcmp(a.data(), b.data(), a.size_) == 0);
  }

 private:
  std::unique_ptr<std::uint8_t[]> data_;
  std::size_t off_ = 0;  // bytes dropped from the front
  std::size_t size_ = 0;
  std::size_t cap_ = 0;
};

}  // namespace format
