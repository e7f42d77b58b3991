#include "platform/platform.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <sstream>
#include <thread>

#include "platform/posix_platform.h"
#include "test_platform.h"

namespace talven {
namespace {

using testing::ScratchDirTest;

TEST(DosPatternTest, MatchesLikeDos) {
  struct Case {
    const char* name;
    const char* pattern;
    bool match;
  };
  const Case cases[] = {
      {"NET200.123", "NET200.*", true},
      {"NET200", "NET200.*", true},  // NAME.* also finds NAME
      {"net200.z23", "NET200.*", true},
      {"NET2000.123", "NET200.*", false},
      {"NET20", "NET200.*", false},
      {"1.MSG", "*.MSG", true},
      {"123.msg", "*.MSG", true},
      {"MSG", "*.MSG", false},
      {"1.MSG.BAK", "*.MSG", false},
      {"NET200.D23", "NET200.D*", true},
      {"NET200.d05", "NET200.D*", true},
      {"NET200.Z23", "NET200.D*", false},
      {"NET200", "NET200.D*", false},
      {"ANY", "*.*", true},
      {"A.B", "*.*", true},
      {"NET200.123", "NET200.1?3", true},
      {"NET200.13", "NET200.1?3", false},
      {"NODELIST.365", "NODELIST.???", true},
      {"", "*", true},
      {"abc", "", false},
  };
  for (const Case& c : cases) EXPECT_EQ(MatchesDosPattern(c.name, c.pattern), c.match) << c.name << " ~ " << c.pattern;
}

TEST(PathTest, PartsOfAPath) {
  EXPECT_EQ(NativePath("C:\\FIDO\\NET200.123"), "C:/FIDO/NET200.123");
  EXPECT_EQ(PathExtension("NET200.123"), "123");
  EXPECT_EQ(PathExtension("C:\\FIDO.NET\\NET200.123"), "NET\\NET200.123");  // after the FIRST '.'
  EXPECT_EQ(PathExtension("NET200"), "");
  EXPECT_EQ(PathExtension("NET200."), "");
  EXPECT_EQ(PathFileName("C:\\OUT\\NET200.123"), "NET200.123");
  EXPECT_EQ(PathFileName("out/NET200.123"), "NET200.123");
  EXPECT_EQ(PathFileName("NET200.123"), "NET200.123");
  EXPECT_EQ(PathDirectory("C:\\OUT\\NET200.123"), "C:\\OUT\\");
  EXPECT_EQ(PathDirectory("a/b/c"), "a/b/");
  EXPECT_EQ(PathDirectory("c"), "");
}

TEST(DosStampTest, WordsAndTwoSecondResolution) {
  LocalTime t{1999, 1, 7, 4, 9, 5, 3};
  DosStamp s = ToDosStamp(t);
  EXPECT_EQ(s.date, 7 | (1 << 5) | (19 << 9));
  EXPECT_EQ(s.time, 1 | (5 << 5) | (9 << 11));  // 3 seconds are stored as 1 (2 s units)
  LocalTime back = FromDosStamp(s);
  EXPECT_EQ(back.year, 1999);
  EXPECT_EQ(back.month, 1);
  EXPECT_EQ(back.day, 7);
  EXPECT_EQ(back.hour, 9);
  EXPECT_EQ(back.minute, 5);
  EXPECT_EQ(back.second, 2);
  // Years outside the 7-bit range are held at its ends.
  EXPECT_EQ(ToDosStamp(LocalTime{1970, 1, 1, 4, 0, 0, 0}).date >> 9, 0);
  EXPECT_EQ(ToDosStamp(LocalTime{2200, 1, 1, 4, 0, 0, 0}).date >> 9, 127);
}

class PosixPlatformTest : public ScratchDirTest {
 protected:
  std::string ReadAll(const std::string& path, FileForm form) {
    auto f = platform.Open(path, OpenMode::kRead, form);
    if (!f) return "<missing>";
    std::string out, line;
    while (f->ReadLine(line, 512)) out += line;
    return out;
  }
};

// A link planted at a name to be written is never written through, and a
// FIFO or device under any name opens at once and counts as no file; only
// the read that may take any file reads a FIFO.
TEST_F(PosixPlatformTest, OpensTakeRegularFilesAndNeverWriteThroughLinks) {
  WriteFile("outside", "precious");
  ASSERT_EQ(::symlink("outside", "link"), 0);
  ASSERT_EQ(::mkfifo("fifo", 0600), 0);
  WriteFile("plain", "text");
  struct Case {
    const char* path;
    OpenMode mode;
    bool opens;
  };
  const Case cases[] = {
      {"link", OpenMode::kWrite, false},       {"link", OpenMode::kAppend, false},
      {"link", OpenMode::kUpdate, false},      {"link", OpenMode::kCreateNew, false},
      {"link", OpenMode::kRead, true},         {"fifo", OpenMode::kRead, false},
      {"fifo", OpenMode::kWrite, false},       {"fifo", OpenMode::kAppend, false},
      {"fifo", OpenMode::kUpdate, false},      {"/dev/null", OpenMode::kRead, false},
      {"/dev/null", OpenMode::kAppend, false}, {"plain", OpenMode::kCreateNew, false},
      {"plain", OpenMode::kUpdate, true},      {"new", OpenMode::kCreateNew, true},
  };
  for (const Case& c : cases) {
    auto f = platform.Open(c.path, c.mode, FileForm::kBinary);
    EXPECT_EQ(f != nullptr, c.opens) << c.path << " mode " << static_cast<int>(c.mode);
    if (f) f->Close();
  }
  EXPECT_EQ(ReadFile("outside"), "precious");
  EXPECT_EQ(ReadFile("plain"), "text");
  EXPECT_FALSE(platform.Open("plain", OpenMode::kCreateNew, FileForm::kBinary));
  EXPECT_EQ(platform.LastError(), EEXIST);
  EXPECT_FALSE(platform.Open("fifo", OpenMode::kRead, FileForm::kBinary));
  EXPECT_EQ(platform.ErrorText(platform.LastError()), "Not a regular file");
  // A FIFO with a writer is read by the read that takes any file.
  pid_t writer = fork();
  if (writer == 0) {
    int fd = ::open("fifo", O_WRONLY);
    ssize_t put = ::write(fd, "piped\n", 6);
    _exit(put == 6 ? 0 : 1);
  }
  auto any = platform.Open("fifo", OpenMode::kReadAny, FileForm::kText);
  ASSERT_TRUE(any);
  std::string line;
  EXPECT_TRUE(any->ReadLine(line, 80));
  EXPECT_EQ(line, "piped\n");
  int status = 0;
  ::waitpid(writer, &status, 0);
}

TEST_F(PosixPlatformTest, TextModeIsDosText) {
  WriteFile("A.TXT",
            "one\r\ntwo\rthree\r\n\x1A"
            "after");
  EXPECT_EQ(ReadAll("A.TXT", FileForm::kText), "one\ntwo\rthree\n");
  EXPECT_EQ(ReadAll("A.TXT", FileForm::kBinary),
            "one\r\ntwo\rthree\r\n\x1A"
            "after");

  auto out = platform.Open("B.TXT", OpenMode::kWrite, FileForm::kText);
  ASSERT_TRUE(out);
  EXPECT_TRUE(out->Write("a\nb\n\nc"));
  EXPECT_TRUE(out->Print("%s=%03d\n", "x", 7));
  EXPECT_TRUE(out->Close());
  EXPECT_EQ(ReadFile("B.TXT"),
            "a\r\nb\r\n\r\nc"
            "x=007\r\n");

  auto bin = platform.Open("C.BIN", OpenMode::kWrite, FileForm::kBinary);
  ASSERT_TRUE(bin);
  bin->Write(std::string_view("a\nb\r\x1A\0", 6));
  EXPECT_TRUE(bin->Close());
  EXPECT_EQ(ReadFile("C.BIN"), std::string("a\nb\r\x1A\0", 6));
}

TEST_F(PosixPlatformTest, ReadLineArrivesInPiecesLikeFgets) {
  WriteFile("L.TXT", "abcdefgh\nij\n");
  auto f = platform.Open("L.TXT", OpenMode::kRead, FileForm::kText);
  ASSERT_TRUE(f);
  std::string line;
  ASSERT_TRUE(f->ReadLine(line, 5));
  EXPECT_EQ(line, "abcd");
  ASSERT_TRUE(f->ReadLine(line, 5));
  EXPECT_EQ(line, "efgh");
  ASSERT_TRUE(f->ReadLine(line, 5));
  EXPECT_EQ(line, "\n");
  ASSERT_TRUE(f->ReadLine(line, 5));
  EXPECT_EQ(line, "ij\n");
  EXPECT_FALSE(f->ReadLine(line, 5));
  EXPECT_TRUE(f->AtEnd());
}

TEST_F(PosixPlatformTest, SeekTellAndUpdateAreByteOffsets) {
  WriteFile("S.TXT", "ab\r\ncd\r\n");
  auto f = platform.Open("S.TXT", OpenMode::kUpdate, FileForm::kBinary);
  ASSERT_TRUE(f);
  ASSERT_TRUE(f->Seek(0, Whence::kEnd));
  EXPECT_EQ(f->Tell(), 8);
  f->Write("\x1A");
  EXPECT_TRUE(f->Close());
  EXPECT_EQ(ReadFile("S.TXT"), "ab\r\ncd\r\n\x1A");
  // Update never creates.
  EXPECT_EQ(platform.Open("NONE.TXT", OpenMode::kUpdate, FileForm::kBinary), nullptr);
  EXPECT_FALSE(Exists("NONE.TXT"));
}

// Reads go through a block buffer: line ends, end marks and positions must
// come out the same wherever a block boundary falls. The file is longer than
// any block, with a CR LF pair straddling every 4 KiB boundary.
TEST_F(PosixPlatformTest, BlockBoundariesChangeNothing) {
  std::string raw;
  for (std::size_t block = 1; block <= 40; ++block) {
    std::size_t boundary = block * 4096;
    while (raw.size() + 1 < boundary) raw += raw.size() % 97 == 0 ? '\r' : 'x';  // also lone CRs
    raw += "\r\n";
  }
  raw += "tail\r";  // a CR at the very end stays
  WriteFile("BIG.TXT", raw);
  std::string expected;
  for (std::size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] == '\r' && i + 1 < raw.size() && raw[i + 1] == '\n') continue;
    expected += raw[i];
  }

