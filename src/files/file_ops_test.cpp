#include "files/file_ops.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>

#include "core/build_variant.h"
#include "core/log.h"
#include "fault_platform.h"
#include "test_platform.h"

namespace talven {
namespace {

using testing::ContextTest;
using testing::FaultOp;
using testing::FaultPlatform;
using testing::WriteFault;

class FileOpsTest : public ContextTest {
 protected:
  // Lists through the platform's own search, in the order the search gives; nothing is sorted
  // here, so a comparison with more than one name would depend on that order.
  std::vector<std::string> Names(const std::string& dir) {
    std::vector<std::string> names;
    for (const DirEntry& e : platform.Search(dir + "*.*")) names.push_back(e.name);
    return names;
  }
  // Every entry of a directory, dot-files (temporary files) included.
  std::vector<std::string> AllEntries(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename().string());
    // The directory iterator promises no order; expected lists must therefore be written in sorted
    // order.
    std::sort(names.begin(), names.end());
    return names;
  }
};

TEST_F(FileOpsTest, CopyReplacesTheTargetByteForByte) {
  // The length is given because the data holds a NUL: 6 bytes of line, 0x1A, NUL and 4 of tail
  // make 12, where a plain literal would end after 7.
  const std::string data("line\r\n\x1A\0tail", 12);
  WriteFile("SRC.123", data);
  // At 25 bytes the old contents outlast the 12 new ones, so a target overwritten without being
  // cut would show its old tail.
  WriteFile("DST.123", "older and longer contents");
  EXPECT_TRUE(CopyFile(ctx, "SRC.123", "DST.123"));
  EXPECT_EQ(ReadFile("DST.123"), data);
  EXPECT_EQ(ReadFile("SRC.123"), data);
  // An empty source is still a source: the copy succeeds and empties the target, unlike a missing
  // one.
  WriteFile("EMPTY", "");
  EXPECT_TRUE(CopyFile(ctx, "EMPTY", "DST.123"));
  EXPECT_EQ(ReadFile("DST.123"), "");
  EXPECT_EQ(AllEntries("."), (std::vector<std::string>{"DST.123", "EMPTY", "SRC.123"}));
}

TEST_F(FileOpsTest, CopyOfAMissingSourceCreatesNothing) {
  EXPECT_FALSE(CopyFile(ctx, "MISSING", "DST"));
  EXPECT_FALSE(Exists("DST"));
  EXPECT_TRUE(platform.console.empty());
}

TEST_F(FileOpsTest, MoveIntoADirectory) {
  MakeDir("in");
  MakeDir("Master");
  WriteFile("in/NET200.123", "new");
  WriteFile("Master/net200.123", "old");
  // The directory is given DOS style and in another case; the target that
  // differs only in case is replaced, not doubled.
  EXPECT_TRUE(MoveFileToDirectory(ctx, "in\\NET200.123", "MASTER\\"));
  EXPECT_FALSE(Exists("in/NET200.123"));
  EXPECT_EQ(Names("Master/"), (std::vector<std::string>{"net200.123"}));
  EXPECT_EQ(ReadFile("Master/net200.123"), "new");
  // An empty directory means the file is deleted.
  WriteFile("in/BAD.123", "bad");
  EXPECT_TRUE(MoveFileToDirectory(ctx, "in/BAD.123", ""));
  EXPECT_FALSE(Exists("in/BAD.123"));
  EXPECT_FALSE(MoveFileToDirectory(ctx, "in/MISSING", "Master/"));
}

// A file taken in gets the mode of the files the run creates (0666 less the
// umask), whatever its sender or archive said: a world-writable segment in
// UPDATE could be rewritten by anyone before it is published. A renamed
// link and a file with another name elsewhere keep the mode they share
// with what they name.
TEST_F(FileOpsTest, FilesTakenInGetTheModeOfOurOwnFiles) {
  const mode_t mask = ::umask(027);
  {
    testing::TestPlatform strict;  // reads the umask as it starts
    RunContext run(strict, kDosBuild);
    for (const char* dir : {"mail", "update", "master", "bad", "outside"}) MakeDir(dir);
    struct Case {
      const char* name;
      mode_t mode;
    } cases[] = {{"HUB100.359", 0777}, {"HUB200.359", 04755}, {"HUB300.359", 0}, {"HUB400.359", 0640}};
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      WriteFile(std::string("mail/") + c.name, "segment");
      ASSERT_EQ(::chmod((std::string("mail/") + c.name).c_str(), c.mode), 0);
      ASSERT_TRUE(MoveFileToDirectory(run, std::string("mail/") + c.name, "update/"));
      struct stat st;
      ASSERT_EQ(::stat((std::string("update/") + c.name).c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 07777, 0640u);
      ASSERT_EQ(::chmod((std::string("update/") + c.name).c_str(), 0666), 0);
      ASSERT_TRUE(MoveFileToDirectory(run, std::string("update/") + c.name, "master/"));
      ASSERT_EQ(::stat((std::string("master/") + c.name).c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 07777, 0640u);
    }
    WriteFile("mail/HUB500.359", "segment");
    ASSERT_EQ(::chmod("mail/HUB500.359", 0777), 0);
    ASSERT_TRUE(strict.RenameNoReplace("mail/HUB500.359", "bad/HUB500.359"));
    struct stat st;
    ASSERT_EQ(::stat("bad/HUB500.359", &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);

    WriteFile("outside/shared", "x");
    ASSERT_EQ(::chmod("outside/shared", 0604), 0);
    ASSERT_EQ(::symlink("../outside/shared", "mail/HUB600.359"), 0);
    ASSERT_EQ(::link("outside/shared", "mail/HUB700.359"), 0);
    EXPECT_TRUE(strict.RenameFile("mail/HUB600.359", "bad/HUB600.359"));
    EXPECT_TRUE(strict.RenameFile("mail/HUB700.359", "bad/HUB700.359"));
    ASSERT_EQ(::stat("outside/shared", &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0604u);
  }
  ::umask(mask);
}

TEST_F(FileOpsTest, MoveOntoItselfKeepsTheFile) {
  MakeDir("in");
  WriteFile("in/NET200.123", "only copy");
  EXPECT_TRUE(MoveFileToDirectory(ctx, "in/NET200.123", "in/"));
  // The other spelling leads to the same directory. A move that copied and then removed its source
  // would destroy the only copy here.
  EXPECT_TRUE(MoveFileToDirectory(ctx, "in/NET200.123", "IN\\"));
  EXPECT_EQ(ReadFile("in/NET200.123"), "only copy");
}

TEST_F(FileOpsTest, MoveIntoAMissingDirectoryLeavesTheSource) {
  WriteFile("NET200.123", "data");
  EXPECT_FALSE(MoveFileToDirectory(ctx, "NET200.123", "nosuch/"));
  EXPECT_EQ(ReadFile("NET200.123"), "data");
}

// Every way the write of the target can fail: the source stays as it was,
// no partial target and no temporary file is left behind.
TEST_F(FileOpsTest, FailedMoveOrCopyLosesNothing) {
  struct Case {
    const char* what;
    FaultOp op;
    int nth;  // the source is opened and closed first
    int error;
    WriteFault writeFault;
  };
  const Case cases[] = {
      {"disk full", FaultOp::kWrite, 1, ENOSPC, WriteFault::kNothing},
      {"short write", FaultOp::kWrite, 1, EIO, WriteFault::kShort},
      {"close of the target fails", FaultOp::kClose, 2, EIO, WriteFault::kNothing},
      {"target cannot be created", FaultOp::kOpenForWriting, 1, EACCES, WriteFault::kNothing},
      {"rename into place fails", FaultOp::kRename, 1, EXDEV, WriteFault::kNothing},
  };
  const std::string data(100000, 'x');
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The cases share one working directory, so leftovers of one would be counted against the
    // next.
    std::filesystem::remove_all("in");
    std::filesystem::remove_all("out");
    MakeDir("in");
    MakeDir("out");
    WriteFile("in/NET200.123", data);
    // KEEP.123 is a bystander while the move is tested and the target itself when the copy is.
    WriteFile("out/KEEP.123", "previous");
    FaultPlatform faulty(platform);
    RunContext fctx(faulty, kDosBuild);
    faulty.SetWriteFault(c.writeFault);
    // The move renames; to another file system (EXDEV) it copies, then
    // removes the source.
    faulty.FailNth(FaultOp::kRename, 1, EXDEV, c.op == FaultOp::kRename);
    // For the rename case the call above already covers both renames of a move: the direct one,
    // whose failure sends it to copying, and the one that puts the finished copy into place.
    if (c.op != FaultOp::kRename) faulty.FailNth(c.op, c.nth, c.error);
    EXPECT_FALSE(MoveFileToDirectory(fctx, "in/NET200.123", "out/"));
    // Compared inside EXPECT_TRUE so that a mismatch does not print two texts of 100000
    // characters.
    EXPECT_TRUE(ReadFile("in/NET200.123") == data);
    EXPECT_EQ(AllEntries("out"), (std::vector<std::string>{"KEEP.123"}));

    // The copy starts from a reset platform, so that c.nth counts the copy's own calls and the
    // rename fault meant for the move does not reach it.
    faulty.Reset();
    faulty.SetWriteFault(c.writeFault);
    faulty.FailNth(c.op, c.nth, c.error);
    EXPECT_FALSE(CopyFile(fctx, "in/NET200.123", "out/KEEP.123"));
    EXPECT_EQ(ReadFile("out/KEEP.123"), "previous");
    EXPECT_EQ(AllEntries("out"), (std::vector<std::string>{"KEEP.123"}));
    EXPECT_EQ(AllEntries("in"), (std::vector<std::string>{"NET200.123"}));
  }
}

// A read that delivers less is read on; a source whose reads end before
// its length is never stored as a short copy. A move to another file
// system (no rename) copies the same way.
TEST_F(FileOpsTest, SourceThatCannotBeReadWholeIsNotCopied) {
  MakeDir("out");
  const std::string data(5000, 'x');
  for (bool readsEnd : {false, true}) {
    SCOPED_TRACE(readsEnd ? "reads end early" : "one short read");
    WriteFile("NET200.123", data);
    WriteFile("out/NET200.123", "previous");
    FaultPlatform faulty(platform);
    RunContext fctx(faulty, kDosBuild);
    // Without this fault the move would be a plain rename and read nothing. It strikes once only,
    // as the later rename of the finished copy has to succeed.
    faulty.FailNth(FaultOp::kRename, 1, EXDEV);
    faulty.FailNth(FaultOp::kRead, 1, EIO, readsEnd);
    EXPECT_EQ(MoveFileToDirectory(fctx, "NET200.123", "out/"), !readsEnd);
    EXPECT_EQ(ReadFile("out/NET200.123"), readsEnd ? "previous" : data);
    // After a complete move the source is gone, which ReadFile shows as an empty text.
    EXPECT_EQ(ReadFile("NET200.123"), readsEnd ? data : "");
    // The move may have used up the source and replaced the target, so both are written again for
    // the copy.
    WriteFile("NET200.123", data);
    WriteFile("out/NET200.123", "previous");
    faulty.FailNth(FaultOp::kRead, 1, EIO, readsEnd);
    EXPECT_EQ(CopyFile(fctx, "NET200.123", "out/NET200.123"), !readsEnd);
    EXPECT_EQ(ReadFile("out/NET200.123"), readsEnd ? "previous" : data);
    EXPECT_TRUE(TemporariesIn("out").empty());
  }
}

TEST_F(FileOpsTest, RemoveFileAlsoRemovesNull) {
  WriteFile("NULL", "");
  WriteFile("A.TMP", "x");
  RemoveFile(ctx, "a.tmp");
  EXPECT_FALSE(Exists("A.TMP"));
  EXPECT_FALSE(Exists("NULL"));
  // A missing first file must not keep NULL from being removed.
  WriteFile("NULL", "");
  RemoveFile(ctx, "MISSING.TMP");
  EXPECT_FALSE(Exists("NULL"));
  RemoveFile(ctx, "MISSING.TMP");  // neither exists: nothing happens
}

TEST_F(FileOpsTest, LengthsAndPresence) {
  WriteFile("A", "ab\r\n\x1A");
  WriteFile("E", "");
  // Stored bytes are counted: 2 letters, CR, LF and 0x1A make 5, so neither the line end nor the
  // end mark shortens the length.
  EXPECT_EQ(FileLength(ctx, "A"), 5);
  EXPECT_EQ(FileLength(ctx, "E"), 0);
  // Missing and empty files both give 0; only FileIsMissing tells them apart.
  EXPECT_EQ(FileLength(ctx, "MISSING"), 0);
  EXPECT_FALSE(FileIsMissing(ctx, "a"));
  EXPECT_TRUE(FileIsMissing(ctx, "MISSING"));
  MakeDir("DIR");
  // A directory exists under its name but cannot be read as a file, so it counts as missing.
  EXPECT_TRUE(FileIsMissing(ctx, "DIR"));
  auto f = platform.Open("A", OpenMode::kRead, FileForm::kBinary);
  ASSERT_TRUE(f);
  // Starting at 3 shows that the whole length is returned, not the 2 bytes left, and that the
  // position ends at 0 instead of being restored.
  f->Seek(3, Whence::kSet);
  EXPECT_EQ(StreamLength(*f), 5);
  EXPECT_EQ(f->Tell(), 0);
}

// A FIFO among the data files neither blocks nor counts as a file, and the
// log names it.
TEST_F(FileOpsTest, DataFilesAreRegularFilesOnly) {
  ASSERT_EQ(OpenLog(ctx), 0);
  MakeDir("mail");
  // Nobody writes to this FIFO, so an ordinary blocking open for reading would hang the test
  // instead of failing it.
  ASSERT_EQ(::mkfifo("mail/HUB300.TXT", 0600), 0);
  WriteFile("mail/HUB100.359", "x");
  EXPECT_TRUE(DataFileIsMissing(ctx, "mail/HUB300.TXT"));
  EXPECT_FALSE(DataFileIsMissing(ctx, "mail/HUB100.359"));
  EXPECT_TRUE(DataFileIsMissing(ctx, "mail/HUB200.359"));
  EXPECT_FALSE(OpenDataFile(ctx, "/dev/zero", FileForm::kBinary));
  // Closed before it is read back, so that the log is complete.
  CloseLog(ctx);
  const std::string log = LogText();
  EXPECT_NE(log.find("Skipping mail/HUB300.TXT - not a regular file"), std::string::npos) << log;
  EXPECT_NE(log.find("Skipping /dev/zero - not a regular file"), std::string::npos) << log;
  // A file that is merely missing gives the same result as the FIFO but is not logged.
  EXPECT_EQ(log.find("HUB200"), std::string::npos) << log;
}

TEST_F(FileOpsTest, EndOfFileMarkIsAppended) {
  WriteFile("OUT.123", "header\r\nline\r\n");
  AppendEndOfFileMark(ctx, "OUT.123");
  EXPECT_EQ(ReadFile("OUT.123"), "header\r\nline\r\n\x1A");
  // Appending must not create the file it is asked to mark.
  AppendEndOfFileMark(ctx, "MISSING");
  EXPECT_FALSE(Exists("MISSING"));
}

TEST_F(FileOpsTest, FilesDifferAfterTheHeader) {
  struct Case {
    const char* what;
    std::string first;
    std::string second;
    bool differ;
  };
  const std::string longLine(600, 'a');
  std::string big;  // more than a read block, so that the two files' blocks fall apart
  while (big.size() < 200000) big += "Host,250,Net,Place,Sysop,1-2-3,9600,CM\r\n";
  // A text without a line end is all first line, so abc and abd do not differ. In the large cases
  // one header takes 4 bytes and the other 602: equal bodies lie 598 bytes apart, and comparing
  // the raw files block by block would call them different.
  const Case cases[] = {
      {"only the header differs", "H1\r\nA\r\nB\r\n", "H2 longer\r\nA\r\nB\r\n", false},
      {"one more line", "H\r\nA\r\n", "H\r\nA\r\nB\r\n", true},
      {"one line differs", "H\r\nA\r\nB\r\n", "H\r\nA\r\nC\r\n", true},
      {"CR and 0x1A count", "H\r\nA\r\n", "H\r\nA\n", true},
      {"end mark counts", "H\r\nA\r\n\x1A", "H\r\nA\r\n", true},
      {"headers only", "H1\r\n", "H2\r\n", false},
      {"long lines equal", "H\r\n" + longLine + "\r\n", "H\r\n" + longLine + "\r\n", false},
      {"long lines differ at the end", "H\r\n" + longLine + "b\r\n", "H\r\n" + longLine + "c\r\n", true},
      {"long headers differ", longLine + "1\r\nA\r\n", longLine + "2\r\nA\r\n", false},
      {"no line end at all", "abc", "abd", false},
      {"large, equal", "H1\r\n" + big + "\x1A", longLine + "\r\n" + big + "\x1A", false},
      {"large, one byte differs", "H1\r\n" + big + "x", longLine + "\r\n" + big + "y", true},
      {"large, one is longer", "H1\r\n" + big, longLine + "\r\n" + big + "\x1A", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFile("ONE", c.first);
    WriteFile("TWO", c.second);
    EXPECT_EQ(FilesDiffer(ctx, "ONE", "TWO"), c.differ);
  }
  // ONE still exists from the last case, so each call has exactly one missing side.
  EXPECT_TRUE(FilesDiffer(ctx, "ONE", "MISSING"));
  EXPECT_TRUE(FilesDiffer(ctx, "MISSING", "ONE"));
}

}  // namespace
}  // namespace talven
