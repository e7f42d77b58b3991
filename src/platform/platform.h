// The wall between the program and the operating system. Every file, clock,
// process and console access goes through a Platform, so tests can fix the
// clock, keep files in a scratch directory or inject faults.
//
// Files are handled the way the network's DOS software handled them:
// - a path may use '\' or '/' between directories; '\' is read as '/';
// - names are matched without regard to letter case when the exact name is
//   absent, and a created file replaces an existing entry that differs from
//   its name only in case;
// - text mode drops the CR before a LF and ends the text at 0x1A when
//   reading, and writes "\n" as CR LF; binary mode passes bytes through.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace talven {

// Every mode but kReadAny opens regular files only, and never waits while
// opening: a FIFO or a device under the name counts as no file (the error
// is then kErrorNotRegular). The modes that write never follow a symbolic
// link at the name itself (the directories on the way may be links).
enum class OpenMode {
  kRead,       // existing file, reading
  kWrite,      // create or truncate, writing
  kAppend,     // create when missing, writing at the end
  kUpdate,     // existing file, reading and writing, not truncated
  kCreateNew,  // a new file, writing; fails with EEXIST when the name is taken
  kReadAny,    // existing file of any kind (a pipe too), reading
};

// The error of an open that found something other than a regular file.
inline constexpr int kErrorNotRegular = 100000;

enum class FileForm { kText, kBinary };

enum class Whence { kSet, kCurrent, kEnd };

// An open file. Positions (Tell, Seek) are byte offsets in the stored file
// in both forms, as they were on DOS.
class File {
 public:
  virtual ~File() = default;

  // Reads one line like fgets with a buffer of `capacity` bytes: at most
  // capacity-1 characters, up to and including the line feed. A longer line
  // arrives in pieces. Returns false when nothing could be read (end of file,
  // or 0x1A in text mode).
  virtual bool ReadLine(std::string& line, std::size_t capacity) = 0;
  // Reads up to `size` bytes (text translation applies in text mode).
  virtual std::size_t Read(void* buffer, std::size_t size) = 0;
  // Writes the bytes; in text mode each '\n' is written as CR LF.
  virtual bool Write(std::string_view data) = 0;
  virtual bool Seek(std::int64_t offset, Whence whence) = 0;
  virtual std::int64_t Tell() = 0;
  // True once a read met the end of the file (or 0x1A in text mode).
  virtual bool AtEnd() const = 0;
  // True when a write failed since the file was opened.
  virtual bool WriteFailed() const = 0;
  // The system error of the first write or close that failed, 0 when none
  // did (or it is not known).
  virtual int Error() const { return 0; }
  // Flushes and closes; false when anything written was not stored.
  virtual bool Close() = 0;
  // Hands what was written so far to the system; false on a write error.
  virtual bool Flush() { return !WriteFailed(); }

  // printf-style convenience over Write.
  bool Print(const char* format, ...) __attribute__((format(printf, 2, 3)));
};

// A received file opened once for reading. What the run reads through it
// is the file it judged, whatever another program does to the name
// meanwhile; before the name is removed or renamed, StillNamedBy tells
// whether it still names that file.
class InboundFile {
 public:
  virtual ~InboundFile() = default;
  virtual File& file() = 0;
  // The size of the opened file, as its descriptor tells it.
  virtual std::int64_t Size() = 0;
  // True when `path` (a symbolic link there not followed) still names the
  // file that was opened.
  virtual bool StillNamedBy(const std::string& path) = 0;
};

// Why a received file was not opened.
enum class InboundRefusal {
  kNone,
  kMissing,     // no file of that name (any more)
  kSymlink,     // a symbolic link at the name
  kNotRegular,  // a FIFO, device, directory or the like
  kLinked,      // a regular file with more than one name (hard links)
  kError,       // it could not be opened: LastError() tells why
};

// The two 16-bit words of a DOS file stamp (local time):
// date = day | month << 5 | (year - 1980) << 9, time = seconds/2 | minutes << 5 | hours << 11.
struct DosStamp {
  std::uint16_t date = 0;
  std::uint16_t time = 0;
};

struct LocalTime {
  int year = 1980;
  int month = 1;    // 1..12
  int day = 1;      // 1..31
  int weekday = 2;  // 0 = Sunday
  int hour = 0;
  int minute = 0;
  int second = 0;
  int utcOffsetMinutes = 0;  // local time minus UTC (east positive); 0 for file stamps
};

struct DirEntry {
  std::string name;  // file name only, as stored
  DosStamp stamp;
};

// Why a directory could not be created, in the terms the program judges.
enum class MakeDirResult { kCreated, kParentMissing, kNoMemory, kNoSpace, kOther };

enum class SpawnFailure { kNone, kNotFound, kArgumentsTooLong, kNoMemory, kOther };