  for (std::size_t capacity : {std::size_t{2}, std::size_t{255}, std::size_t{5000}}) {
    auto f = platform.Open("BIG.TXT", OpenMode::kRead, FileForm::kText);
    ASSERT_TRUE(f);
    std::string all, line;
    std::int64_t offset = 0;
    while (f->ReadLine(line, capacity)) {
      ASSERT_LT(line.size(), capacity);
      all += line;
      // Tell() counts the stored bytes: a LF that ends a line stood after a CR.
      for (char c : line) offset += (c == '\n') ? 2 : 1;
      ASSERT_EQ(f->Tell(), offset) << "capacity " << capacity;
    }
    EXPECT_TRUE(all == expected) << "capacity " << capacity;
    EXPECT_TRUE(f->AtEnd());
  }

  // An end mark right after a boundary ends the text there; the CR before
  // it, the last byte of the block, stays. 15 CR LF pairs come before it.
  std::string marked = raw;
  marked[65536] = '\x1A';
  WriteFile("MARK.TXT", marked);
  std::string beforeMark = expected.substr(0, 65536 - 16) + "\r";
  EXPECT_TRUE(ReadAll("MARK.TXT", FileForm::kText) == beforeMark);
  auto f = platform.Open("MARK.TXT", OpenMode::kRead, FileForm::kText);
  ASSERT_TRUE(f);
  char bytes[70000];
  EXPECT_EQ(f->Read(bytes, sizeof bytes), 65536u - 15);
  EXPECT_TRUE(f->AtEnd());
}

// Text lines are scanned for LF, CR and the end mark many bytes at a time:
// each must be found wherever it stands in a line, at every line length.
TEST_F(PosixPlatformTest, LineEndsAreFoundAtEveryPosition) {
  std::string raw, expected;
  for (std::size_t length = 0; length <= 70; ++length) {
    std::string text(length, static_cast<char>('a' + length % 26));
    raw += text + "\r\n" + text + "\n" + text + "\rlone\r\n" + text + "\r";
    expected += text + "\n" + text + "\n" + text + "\rlone\n" + text + "\r";
  }
  raw += "\r\n";
  expected += "\n";
  WriteFile("LINES.TXT", raw);
  EXPECT_TRUE(ReadAll("LINES.TXT", FileForm::kText) == expected);
  for (std::size_t at = 0; at <= 40; ++at) {
    std::string text(at, 'x');
    WriteFile("MARK.TXT", text + "\x1A" + "\r\nhidden\r\n");
    EXPECT_EQ(ReadAll("MARK.TXT", FileForm::kText), text) << at;
  }
}

