// A text field of fixed capacity: it keeps at most N characters and cuts
// anything longer on assignment or append, never writing past its storage.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace talven {

template <std::size_t N>
class FixedText {
 public:
  static constexpr std::size_t kCapacity = N;

  FixedText() { data_[0] = '\0'; }
  FixedText(std::string_view text) { Assign(text); }  // NOLINT: implicit on purpose
  FixedText(const char* text) { Assign(text ? std::string_view(text) : std::string_view()); }  // NOLINT

  FixedText& operator=(std::string_view text) {
    Assign(text);
    return *this;
  }
  FixedText& operator=(const char* text) {
    Assign(text ? std::string_view(text) : std::string_view());
    return *this;
  }
  FixedText& operator=(const std::string& text) {
    Assign(text);
    return *this;
  }

  void Assign(std::string_view text) {
    // Text may alias our own storage (x = x.view().substr(1)): memmove copes.
    size_ = text.size() < N ? text.size() : N;
    if (size_ != 0) std::memmove(data_.data(), text.data(), size_);
    data_[size_] = '\0';
  }

  // Appends as much of `text` as still fits.
  FixedText& Append(std::string_view text) {
    std::size_t room = N - size_;
    std::size_t n = text.size() < room ? text.size() : room;
    if (n != 0) std::memmove(data_.data() + size_, text.data(), n);
    size_ += n;
    data_[size_] = '\0';
    return *this;
  }
  FixedText& Append(char c) { return Append(std::string_view(&c, 1)); }
  FixedText& operator+=(std::string_view text) { return Append(text); }
  FixedText& operator+=(char c) { return Append(c); }

  // Shortens the text to at most `n` characters.
  void Truncate(std::size_t n) {
    if (n < size_) {
      size_ = n;
      data_[size_] = '\0';
    }
  }
  void Clear() { Truncate(0); }

  const char* c_str() const { return data_.data(); }
  std::string_view view() const { return std::string_view(data_.data(), size_); }
  std::string str() const { return std::string(view()); }
  operator std::string_view() const { return view(); }  // NOLINT

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  char back() const { return size_ ? data_[size_ - 1] : '\0'; }
  char operator[](std::size_t i) const { return i < size_ ? data_[i] : '\0'; }

  friend bool operator==(const FixedText& a, std::string_view b) { return a.view() == b; }
  friend bool operator==(const FixedText& a, const FixedText& b) { return a.view() == b.view(); }
  // Without this a literal converts both ways and the comparison is ambiguous.
  friend bool operator==(const FixedText& a, const char* b) {
    return a.view() == (b ? std::string_view(b) : std::string_view());
  }
  friend bool operator==(const FixedText& a, const std::string& b) { return a.view() == std::string_view(b); }

 private:
  std::array<char, N + 1> data_{};
  std::size_t size_ = 0;
};

}  // namespace talven