// Why a program was stopped before it ended by itself: at a bound, or
// because the run received a stop signal (the program was then not started,
// or stopped with its process group).
enum class SpawnStop { kNone, kTime, kSize, kStopSignal };

struct SpawnResult {
  SpawnFailure failure = SpawnFailure::kNone;
  int exitStatus = 0;  // valid when failure is kNone
  int error = 0;       // system error number when the start failed
  SpawnStop stopped = SpawnStop::kNone;
  // The signal that ended the program, 0 when it exited by itself (its
  // exit status is then 128 + the signal); a stop at a bound is kSIGKILL
  // with `stopped` set.
  int signal = 0;
};

// The room left on the file system of a directory, as the system tells it
// to this process: bytes that may still be written and files that may
// still be made; -1 when not known.
struct DiskRoom {
  std::int64_t bytes = -1;
  std::int64_t files = -1;
};

// Bounds on a program that is run: it is killed, with everything it
// started, once it has worked `seconds` (0: no bound) or once the files
// below `watchedDirectory` (none when empty) have grown by more than
// `byteLimit` bytes, each entry counted as at least one 4 KB block.
struct SpawnLimits {
  int seconds = 0;
  std::string watchedDirectory;
  std::int64_t byteLimit = 0;
};

// What a directory entry is, as the entry itself says: a symbolic link is
// reported as a link, never as what it points to.
enum class EntryKind { kMissing, kRegular, kDirectory, kSymlink, kOther };

struct KindedEntry {
  std::string name;  // file name only, as stored
  EntryKind kind = EntryKind::kOther;
};

// Who owns a directory: the user id and, when the system knows it, the
// user's name (empty otherwise).
struct DirectoryOwner {
  bool known = false;
  unsigned uid = 0;
  std::string name;
};

// An advisory lock held while the object lives.
class Lock {
 public:
  virtual ~Lock() = default;
};

class Platform {
 public:
  virtual ~Platform() = default;

  // Opens a file; nullptr on failure, with LastError() telling why.
  virtual std::unique_ptr<File> Open(const std::string& path, OpenMode mode, FileForm form) = 0;
  // The system error number of the last failed call.
  virtual int LastError() const = 0;
  // The platform's message text for a system error number.
  virtual std::string ErrorText(int error) const = 0;

  // Opens a received file once, in binary form: never through a symbolic
  // link at the name, never waiting (a FIFO is refused, not waited for), a
  // regular file with one name only. nullptr with `refusal` telling why.
  virtual std::unique_ptr<InboundFile> OpenInbound(const std::string& path, InboundRefusal& refusal);

  virtual bool RemoveFile(const std::string& path) = 0;
  // Renames within one file system, replacing the target. A regular file
  // renamed gets the mode of the files the run creates (0666 less the
  // umask), whatever mode it had: it is taken into the run's directories.
  virtual bool RenameFile(const std::string& from, const std::string& to) = 0;
  // Renames like RenameFile, but fails with EEXIST when the target exists,
  // so that a file another program made meanwhile is never replaced.
  virtual bool RenameNoReplace(const std::string& from, const std::string& to) { return RenameFile(from, to); }
  // Gives the regular file `from` the second name `to`, which must not
  // exist; a symbolic link under `from` is not followed (and not linked).
  // False with LastError() when no link can be made (another file system,
  // one without links, a name taken): the caller then copies.
  virtual bool LinkFile(const std::string& from, const std::string& to) {
    (void)from;
    (void)to;
    return false;
  }
  virtual MakeDirResult MakeDirectory(const std::string& path) = 0;
  virtual bool IsDirectory(const std::string& path) = 0;
  virtual std::string CurrentDirectory() = 0;
  // Makes `path` the current directory; false with LastError() on failure.
  virtual bool ChangeDirectory(const std::string& path) {
    (void)path;
    return false;
  }

  // Wildcard search over ordinary files (no directories; dot-files only for
  // a pattern that begins with '.') with DOS matching, without regard to case. `pattern` is a directory part and a
  // name pattern such as NET200.* or *.MSG. Results are sorted by name.
  virtual std::vector<DirEntry> Search(const std::string& pattern) = 0;

  virtual bool GetStamp(const std::string& path, DosStamp& stamp) = 0;
  virtual bool SetStamp(const std::string& path, DosStamp stamp) = 0;

  virtual LocalTime Now() = 0;
  // Waits `seconds` seconds of real time.
  virtual void Sleep(int seconds) { (void)seconds; }

  // Runs a program with the argument vector (argv[0] is the program: a name
  // with a '/' as given, any other found in the absolute directories of
  // PATH, never in a relative one such as "." or an empty element), waits
  // for it and gives its exit status. No shell is involved.
  virtual SpawnResult Run(const std::vector<std::string>& argv) = 0;
  // The same within bounds. Standard input is empty, so that a program
  // never waits for an answer nobody gives.
  virtual SpawnResult RunLimited(const std::vector<std::string>& argv, const SpawnLimits& limits) {
    (void)limits;
    return Run(argv);
  }