// Writes are gathered in a block buffer: what is stored, and every position
// told, must be the same whether a write fits the buffer, fills it, or is
// larger than it, and whatever the open mode.
TEST_F(PosixPlatformTest, WritesComeOutWhateverTheirSizes) {
  auto f = platform.Open("W.TXT", OpenMode::kWrite, FileForm::kText);
  ASSERT_TRUE(f);
  std::string stored;
  for (std::size_t i = 0; i < 3000; ++i) {
    std::string line(i % 61, static_cast<char>('a' + i % 26));
    ASSERT_TRUE(f->Write(line + "\n"));
    stored += line + "\r\n";
    if (i % 500 == 0) {
      ASSERT_EQ(f->Tell(), static_cast<std::int64_t>(stored.size()));
    }
  }
  // One write larger than the buffer, with line feeds, and a piece without.
  std::string big;
  for (std::size_t i = 0; i < 3000; ++i) big += "0123456789012345678901234567890123456789\n";
  ASSERT_TRUE(f->Write(big));
  for (std::size_t i = 0; i < 3000; ++i) stored += "0123456789012345678901234567890123456789\r\n";
  ASSERT_TRUE(f->Write("end"));
  stored += "end";
  EXPECT_EQ(f->Tell(), static_cast<std::int64_t>(stored.size()));
  ASSERT_TRUE(f->Close());
  EXPECT_TRUE(ReadFile("W.TXT") == stored);

  // Binary: a block of exactly the buffer's size, and more, after a few bytes.
  auto bin = platform.Open("W.BIN", OpenMode::kWrite, FileForm::kBinary);
  ASSERT_TRUE(bin);
  std::string bytes(3 * 65536 + 7, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 % 251);
  ASSERT_TRUE(bin->Write(std::string_view(bytes).substr(0, 3)));
  ASSERT_TRUE(bin->Write(std::string_view(bytes).substr(3, 65536)));
  ASSERT_TRUE(bin->Write(std::string_view(bytes).substr(3 + 65536)));
  EXPECT_EQ(bin->Tell(), static_cast<std::int64_t>(bytes.size()));
  ASSERT_TRUE(bin->Close());
  EXPECT_TRUE(ReadFile("W.BIN") == bytes);
  // Read back in pieces of every kind.
  auto in = platform.Open("W.BIN", OpenMode::kRead, FileForm::kBinary);
  ASSERT_TRUE(in);
  std::string back(bytes.size() + 10, '\0');
  std::size_t got = in->Read(back.data(), 5);
  got += in->Read(back.data() + got, 70000);
  got += in->Read(back.data() + got, 100);
  EXPECT_EQ(in->Tell(), static_cast<std::int64_t>(got));
  got += in->Read(back.data() + got, back.size() - got);
  EXPECT_EQ(got, bytes.size());
  EXPECT_TRUE(in->AtEnd());
  back.resize(got);
  EXPECT_TRUE(back == bytes);

  // Appending: positions count from the end, and writes go there even after
  // a seek; reads and writes of an update in turn see each other.
  WriteFile("A.LOG", "old\r\n");
  auto log = platform.Open("a.log", OpenMode::kAppend, FileForm::kText);
  ASSERT_TRUE(log);
  EXPECT_EQ(log->Tell(), 5);
  ASSERT_TRUE(log->Write("new\n"));
  EXPECT_EQ(log->Tell(), 10);
  ASSERT_TRUE(log->Seek(0, Whence::kSet));
  EXPECT_EQ(log->Tell(), 0);
  ASSERT_TRUE(log->Write("last\n"));
  EXPECT_EQ(log->Tell(), 16);
  ASSERT_TRUE(log->Close());
  EXPECT_EQ(ReadFile("A.LOG"), "old\r\nnew\r\nlast\r\n");

  auto up = platform.Open("A.LOG", OpenMode::kUpdate, FileForm::kText);
  ASSERT_TRUE(up);
  ASSERT_TRUE(up->Write("OLD"));
  std::string line;
  ASSERT_TRUE(up->ReadLine(line, 255));
  EXPECT_EQ(line, "\n");
  ASSERT_TRUE(up->ReadLine(line, 255));
  EXPECT_EQ(line, "new\n");
  ASSERT_TRUE(up->Write("LAST\n"));
  EXPECT_EQ(up->Tell(), 16);
  ASSERT_TRUE(up->Seek(-6, Whence::kCurrent));
  ASSERT_TRUE(up->ReadLine(line, 255));
  EXPECT_EQ(line, "LAST\n");
  EXPECT_FALSE(up->ReadLine(line, 255));
  ASSERT_TRUE(up->Close());
  EXPECT_EQ(ReadFile("A.LOG"), "OLD\r\nnew\r\nLAST\r\n");
}

TEST_F(PosixPlatformTest, ReadSeekAndWriteInterleaveWithBufferedLines) {
  WriteFile("M.TXT", "first\r\nsecond\r\nthird\r\n");
  auto f = platform.Open("M.TXT", OpenMode::kUpdate, FileForm::kText);
  ASSERT_TRUE(f);
  std::string line;
  ASSERT_TRUE(f->ReadLine(line, 255));
  EXPECT_EQ(f->Tell(), 7);
  // Read continues where the line ended, not where the block did.
  char bytes[4];
  ASSERT_EQ(f->Read(bytes, 3), 3u);
  EXPECT_EQ(std::string(bytes, 3), "sec");
  ASSERT_TRUE(f->ReadLine(line, 255));
  EXPECT_EQ(line, "ond\n");
  // A relative seek counts from the caller's position.
  ASSERT_TRUE(f->Seek(-8, Whence::kCurrent));
  ASSERT_TRUE(f->ReadLine(line, 255));
  EXPECT_EQ(line, "second\n");
  // A write after reads lands at the caller's position.
  ASSERT_TRUE(f->Seek(0, Whence::kSet));
  ASSERT_TRUE(f->ReadLine(line, 3));
  EXPECT_TRUE(f->Write("ND"));
  ASSERT_TRUE(f->Seek(0, Whence::kCurrent));
  ASSERT_TRUE(f->ReadLine(line, 255));
  EXPECT_EQ(line, "t\n");
  EXPECT_TRUE(f->Close());
  EXPECT_EQ(ReadFile("M.TXT"), "fiNDt\r\nsecond\r\nthird\r\n");
}

