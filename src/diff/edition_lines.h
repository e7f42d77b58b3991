// The lines of an edition as text reading gives them, held in memory or
// handed on one at a time as they are read.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/run_context.h"
#include "nodelist/crc.h"
#include "platform/platform.h"

namespace talven {

// The lines of one edition, held in one block of text. Every line keeps its
// line feed (the last one may have none); the CR before a line feed is gone.
class EditionLines {
 public:
  // Reads a file opened in binary form by the rules of text reading, in
  // large blocks: up to its end or its first 0x1A, every CR before a line
  // feed dropped, lines cut into pieces of at most 511 characters.
  void ReadFrom(File& file);
  void Add(std::string_view line);

  std::size_t size() const { return starts_.size(); }
  std::string_view operator[](std::size_t i) const {
    std::size_t end = i + 1 < starts_.size() ? starts_[i + 1] : size_;
    return std::string_view(text_.get() + starts_[i], end - starts_[i]);
  }

 private:
  // Room for `more` further bytes of text, keeping what is there.
  void Reserve(std::size_t more);

  std::unique_ptr<char[]> text_;  // not zeroed: every byte up to size_ is written before use
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
  std::vector<std::size_t> starts_;
};

// Reads a file opened in binary form by the rules of EditionLines::ReadFrom,
// a block at a time, and hands each line to `sink` as soon as it is cut (the
// view lasts for the call only). The file is read to its end even after a
// 0x1A, so that a check fed from the reads sees every byte.
void ReadEditionLines(File& file, const std::function<void(std::string_view)>& sink);

// Reads the edition at `path` once, in binary form: its lines go into
// `lines` (after any it holds) by the rules of EditionLines::ReadFrom, and
// its header CRC is checked on the same bytes, with CheckHeaderCrc's answer
// and message. kUnreadable, `lines` untouched, when the file cannot be
// opened. This is the read-back that verifies a written edition and keeps
// its lines for the nodediff made from it.
CrcCheck ReadEditionChecked(RunContext& ctx, const std::string& path, EditionLines& lines);

// The same, the lines handed to `sink` one at a time as ReadEditionLines
// cuts them, so that the edition is never held whole.
CrcCheck ReadEditionChecked(RunContext& ctx, const std::string& path,
                            const std::function<void(std::string_view)>& sink);

}  // namespace talven