  // Standard output.
  virtual void Console(std::string_view text) = 0;
  // Standard error.
  virtual void ErrorConsole(std::string_view text) { (void)text; }
  // A quiet platform prints nothing on standard output, and the programs it
  // runs get none either; standard error stays open.
  virtual void SetQuiet(bool quiet) { (void)quiet; }

  // True when `name` (no directory part: searched on PATH; with one: that
  // file) is a program that could be run.
  virtual bool ProgramFound(const std::string& name) {
    (void)name;
    return false;
  }
  // True when this user may create files in the directory `path`.
  virtual bool DirectoryWritable(const std::string& path) {
    (void)path;
    return false;
  }

  // True when both paths name one and the same existing file (also through
  // another letter case or another spelling of the path).
  virtual bool SameFile(const std::string& first, const std::string& second) {
    (void)first;
    (void)second;
    return false;
  }

  // What the last component of `path` is, without following a symbolic
  // link there (the directories on the way are followed, so a configured
  // directory may itself be a link). The name is matched like Open matches.
  virtual EntryKind KindOf(const std::string& path) {
    (void)path;
    return EntryKind::kOther;
  }
  // Creates a new directory, readable by the owner only, whose name is
  // `prefix` (a directory part and the start of a name) followed by six
  // characters that make it unique. Its path with a final separator, or
  // empty when it could not be made.
  virtual std::string MakeUniqueDirectory(const std::string& prefix) {
    (void)prefix;
    return std::string();
  }
  // Every entry of a directory but "." and "..", dot-files included, in
  // name order; empty when it cannot be read.
  virtual std::vector<KindedEntry> ListDirectory(const std::string& directory) {
    (void)directory;
    return {};
  }
  // True when the directory's entries can be read; an empty listing does
  // not tell an empty directory from one the run may not read.
  virtual bool DirectoryReadable(const std::string& directory) {
    (void)directory;
    return true;
  }
  // Removes a directory with everything below it. A symbolic link inside is
  // removed as a link: what it points to is never touched. True when the
  // directory is gone.
  virtual bool RemoveTree(const std::string& directory) {
    (void)directory;
    return false;
  }

  // The room left on the file system that holds `directory`.
  virtual DiskRoom RoomIn(const std::string& directory) {
    (void)directory;
    return DiskRoom{};
  }

  // True when the run has the superuser's rights (effective user id 0).
  virtual bool RunsAsSuperuser() { return false; }
  // The owner of the directory `path` (not known when it cannot be looked at).
  virtual DirectoryOwner OwnerOf(const std::string& path) {
    (void)path;
    return DirectoryOwner{};
  }

  // Takes an exclusive advisory lock on the file `path`, creating it when
  // missing, without waiting and without following a symbolic link at the
  // name. nullptr when the lock is not available: LastError() is then
  // EWOULDBLOCK when another process holds it, kErrorNotRegular when the
  // name is a link or anything else but a regular file, or the error that
  // kept the lock file from being opened.
  virtual std::unique_ptr<Lock> TryLock(const std::string& path) {
    (void)path;
    return std::make_unique<Lock>();
  }

  // From now on an interrupt, termination or hang-up signal does not end
  // the process: it is only recorded, and the run stops at its next step.
  virtual void CatchStopSignals() {}
  // The stop signal recorded since CatchStopSignals(), 0 while none came.
  // A program being waited for is stopped within a second of it.
  virtual int StopSignal() { return 0; }

  // A text that tells this process from every other one that runs or ever
  // ran on the machine (its id and its start time; digits and '-' only).
  // Names of private files and directories carry it, so that another run
  // removes only those whose process has ended. Empty when not known.
  virtual std::string ProcessTag() { return std::string(); }
  // True when the process a ProcessTag() text names is still running.
  virtual bool ProcessTagAlive(std::string_view tag) {
    (void)tag;
    return false;
  }
};

// The platform's separator between directories.
inline constexpr char kPathSeparator = '/';

// A configured path with every '\' read as the separator.
std::string NativePath(std::string_view path);

// DOS wildcard match of a file name against a pattern, without regard to
// case: '*' and '?' as on DOS, and NAME.* also matches NAME without extension.
bool MatchesDosPattern(std::string_view name, std::string_view pattern);

DosStamp ToDosStamp(const LocalTime& time);
LocalTime FromDosStamp(DosStamp stamp);

// The extension of a path: everything after its first '.' (empty when none).
std::string_view PathExtension(std::string_view path);

// The position of the first '.' of the file name part of a path, npos when
// the name has none (a '.' in a directory name is not the extension's).
std::size_t ExtensionDot(std::string_view path);

// The file name part of a path (after the last separator, '\' or '/').
std::string_view PathFileName(std::string_view path);
// The directory part including its final separator (empty when none).
std::string_view PathDirectory(std::string_view path);

}  // namespace talven