TEST_F(PosixPlatformTest, LetterCaseFallsBackToTheExistingEntry) {
  MakeDir("Master");
  WriteFile("Master/Net200.123", "old");
  // Reading through another case of directory and name.
  EXPECT_EQ(ReadAll("MASTER\\NET200.123", FileForm::kBinary), "old");
  EXPECT_EQ(ReadAll("master/net200.123", FileForm::kBinary), "old");
  // Creating under another case replaces the entry instead of adding one.
  auto out = platform.Open("MASTER/NET200.123", OpenMode::kWrite, FileForm::kBinary);
  ASSERT_TRUE(out);
  out->Write("new");
  ASSERT_TRUE(out->Close());
  EXPECT_EQ(ReadFile("Master/Net200.123"), "new");
  EXPECT_EQ(platform.Search("master/*.*").size(), 1u);
  // A rename onto another case of an existing name replaces that entry.
  WriteFile("Master/other", "other");
  ASSERT_TRUE(platform.RenameFile("MASTER/OTHER", "master/NET200.123"));
  EXPECT_EQ(ReadFile("Master/Net200.123"), "other");
  EXPECT_FALSE(Exists("Master/other"));
  // Removing through another case.
  EXPECT_TRUE(platform.RemoveFile("MASTER/net200.123"));
  EXPECT_FALSE(Exists("Master/Net200.123"));
  EXPECT_FALSE(platform.RemoveFile("MASTER/net200.123"));
  EXPECT_EQ(platform.LastError(), ENOENT);
}

// A rename that must not replace: a taken name, in any letter case, makes
// it fail and both files stay as they were.
TEST_F(PosixPlatformTest, RenameNoReplaceNeverReplaces) {
  WriteFile("netmail/.2.msg.tmp", "ours");
  WriteFile("netmail/2.MSG", "theirs");
  for (const char* taken : {"netmail/2.MSG", "netmail/2.msg"}) {
    EXPECT_FALSE(platform.RenameNoReplace("netmail/.2.msg.tmp", taken)) << taken;
    EXPECT_EQ(platform.LastError(), EEXIST);
    EXPECT_EQ(ReadFile("netmail/2.MSG"), "theirs");
    EXPECT_EQ(ReadFile("netmail/.2.msg.tmp"), "ours");
  }
  ASSERT_TRUE(platform.RenameNoReplace("netmail/.2.msg.tmp", "netmail/3.msg"));
  EXPECT_EQ(ReadFile("netmail/3.msg"), "ours");
  EXPECT_FALSE(Exists("netmail/.2.msg.tmp"));
  EXPECT_EQ(platform.Search("netmail/*.msg").size(), 2u);
}

TEST_F(PosixPlatformTest, ExactNameWinsOverOtherCases) {
  WriteFile("a.txt", "lower");
  WriteFile("A.TXT", "upper");
  EXPECT_EQ(ReadAll("a.txt", FileForm::kBinary), "lower");
  EXPECT_EQ(ReadAll("A.TXT", FileForm::kBinary), "upper");
  EXPECT_TRUE(platform.SameFile("a.txt", "./a.txt"));
  EXPECT_FALSE(platform.SameFile("a.txt", "A.TXT"));
  EXPECT_FALSE(platform.SameFile("a.txt", "missing"));
}

// A second name for a regular file: the same file, so that replacing one
// name by a rename leaves the other with the old bytes. A taken name, a
// missing file and a symbolic link (whose text would name another file from
// another directory) get no link.
TEST_F(PosixPlatformTest, LinkFileNamesRegularFilesOnly) {
  WriteFile("out/NET250.352", "previous");
  ASSERT_TRUE(platform.LinkFile("out/NET250.352", "SAVED.TMP"));
  EXPECT_TRUE(platform.SameFile("out/NET250.352", "SAVED.TMP"));
  WriteFile("NEW.TMP", "new edition");
  ASSERT_TRUE(platform.RenameFile("NEW.TMP", "out/NET250.352"));
  EXPECT_EQ(ReadFile("SAVED.TMP"), "previous");

  EXPECT_FALSE(platform.LinkFile("out/NET250.352", "SAVED.TMP"));
  EXPECT_EQ(platform.LastError(), EEXIST);
  EXPECT_FALSE(platform.LinkFile("out/MISSING.352", "OTHER.TMP"));
  EXPECT_EQ(platform.LastError(), ENOENT);
  ASSERT_EQ(::symlink("NET250.352", "out/LINK.352"), 0);
  EXPECT_FALSE(platform.LinkFile("out/LINK.352", "OTHER.TMP"));
  EXPECT_EQ(platform.LastError(), EPERM);
  EXPECT_FALSE(Exists("OTHER.TMP"));
}

// A received file is opened once: a link, a FIFO or a file with a second
// name is refused, and what is read through it stays what was opened, while
// the name tells whether it still names that file.
TEST_F(PosixPlatformTest, InboundFileIsOpenedOnceAndKnowsItsName) {
  WriteFile("outside", "precious");
  WriteFile("mail/HUB100.359", "genuine");
  ASSERT_EQ(::symlink("../outside", "mail/LINK.359"), 0);
  ASSERT_EQ(::link("outside", "mail/HARD.359"), 0);
  ASSERT_EQ(::mkfifo("mail/FIFO.359", 0600), 0);
  struct Case {
    const char* path;
    InboundRefusal refusal;
  } refused[] = {{"mail/LINK.359", InboundRefusal::kSymlink},
                 {"mail/HARD.359", InboundRefusal::kLinked},
                 {"mail/FIFO.359", InboundRefusal::kNotRegular},
                 {"mail", InboundRefusal::kNotRegular},
                 {"mail/NONE.359", InboundRefusal::kMissing}};
  for (const Case& c : refused) {
    SCOPED_TRACE(c.path);
    InboundRefusal refusal = InboundRefusal::kNone;
    EXPECT_FALSE(platform.OpenInbound(c.path, refusal));
    EXPECT_EQ(refusal, c.refusal);
  }

  InboundRefusal refusal = InboundRefusal::kError;
  auto in = platform.OpenInbound("mail/hub100.359", refusal);  // as DOS names match
  ASSERT_TRUE(in);
  EXPECT_EQ(refusal, InboundRefusal::kNone);
  EXPECT_EQ(in->Size(), 7);
  EXPECT_TRUE(in->StillNamedBy("mail/HUB100.359"));
  // Another file renamed over the name, then a link: the name no longer
  // names what was opened, and reading goes on in the file opened.
  WriteFile("mail/next", "swapped");
  ASSERT_EQ(::rename("mail/next", "mail/HUB100.359"), 0);
  EXPECT_FALSE(in->StillNamedBy("mail/HUB100.359"));
  ASSERT_EQ(::rename("mail/LINK.359", "mail/HUB100.359"), 0);
  EXPECT_FALSE(in->StillNamedBy("mail/HUB100.359"));
  char bytes[16] = {};
  EXPECT_EQ(in->file().Read(bytes, sizeof bytes), 7u);
  EXPECT_EQ(std::string(bytes), "genuine");
}

