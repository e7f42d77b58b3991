// Whole-file operations: copy, move into a directory, remove, remove old
// editions of a dated series, compare two editions, measure, mark the end.
//
// A copy or move never loses data: the target is written under a temporary
// name beside it and renamed into place only when complete, and a move
// removes its source only after that.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core/run_context.h"
#include "platform/platform.h"

namespace talven {

// Copies `source` to `target`, replacing it. Nothing happens when the source
// cannot be opened. Returns true when the target now holds the copy.
bool CopyFile(RunContext& ctx, const std::string& source, const std::string& target);

// Moves `path` into `directory` (which ends in a separator). An empty
// directory means the file is deleted. The source stays unless the copy was
// stored completely. Returns true when the file reached its target (or was
// deleted for an empty directory).
bool MoveFileToDirectory(RunContext& ctx, const std::string& path, const std::string& directory);

// Moves `path` into `directory` under its own name without replacing any
// file there: when the name is taken the file becomes NAME.1, NAME.2 ...,
// the lowest number free. An empty directory deletes the file. True when
// the file reached its target (or was deleted); false leaves it in place.
// With `name` the file takes that name there instead of its own.
bool MoveFileKeepingOthers(RunContext& ctx, const std::string& path, const std::string& directory,
                           std::string_view name = {});

// Removes the file when it exists, then a file named NULL in the current directory.
void RemoveFile(RunContext& ctx, const std::string& path);

// True when the files differ after their first lines or either cannot be
// opened.
bool FilesDiffer(RunContext& ctx, const std::string& first, const std::string& second);

// True when the file cannot be opened for reading.
bool FileIsMissing(RunContext& ctx, const std::string& path);

// Opens a file of the data directories (or the MERGE input) for reading. A
// FIFO, device or anything else but a regular file under the name is not
// opened (it could block the run or never end) and is named in the log at
// level 1; nullptr then, as for a missing file.
std::unique_ptr<File> OpenDataFile(RunContext& ctx, const std::string& path, FileForm form);

// FileIsMissing through OpenDataFile.
bool DataFileIsMissing(RunContext& ctx, const std::string& path);

// The stored length in bytes; 0 when the file cannot be opened.
std::int32_t FileLength(RunContext& ctx, const std::string& path);

// Appends the byte 0x1A. False when the file could not be opened, written
// or closed.
bool AppendEndOfFileMark(RunContext& ctx, const std::string& path);

// The length of an open file; leaves it positioned at its start.
std::int32_t StreamLength(File& file);

// Creates a new file under a unique temporary name beside `target` (in its
// directory: a dot, the target's name, six random characters, '-' and the
// ProcessTag() when there is one, and kTemporarySuffix), never over an
// existing file or through a link. nullptr when none could be made;
// `error` then tells why.
std::unique_ptr<File> CreateTemporaryBeside(Platform& platform, const std::string& target, FileForm form,
                                            std::string& temporary, int& error);

// The end of every temporary file name.
inline constexpr std::string_view kTemporarySuffix = ".talven-tmp";

// The process tag a temporary file's name carries (CreateTemporaryBeside
// puts it after the unique characters); empty when it carries none.
std::string_view TemporaryOwner(std::string_view name);

// Removes what a killed run left under temporary names in `directory` (a
// directory text ending in a separator, or empty for the current one).
// A file whose process still runs (another net's run writing into a
// shared directory) is left alone.
void RemoveTemporaryLeftovers(RunContext& ctx, const std::string& directory);

// A file written under a temporary name in the target's directory and
// renamed over the target by Commit() once complete, so that a failed or
// killed run never leaves a truncated file under the real name. Close()
// keeps it under the temporary name, so that it can be checked (its CRC
// computed or verified) before it is committed. Without Commit() the
// temporary file is removed.
class ReplacingFile {
 public:
  ReplacingFile(Platform& platform, std::string target, FileForm form);
  ~ReplacingFile();
  ReplacingFile(const ReplacingFile&) = delete;
  ReplacingFile& operator=(const ReplacingFile&) = delete;

  bool is_open() const { return file_ != nullptr; }
  File& file() { return *file_; }
  // The system error of a failed open, write, close or rename.
  int error() const { return error_; }
  // Where the file lies until Commit(), and where it goes then.
  const std::string& temporaryPath() const { return temporary_; }
  const std::string& target() const { return target_; }

  // Closes the file, keeping it under its temporary name; false when any
  // write or the close failed.
  bool Close();
  // Closes if still open and renames into place; false (the temporary file
  // removed, the target untouched) when a write, the close or the rename
  // failed. With `replace` false an existing target makes the rename fail.
  bool Commit(bool replace = true);
  // Gives up: closes if still open and removes the temporary file.
  void Discard();

 private:
  Platform& platform_;
  std::string target_;
  std::string temporary_;
  std::unique_ptr<File> file_;
  int error_ = 0;
  bool closed_ = false;
  bool failed_ = false;
  bool done_ = false;
};

// The size of a file in bytes, taken without reading it; -1 when it cannot
// be opened.
std::int64_t FileSize(RunContext& ctx, const std::string& path);

}  // namespace talven