TEST_F(PosixPlatformTest, SearchFindsOrdinaryFilesOnly) {
  MakeDir("in/NET200.DIR");
  WriteFile("in/NET200.123", "x");
  WriteFile("in/net200.z23", "x");
  WriteFile("in/NET200", "x");
  WriteFile("in/.NET200.123.talven-tmp", "x");
  WriteFile("in/NET201.123", "x");
  auto found = platform.Search("IN\\NET200.*");
  std::vector<std::string> names;
  for (const DirEntry& e : found) names.push_back(e.name);
  EXPECT_EQ(names, (std::vector<std::string>{"NET200", "NET200.123", "net200.z23"}));
  EXPECT_TRUE(platform.Search("nosuchdir/*.*").empty());
  // The same directory searched with other patterns: what comes before the
  // first wildcard, in any case, and the extension-less NAME for NAME.*.
  WriteFile("in/1.MSG", "x");
  WriteFile("in/NET2.", "x");
  struct Case {
    const char* pattern;
    std::vector<std::string> names;
  };
  const Case cases[] = {
      {"in/net200.*", {"NET200", "NET200.123", "net200.z23"}},
      {"in/NET200.1?3", {"NET200.123"}},
      {"in/NET20?.123", {"NET200.123", "NET201.123"}},
      {"in/NET200", {"NET200"}},
      {"in/NET200.", {}},
      {"in/NET2.*", {"NET2."}},
      {"in/NET2*", {"NET2.", "NET200", "NET200.123", "NET201.123", "net200.z23"}},
      {"in/*.msg", {"1.MSG"}},
      {"in/?.MSG", {"1.MSG"}},
      {"in/NET200.Z23X", {}},
      {"in/*", {"1.MSG", "NET2.", "NET200", "NET200.123", "NET201.123", "net200.z23"}},
      {"in/.*.talven-tmp", {".NET200.123.talven-tmp"}},
  };
  for (const Case& c : cases) {
    names.clear();
    for (const DirEntry& e : platform.Search(c.pattern)) names.push_back(e.name);
    EXPECT_EQ(names, c.names) << c.pattern;
  }
}

// The platform keeps the listings of directories it has read. Whatever
// changes a directory, the next search and open must see the change.
class DirectoryListingTest : public PosixPlatformTest {
 protected:
  std::vector<std::string> Names(const std::string& pattern) {
    std::vector<std::string> names;
    for (const DirEntry& e : platform.Search(pattern)) names.push_back(e.name);
    return names;
  }
  bool Opens(const std::string& path) { return platform.Open(path, OpenMode::kRead, FileForm::kBinary) != nullptr; }
  void Create(const std::string& path, const std::string& contents) {
    auto f = platform.Open(path, OpenMode::kWrite, FileForm::kBinary);
    ASSERT_TRUE(f) << path;
    f->Write(contents);
    ASSERT_TRUE(f->Close());
  }
  // Lets the directories' times fall behind the clock far enough for a
  // listing read now to be kept for later calls.
  static void LetDirectoriesSettle() { std::this_thread::sleep_for(std::chrono::milliseconds(120)); }
  using Names_ = std::vector<std::string>;
};

TEST_F(DirectoryListingTest, ChangesThroughThePlatformAreSeenAtOnce) {
  MakeDir("d");
  WriteFile("d/KEEP.TXT", "k");
  LetDirectoriesSettle();
  for (int round = 0; round < 2; ++round) {  // the second round reads listings made by the first
    SCOPED_TRACE(round);
    EXPECT_EQ(Names("D\\*.*"), (Names_{"KEEP.TXT"}));
    EXPECT_FALSE(Opens("d/new.txt"));
    EXPECT_EQ(platform.LastError(), ENOENT);

    Create("d/NEW.TXT", "n");
    EXPECT_EQ(Names("d/*.*"), (Names_{"KEEP.TXT", "NEW.TXT"}));
    EXPECT_EQ(ReadAll("d/new.txt", FileForm::kBinary), "n");
    DosStamp stamp;
    EXPECT_TRUE(platform.GetStamp("d/New.Txt", stamp));
    // Creating under another case replaces the entry.
    Create("D/new.TXT", "again");
    EXPECT_EQ(Names("d/*.*"), (Names_{"KEEP.TXT", "NEW.TXT"}));
    EXPECT_EQ(ReadFile("d/NEW.TXT"), "again");

    ASSERT_TRUE(platform.RenameFile("d/new.txt", "d/Other.txt"));
    EXPECT_EQ(Names("d/*.*"), (Names_{"KEEP.TXT", "Other.txt"}));
    EXPECT_FALSE(Opens("d/NEW.TXT"));
    EXPECT_EQ(platform.LastError(), ENOENT);
    EXPECT_EQ(ReadAll("d/OTHER.TXT", FileForm::kBinary), "again");

    ASSERT_TRUE(platform.RemoveFile("D/OTHER.TXT"));
    EXPECT_EQ(Names("d/*.*"), (Names_{"KEEP.TXT"}));
    EXPECT_FALSE(Opens("d/other.txt"));
    EXPECT_FALSE(platform.GetStamp("d/other.txt", stamp));
    EXPECT_EQ(platform.LastError(), ENOENT);
    EXPECT_FALSE(platform.RemoveFile("d/other.txt"));
    EXPECT_EQ(platform.LastError(), ENOENT);

    // A directory made where a search looked is a directory, not a file.
    ASSERT_EQ(platform.MakeDirectory("d/SUB"), MakeDirResult::kCreated);
    EXPECT_TRUE(platform.IsDirectory("d/sub"));
    EXPECT_EQ(platform.Open("d/sub", OpenMode::kRead, FileForm::kBinary), nullptr);
    EXPECT_EQ(platform.LastError(), EISDIR);
    EXPECT_EQ(Names("d/*.*"), (Names_{"KEEP.TXT"}));
    EXPECT_EQ(platform.MakeDirectory("d/sub"), MakeDirResult::kOther);
    ASSERT_EQ(::rmdir("d/SUB"), 0);

    // A lock file made in a directory that was read.
    EXPECT_TRUE(platform.TryLock("d/TALVEN.LCK"));
    EXPECT_EQ(Names("d/*.LCK"), (Names_{"TALVEN.LCK"}));
    ASSERT_TRUE(platform.RemoveFile("d/talven.lck"));

    // A time set is the time the search reports.
    DosStamp want = ToDosStamp(LocalTime{2001, 2, 3, 6, 4, 5, 6});
    ASSERT_TRUE(platform.SetStamp("d/keep.txt", want));
    auto found = platform.Search("d/KEEP.*");
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].stamp.date, want.date);
    EXPECT_EQ(found[0].stamp.time, want.time);
    LetDirectoriesSettle();
  }
}

TEST_F(DirectoryListingTest, ChangesByOtherProgramsAreSeen) {
  MakeDir("in");
  WriteFile("in/A.TXT", "a");
  for (bool settled : {false, true}) {
    SCOPED_TRACE(settled ? "settled directory" : "directory just changed");
    if (settled) LetDirectoriesSettle();
    EXPECT_EQ(Names("in/*.*"), (Names_{"A.TXT"}));
    EXPECT_FALSE(Opens("in/b.txt"));
    // Made, replaced and removed behind the platform's back.
    WriteFile("in/B.TXT", "b");
    EXPECT_EQ(Names("in/*.*"), (Names_{"A.TXT", "B.TXT"}));
    EXPECT_EQ(ReadAll("in/b.txt", FileForm::kBinary), "b");
    // An exact name made beside one in another case wins from then on.
    WriteFile("in/b.txt", "lower");
    EXPECT_EQ(ReadAll("in/b.txt", FileForm::kBinary), "lower");
    ASSERT_EQ(::unlink("in/b.txt"), 0);
    ASSERT_EQ(::unlink("in/B.TXT"), 0);
    EXPECT_FALSE(Opens("in/b.txt"));
    EXPECT_EQ(Names("in/*.*"), (Names_{"A.TXT"}));
    // A file turned into a directory.
    ASSERT_EQ(::unlink("in/A.TXT"), 0);
    MakeDir("in/A.TXT");
    EXPECT_EQ(platform.Open("in/a.txt", OpenMode::kRead, FileForm::kBinary), nullptr);
    EXPECT_EQ(platform.LastError(), EISDIR);
    EXPECT_TRUE(Names("in/*.*").empty());
    ASSERT_EQ(::rmdir("in/A.TXT"), 0);
    WriteFile("in/A.TXT", "a");
    // An external program's files, and a change of the current directory.
    if (settled) LetDirectoriesSettle();
    EXPECT_FALSE(Opens("in/c.txt"));
    ASSERT_EQ(platform.Run({"sh", "-c", "echo c > in/C.TXT"}).exitStatus, 0);
    EXPECT_EQ(ReadAll("in/c.txt", FileForm::kBinary), "c\n");
    ASSERT_EQ(::unlink("in/C.TXT"), 0);
    EXPECT_FALSE(Opens("A.TXT"));
    ASSERT_EQ(::chdir("in"), 0);
    EXPECT_TRUE(Opens("a.txt"));
    EXPECT_EQ(Names("*.*"), (Names_{"A.TXT"}));
    ASSERT_EQ(::chdir(".."), 0);
    EXPECT_FALSE(Opens("a.txt"));
  }
}

TEST_F(PosixPlatformTest, OpeningADirectoryOrAMissingFileFails) {
  MakeDir("D");
  EXPECT_EQ(platform.Open("D", OpenMode::kRead, FileForm::kText), nullptr);
  EXPECT_EQ(platform.LastError(), EISDIR);
  EXPECT_EQ(platform.Open("D", OpenMode::kAppend, FileForm::kText), nullptr);
  EXPECT_EQ(platform.Open("d", OpenMode::kUpdate, FileForm::kText), nullptr);
  EXPECT_EQ(platform.LastError(), EISDIR);
  EXPECT_EQ(platform.Open("D", OpenMode::kUpdate, FileForm::kText), nullptr);
  EXPECT_EQ(platform.LastError(), EISDIR);
  EXPECT_EQ(platform.Open("missing", OpenMode::kRead, FileForm::kText), nullptr);
  EXPECT_EQ(platform.LastError(), ENOENT);
  EXPECT_EQ(platform.Open("missing", OpenMode::kUpdate, FileForm::kText), nullptr);
  EXPECT_EQ(platform.LastError(), ENOENT);
  // Update opens the entry of another case, and the exact name before it.
  WriteFile("Up.txt", "mixed");
  EXPECT_TRUE(platform.Open("UP.TXT", OpenMode::kUpdate, FileForm::kText));
  WriteFile("UP.TXT", "upper");
  auto up = platform.Open("UP.TXT", OpenMode::kUpdate, FileForm::kBinary);
  ASSERT_TRUE(up);
  std::string line;
  ASSERT_TRUE(up->ReadLine(line, 255));
  EXPECT_EQ(line, "upper");
  EXPECT_EQ(platform.Open("nodir/x", OpenMode::kWrite, FileForm::kText), nullptr);
  EXPECT_EQ(platform.LastError(), ENOENT);
  EXPECT_FALSE(platform.ErrorText(ENOENT).empty());
}

// An empty listing does not tell an empty directory from one the run may
// not read; DirectoryReadable does.
TEST_F(PosixPlatformTest, DirectoryReadableTellsAnEmptyDirectoryFromAnUnreadableOne) {
  MakeDir("Empty");
  WriteFile("file", "x");
  EXPECT_TRUE(platform.DirectoryReadable("Empty/"));
  EXPECT_TRUE(platform.DirectoryReadable("EMPTY/"));  // matched like any name
  EXPECT_FALSE(platform.DirectoryReadable("missing/"));
  EXPECT_FALSE(platform.DirectoryReadable("file"));
  if (::geteuid() != 0) {  // the superuser reads any directory
    MakeDir("Closed");
    ASSERT_EQ(::chmod("Closed", 0), 0);
    EXPECT_FALSE(platform.DirectoryReadable("Closed/"));
    ::chmod("Closed", 0700);
  }
}

TEST_F(PosixPlatformTest, MakeDirectoryResults) {
  EXPECT_EQ(platform.MakeDirectory("NEW\\"), MakeDirResult::kCreated);
  EXPECT_TRUE(platform.IsDirectory("new"));
  EXPECT_EQ(platform.MakeDirectory("new"), MakeDirResult::kOther);  // exists, in another case
  EXPECT_EQ(platform.LastError(), EEXIST);
  EXPECT_EQ(platform.MakeDirectory("nosuch/child"), MakeDirResult::kParentMissing);
  WriteFile("FILE", "x");
  EXPECT_EQ(platform.MakeDirectory("FILE/child"), MakeDirResult::kOther);
}

TEST_F(PosixPlatformTest, StampsAreReadAndSetAsDosWords) {
  WriteFile("S.TXT", "x");
  DosStamp want = ToDosStamp(LocalTime{1999, 1, 7, 4, 9, 5, 3});
  ASSERT_TRUE(platform.SetStamp("s.txt", want));
  DosStamp got;
  ASSERT_TRUE(platform.GetStamp("S.TXT", got));
  EXPECT_EQ(got.date, want.date);
  EXPECT_EQ(got.time, want.time);
  auto found = platform.Search("*.TXT");
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].stamp.date, want.date);
  EXPECT_EQ(found[0].stamp.time, want.time);
  EXPECT_FALSE(platform.GetStamp("missing", got));
  EXPECT_FALSE(platform.SetStamp("missing", want));
}

// A quiet platform shows nothing of the programs it runs (cron would mail
// an archiver's chatter), and prints nothing itself.
TEST_F(PosixPlatformTest, QuietPlatformSilencesConsoleAndPrograms) {
  const std::vector<std::string> chatter = {"sh", "-c", "echo chatter; echo noise >&2"};
  EXPECT_EQ(platform.Run(chatter).exitStatus, 0);
  EXPECT_NE(platform.console.find("chatter"), std::string::npos) << platform.console;
  platform.console.clear();
  platform.SetQuiet(true);
  EXPECT_EQ(platform.Run(chatter).exitStatus, 0);
  platform.Console("not shown");
  EXPECT_EQ(platform.console, "");
}

TEST_F(PosixPlatformTest, ProgramsAndWritableDirectories) {
  EXPECT_TRUE(platform.ProgramFound("sh"));
  EXPECT_TRUE(platform.ProgramFound("/bin/sh"));
  EXPECT_FALSE(platform.ProgramFound("no-such-program-talven"));
  WriteFile("script", "#!/bin/sh\n");
  EXPECT_FALSE(platform.ProgramFound("./script"));  // not executable
  MakeDir("Dir");
  EXPECT_TRUE(platform.DirectoryWritable("dir/"));  // matched without regard to case
  EXPECT_FALSE(platform.DirectoryWritable("script"));
  EXPECT_FALSE(platform.DirectoryWritable("missing"));
}

TEST_F(PosixPlatformTest, RunStartsProgramsWithoutAShell) {
  SpawnResult ok = platform.Run({"true"});
  EXPECT_EQ(ok.failure, SpawnFailure::kNone);
  EXPECT_EQ(ok.exitStatus, 0);
  SpawnResult status = platform.Run({"sh", "-c", "exit 3"});
  EXPECT_EQ(status.failure, SpawnFailure::kNone);
  EXPECT_EQ(status.exitStatus, 3);
  // Arguments reach the program as they are: no word splitting, no globbing.
  SpawnResult args = platform.Run({"sh", "-c", "[ \"$1\" = 'a b*;' ] && [ $# -eq 1 ]", "sh", "a b*;"});
  EXPECT_EQ(args.exitStatus, 0);
  SpawnResult missing = platform.Run({"no-such-program-talven"});
  EXPECT_EQ(missing.failure, SpawnFailure::kNotFound);
  EXPECT_EQ(platform.Run({}).failure, SpawnFailure::kNotFound);
}

// A program named without a '/' is looked up in the absolute directories
// of PATH only: an empty element, "." or a relative directory never starts
// a program planted where other people's files arrive.
TEST_F(PosixPlatformTest, ProgramsAreFoundInAbsolutePathDirectoriesOnly) {
  for (const char* path : {"planted", "rel/planted", "abs/found"}) {
    WriteFile(path, "#!/bin/sh\necho ran >> RAN\n");
    ASSERT_EQ(::chmod(path, 0755), 0);
  }
  const char* old = std::getenv("PATH");
  const std::string saved = old ? old : "";
  for (const std::string& path : {":rel:" + scratch + "/abs:" + saved, ".:rel:" + scratch + "/abs:" + saved,
                                  "rel::" + scratch + "/abs:" + saved + ":"}) {
    SCOPED_TRACE(path);
    ::setenv("PATH", path.c_str(), 1);
    EXPECT_EQ(platform.Run({"planted"}).failure, SpawnFailure::kNotFound);
    EXPECT_FALSE(Exists("RAN"));
    SpawnResult found = platform.Run({"found"});
    EXPECT_EQ(found.failure, SpawnFailure::kNone);
    EXPECT_EQ(found.exitStatus, 0);
    EXPECT_EQ(platform.Run({"sh", "-c", "exit 4"}).exitStatus, 4);
    ::unlink("RAN");
  }
  ::setenv("PATH", saved.c_str(), 1);
  // Named with a '/', the program is the one named.
  EXPECT_EQ(platform.Run({"./planted"}).exitStatus, 0);
  EXPECT_EQ(ReadFile("RAN"), "ran\n");
}

// What a program writes (an archiver lists member names as the archive
// gives them) reaches the console as plain lines: control bytes but the
// line feed as \xNN, standard error too, and a last line without its end
// ended, so that the run's next line starts a line of its own.
TEST_F(PosixPlatformTest, ProgramOutputReachesTheConsoleEscaped) {
  platform.console.clear();
  SpawnResult r =
      platform.Run({"sh", "-c", "printf 'Extracting NOTE\\n! forged\\033[2J\\n'; printf 'err\\r\\001x\\b\\177' >&2"});
  EXPECT_EQ(r.exitStatus, 0);
  EXPECT_EQ(platform.console, "Extracting NOTE\n! forged\\x1B[2J\nerr\\x0D\\x01x\\x08\\x7F\n");
  platform.console.clear();
  std::string many(100000, 'x');
  EXPECT_EQ(platform.Run({"sh", "-c", "head -c 100000 /dev/zero | tr '\\0' x; echo"}).exitStatus, 0);
  EXPECT_EQ(platform.console, many + "\n");
}

TEST_F(PosixPlatformTest, ExternalProgramsInheritNoOpenFiles) {
  auto f = platform.Open("OPEN.TXT", OpenMode::kWrite, FileForm::kText);
  ASSERT_TRUE(f);
  // The child lists its descriptors above 2: none of ours may be among them.
  SpawnResult r = platform.Run({"sh", "-c", "ls -l /proc/$$/fd | grep -q OPEN.TXT && exit 1; exit 0"});
  EXPECT_EQ(r.failure, SpawnFailure::kNone);
  EXPECT_EQ(r.exitStatus, 0);
}

TEST_F(PosixPlatformTest, LockIsExclusiveUntilReleased) {
  auto first = platform.TryLock("TALVEN.LCK");
  ASSERT_TRUE(first);
  EXPECT_TRUE(Exists("TALVEN.LCK"));
  // Another process cannot take it while we hold it.
  SpawnResult held = platform.Run({"flock", "-n", "TALVEN.LCK", "true"});
  if (held.failure == SpawnFailure::kNotFound) TALVEN_SKIP_MISSING("flock not installed");
  EXPECT_NE(held.exitStatus, 0);
  first.reset();
  EXPECT_EQ(platform.Run({"flock", "-n", "TALVEN.LCK", "true"}).exitStatus, 0);
  // A lock another process holds is reported as held.
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    execlp("flock", "flock", "-o", "-n", "TALVEN.LCK", "sh", "-c", "touch HELD; exec sleep 5 >/dev/null 2>&1",
           static_cast<char*>(nullptr));
    _exit(127);
  }
  for (int i = 0; i < 500 && !Exists("HELD"); ++i) usleep(10000);
  ASSERT_TRUE(Exists("HELD"));
  EXPECT_FALSE(platform.TryLock("talven.lck"));
  EXPECT_EQ(platform.LastError(), EWOULDBLOCK);
  kill(child, SIGTERM);
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(platform.TryLock("TALVEN.LCK"));
}

// A tag names one process for as long as it runs: not after it ended (a
// zombie not yet reaped has ended too), not another process that got the
// same id later (its start time differs), and nothing but id-start.
TEST_F(PosixPlatformTest, ProcessTagsNameLiveProcessesOnly) {
  const std::string own = platform.ProcessTag();
  ASSERT_NE(own.find('-'), std::string::npos);
  EXPECT_TRUE(platform.ProcessTagAlive(own));
  const std::string id = own.substr(0, own.find('-'));
  const long long start = std::stoll(own.substr(own.find('-') + 1));
  EXPECT_FALSE(platform.ProcessTagAlive(id + "-" + std::to_string(start + 1)));
  for (const std::string& bad : {std::string(), id, id + "-", "-" + std::to_string(start), "x" + own, own + "-1",
                                 std::string("0-") + std::to_string(start)})
    EXPECT_FALSE(platform.ProcessTagAlive(bad)) << bad;

  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    pause();
    _exit(0);
  }
  std::string tag;
  for (int i = 0; i < 500; ++i) {
    const std::string stat = ReadFile("/proc/" + std::to_string(child) + "/stat");
    std::size_t close = stat.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream fields(stat.substr(close + 2));
    std::string field;
    for (int n = 3; n <= 22 && fields >> field; ++n) {
    }
    tag = std::to_string(child) + "-" + field;
    break;
  }
  EXPECT_TRUE(platform.ProcessTagAlive(tag)) << tag;
  kill(child, SIGKILL);
  siginfo_t info{};
  waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOWAIT);  // a zombie now
  EXPECT_FALSE(platform.ProcessTagAlive(tag)) << tag;
  waitpid(child, nullptr, 0);
  EXPECT_FALSE(platform.ProcessTagAlive(tag)) << tag;
}

}  // namespace
}  // namespace talven

namespace talven {
namespace {

class EntryKindTest : public testing::ScratchDirTest {};

TEST_F(EntryKindTest, LinksAreSeenAsLinksAndNeverFollowedWhenATreeIsRemoved) {
  WriteFile("outside/KEEP.TXT", "precious");
  MakeDir("real");
  ASSERT_EQ(::symlink("real", "linked"), 0);  // a configured directory may be a link
  ASSERT_EQ(::symlink("../outside/KEEP.TXT", "real/HUB100.359"), 0);
  WriteFile("real/Plain.359", "x");
  struct Case {
    const char* path;
    EntryKind kind;
  } cases[] = {
      {"linked/HUB100.359", EntryKind::kSymlink}, {"linked/hub100.359", EntryKind::kSymlink},
      {"linked/PLAIN.359", EntryKind::kRegular},  {"linked", EntryKind::kSymlink},
      {"linked/", EntryKind::kDirectory},         {"real/NONE", EntryKind::kMissing},
  };
  for (const Case& c : cases) EXPECT_EQ(platform.KindOf(c.path), c.kind) << c.path;

  std::string first = platform.MakeUniqueDirectory("linked/.unpack-");
  std::string second = platform.MakeUniqueDirectory("linked/.unpack-");
  ASSERT_FALSE(first.empty());
  EXPECT_NE(first, second);
  EXPECT_EQ(platform.KindOf(first), EntryKind::kDirectory);
  WriteFile(first + "sub/deep/FILE", "x");
  ASSERT_EQ(::symlink("../../outside", (first + "sub/out").c_str()), 0);
  ASSERT_EQ(::symlink("../outside/KEEP.TXT", (first + "file-link").c_str()), 0);
  std::vector<KindedEntry> listed = platform.ListDirectory(first);
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[0].name, "file-link");
  EXPECT_EQ(listed[0].kind, EntryKind::kSymlink);
  EXPECT_EQ(listed[1].kind, EntryKind::kDirectory);
  EXPECT_TRUE(platform.RemoveTree(first));
  EXPECT_EQ(platform.KindOf(first), EntryKind::kMissing);
  EXPECT_EQ(ReadFile("outside/KEEP.TXT"), "precious");
  EXPECT_TRUE(platform.RemoveTree(second));
  EXPECT_TRUE(platform.RemoveTree(second));  // already gone
  EXPECT_EQ(platform.ListDirectory("linked").size(), 2u);

  // A link at the top of a tree to remove goes as a link; the directory it
  // points to stays with all it holds.
  EXPECT_TRUE(platform.RemoveTree("linked"));
  EXPECT_EQ(platform.KindOf("linked"), EntryKind::kMissing);
  EXPECT_EQ(ReadFile("real/Plain.359"), "x");
}

// Trees deeper than a path can name: the bytes at the bottom count against
// the bound of a program that is run, and removal goes all the way down.
TEST_F(EntryKindTest, TreesOfAnyDepthAreWatchedAndRemoved) {
  MakeDir("watched");
  SpawnLimits limits;
  limits.seconds = 20;
  limits.watchedDirectory = "watched";
  limits.byteLimit = 1 << 20;
  SpawnResult grown =
      platform.RunLimited({"sh", "-c",
                           "cd watched && i=0; while [ $i -lt 200 ]; do mkdir d && cd d || exit 1; i=$((i+1)); done; "
                           "head -c 3000000 /dev/zero > big; sleep 30"},
                          limits);
  EXPECT_EQ(grown.stopped, SpawnStop::kSize);

  MakeDir("deep");
  int fd = ::open("deep", O_RDONLY | O_DIRECTORY);
  ASSERT_GE(fd, 0);
  for (int level = 0; level < 3000; ++level) {
    if (level % 500 == 0) {
      int file = ::openat(fd, "HUB100.359", O_WRONLY | O_CREAT, 0644);
      ASSERT_GE(file, 0);
      ::close(file);
    }
    ASSERT_EQ(::mkdirat(fd, "directory-with-a-long-name", 0755), 0);
    int below = ::openat(fd, "directory-with-a-long-name", O_RDONLY | O_DIRECTORY);
    ASSERT_GE(below, 0);
    ::close(fd);
    fd = below;
  }
  ::close(fd);
  EXPECT_TRUE(platform.RemoveTree("deep"));
  EXPECT_EQ(platform.KindOf("deep"), EntryKind::kMissing);
}

}  // namespace
}  // namespace talven
