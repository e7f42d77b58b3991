#include "netmail/message_writer.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "base/text.h"
#include "core/build_variant.h"
#include "core/log.h"
#include "fault_platform.h"
#include "files/file_ops.h"
#include "test_platform.h"

namespace talven {
namespace {

using testing::ContextTest;

// Reads a little-endian header word: bytes 93 01 give 0x0193. The casts through uint8_t matter
// because a signed char of 0x93 would otherwise widen to a negative int and set the high bits. The
// message must reach past offset + 1.
std::uint16_t WordAt(const std::string& m, std::size_t offset) {
  return static_cast<std::uint16_t>(static_cast<std::uint8_t>(m[offset]) | static_cast<std::uint8_t>(m[offset + 1])
                                                                               << 8);
}

// The NUL-padded text of a header field.
std::string FieldAt(const std::string& m, std::size_t offset, std::size_t size) {
  std::string field = m.substr(offset, size);
  // A field without a NUL comes back at its full size, since find then returns npos.
  return field.substr(0, field.find('\0'));
}

class MessageWriterTest : public ContextTest {
 protected:
  void SetUp() override {
    ContextTest::SetUp();
    MakeDir("netmail");
    // The trailing slash means MessageFilePath adds no separator of its own.
    ctx.settings.Messages = "netmail/";
    ctx.settings.OwnZone = 1;
    ctx.settings.OwnNet = 123;
    ctx.settings.OwnNode = 0;
    ctx.settings.LogLevel = 5;
    // The date field lies inside the bytes the MSGID serial is computed from, so a known clock is
    // needed for byte-exact comparisons.
    platform.SetDate(1999, 1, 7, 13, 5, 9);
    ASSERT_EQ(OpenLog(ctx), 0);
  }
  // The log as written so far (closing and reopening it stores what is buffered).
  std::string Log() {
    CloseLog(ctx);
    std::string text = LogText();
    OpenLog(ctx);
    return text;
  }
  void TearDown() override {
    CloseLog(ctx);
    ContextTest::TearDown();
  }

  // Directory iteration has no defined order, hence the sort. Dot names are listed too, so a
  // temporary file left behind would break the exact comparisons below.
  std::vector<std::string> MessageNames() {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator("netmail")) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
};

// The expected values are the standard check results of both CRC variants for the digits 1 to 9.
// Empty input never enters the loop and returns the start value 0.
TEST(MessageCrc, CheckValues) {
  EXPECT_EQ(Crc16Arc("123456789"), 0xBB3D);
  EXPECT_EQ(Crc16Xmodem("123456789"), 0x31C3);
  EXPECT_EQ(Crc16Arc(""), 0);
}

// One submission, byte for byte: header fields, control lines, text, no NUL after.
TEST_F(MessageWriterTest, SubmissionLayoutByteForByte) {
  ctx.settings.Submit = "1:1/0";
  ctx.settings.SubmitCrash = 'Y';
  ctx.settings.SubmitIntl = 'Y';
  AppendMessageText(ctx, "\rSegment update");
  WriteNetmailMessage(ctx, "netmail/../out/NET123.Z07", 0, MessageKind::kSubmit);

  std::string expected(190, '\0');
  auto put = [&expected](std::size_t offset, std::string_view text) { expected.replace(offset, text.size(), text); };
  put(0, "TALVEN V1.10wb(DOS)");
  put(36, "Coordinator");
  put(72, "netmail/../out/NET123.Z07");
  put(144, "07 Jan 99  13:05:09");
  put(166, std::string_view("\x00\x00", 2));  // destination node 0
  put(168, std::string_view("\x00\x00", 2));  // origin node 0
  put(172, std::string_view("\x7B\x00", 2));  // origin net 123
  put(174, std::string_view("\x01\x00", 2));  // destination net 1
  put(186, std::string_view("\x93\x01", 2));  // private, crash, file, kill-sent, local
  std::string serial = Format("%04X%04X", Crc16Arc(std::string_view(expected.data(), 165)),
                              Crc16Xmodem(std::string_view(expected.data(), 165)));
  expected += "\001MSGID: 1:123/0 " + serial + "\r";
  expected += "\001INTL 1:1/0 1:123/0\r";
  expected += "\rSegment update\r";

  ASSERT_EQ(MessageNames(), std::vector<std::string>{"2.msg"});
  EXPECT_EQ(ReadFile("netmail/2.msg"), expected);
  EXPECT_TRUE(ctx.messageText.empty());
}

TEST_F(MessageWriterTest, AttributesAndIntlLine) {
  struct Case {
    MessageKind kind;
    NotifyOptions options;  // on, crash, hold, intl, normal
    std::uint16_t attributes;
    bool intl;
  };
  // Every value contains 0x0181 (private, kill-sent, local), which Normal does not clear. Crash
  // adds 0x0002, Hold 0x0200 and a submission 0x0010 for its file, so a held submission is 0x0181
  // + 0x0200 + 0x0010 = 0x0391.
  const Case cases[] = {
      {MessageKind::kReceipt, {'Y', 'N', 'N', 'N', 'N'}, 0x0181, false},
      {MessageKind::kReceipt, {'Y', 'Y', 'N', 'N', 'Y'}, 0x0181, false},  // Normal clears Crash
      {MessageKind::kErrors, {'Y', 'Y', 'N', 'N', 'N'}, 0x0183, false},
      {MessageKind::kErrors, {'Y', 'N', 'Y', 'Y', 'N'}, 0x0381, true},
      {MessageKind::kSelf, {'Y', 'Y', 'Y', 'Y', 'N'}, 0x0383, true},
      {MessageKind::kSubmit, {'Y', 'N', 'Y', 'N', 'N'}, 0x0391, false},
      {MessageKind::kSubmit, {'Y', 'Y', 'Y', 'N', 'Y'}, 0x0191, false},
  };
  // Both destinations lie in the own zone 1, so the INTL line depends on the option alone.
  ctx.settings.Submit = "1:25/0";
  ctx.segments[3].Zone = 1;
  ctx.segments[3].Net = 123;
  ctx.segments[3].Node = 45;
  long number = 1;
  for (const Case& c : cases) {
    ++number;
    // All three notify settings get the same options, so a row needs only its kind to select them.
    // The submit options are separate settings and are copied one by one.
    ctx.settings.NotifyReceipt = ctx.settings.NotifyErrors = ctx.settings.NotifySelf = c.options;
    ctx.settings.SubmitCrash = c.options.crash;
    ctx.settings.SubmitHold = c.options.hold;
    ctx.settings.SubmitIntl = c.options.intl;
    ctx.settings.SubmitNormal = c.options.normal;
    WriteNetmailMessage(ctx, "Notification", 3, c.kind);
    std::string m = ReadFile(Format("netmail/%ld.msg", number));
    // Stops the test before WordAt would index beyond a short or empty message.
    ASSERT_GT(m.size(), 190u) << number;
    EXPECT_EQ(WordAt(m, 186), c.attributes) << number;
    std::string intl = c.kind == MessageKind::kSubmit ? "\001INTL 1:25/0 1:123/0\r" : "\001INTL 1:123/45 1:123/0\r";
    EXPECT_EQ(m.find(intl) != std::string::npos, c.intl) << number;
  }
}

TEST_F(MessageWriterTest, AddressingAndNames) {
  // Notify address without zone: own zone, header and INTL agree.
  ctx.settings.OwnZone = 2;
  ctx.settings.OwnNet = 250;
  ctx.settings.NotifyReceipt.intl = 'Y';
  // The entry's own numbers differ from its notify address, so finding net 123 and node 45 in the
  // header shows that the notify address wins.
  ctx.segments[1].Zone = 2;
  ctx.segments[1].Net = 250;
  ctx.segments[1].Node = 100;
  ctx.segments[1].NotifyAddress = "123/45";
  // Longer than the field: the 36 bytes keep 35 characters and a closing NUL. The 100-character
  // subject is likewise cut to 71.
  ctx.segments[1].SubmitterName = std::string(50, 'N');
  WriteNetmailMessage(ctx, std::string(100, 'S'), 1, MessageKind::kReceipt);
  std::string m = ReadFile("netmail/2.msg");
  EXPECT_EQ(WordAt(m, 174), 123);
  EXPECT_EQ(WordAt(m, 166), 45);
  EXPECT_NE(m.find("\001INTL 2:123/45 2:250/0\r"), std::string::npos);
  EXPECT_EQ(FieldAt(m, 36, 36), std::string(35, 'N'));
  EXPECT_EQ(FieldAt(m, 72, 72), std::string(71, 'S'));

  // No notify address: the entry's own numbers.
  ctx.segments[2].Zone = 3;
  ctx.segments[2].Net = 77;
  ctx.segments[2].Node = 8;
  WriteNetmailMessage(ctx, "Notification", 2, MessageKind::kReceipt);
  m = ReadFile("netmail/3.msg");
  EXPECT_EQ(WordAt(m, 174), 77);
  EXPECT_EQ(WordAt(m, 166), 8);
  EXPECT_NE(m.find("\001INTL 3:77/8 2:250/0\r"), std::string::npos);
  // An entry without a submitter name is addressed to the fallback name.
  EXPECT_EQ(FieldAt(m, 36, 36), "Coordinator");

  // Another zone without INTL asked for still names the zones; the own zone does not.
  ctx.settings.NotifyReceipt.intl = 'N';
  WriteNetmailMessage(ctx, "Notification", 2, MessageKind::kReceipt);
  EXPECT_NE(ReadFile("netmail/4.msg").find("\001INTL 3:77/8 2:250/0\r"), std::string::npos);
  // The notify address 123/45 has no zone, so it takes the own zone 2 and needs no INTL line.
  WriteNetmailMessage(ctx, "Notification", 1, MessageKind::kReceipt);
  EXPECT_EQ(ReadFile("netmail/5.msg").find("INTL"), std::string::npos);
}

// Each message stored says so in the log at level 1 and enters the run
// record: a receipt, the notices and the submission alike; a
// message that could not be stored is neither logged nor recorded.
TEST_F(MessageWriterTest, EveryMessageStoredIsLoggedAndRecorded) {
  ctx.settings.Submit = "1:1/0";
  ctx.settings.SubmitName = "Zone Coordinator";
  ctx.segments[0].Zone = 1;
  ctx.segments[0].Net = 123;
  ctx.segments[3].Zone = 1;
  ctx.segments[3].Net = 123;
  ctx.segments[3].Node = 45;
  ctx.segments[3].SubmitterName = "Hub\x01 Name";
  WriteNetmailMessage(ctx, "File Receipt", 3, MessageKind::kReceipt);
  WriteNetmailMessage(ctx, "Notification", 3, MessageKind::kReceipt);
  WriteNetmailMessage(ctx, "Segment Receive Notification", 0, MessageKind::kSelf);
  WriteNetmailMessage(ctx, "/out/NET123.Z07", 0, MessageKind::kSubmit);
  ctx.segments[4].NotifyAddress = "no address";
  WriteNetmailMessage(ctx, "Error Notification", 4, MessageKind::kErrors);

  std::string log = Log();
  EXPECT_NE(log.find("* 07-Jan-1999 13:05:09 - Message 2.msg to 1:123/45 Hub\\x01 Name: File Receipt\r\n"),
            std::string::npos);
  EXPECT_NE(log.find(" - Message 3.msg to 1:123/45 Hub\\x01 Name: Notification\r\n"), std::string::npos);
  EXPECT_NE(log.find(" - Message 4.msg to 1:123/0 Coordinator: Segment Receive Notification\r\n"), std::string::npos);
  EXPECT_NE(log.find(" - Message 5.msg to 1:1/0 Zone Coordinator: /out/NET123.Z07\r\n"), std::string::npos);
  EXPECT_EQ(log.find("Message 6.msg"), std::string::npos);

  const std::vector<MessageRecord>& m = ctx.record.messages;
  ASSERT_EQ(m.size(), 4u);
  const std::pair<const char*, int> kinds[] = {{"receipt", 3}, {"notice", 3}, {"notice", 0}, {"submission", -1}};
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(m[i].number, static_cast<long>(i) + 2);
    EXPECT_EQ(m[i].kind, kinds[i].first) << i;
    EXPECT_EQ(m[i].entry, kinds[i].second) << i;
    EXPECT_EQ(m[i].date, "07-Jan-1999");
  }
  EXPECT_EQ(m[0].to, "1:123/45");
  EXPECT_EQ(m[0].toName, "Hub\x01 Name");
  EXPECT_EQ(m[0].subject, "File Receipt");
  EXPECT_EQ(m[0].carries, "");
  EXPECT_EQ(m[3].to, "1:1/0");
  EXPECT_EQ(m[3].carries, "/out/NET123.Z07");
}

// A text longer than one message holds: each message of it is named.
TEST_F(MessageWriterTest, EachPartOfALongTextIsLogged) {
  ctx.segments[1].Zone = 1;
  ctx.segments[1].Net = 123;
  ctx.segments[1].Node = 7;
  AppendMessageText(ctx, std::string(70000, 'x'));
  WriteNetmailMessage(ctx, "File Receipt", 1, MessageKind::kReceipt);
  std::string log = Log();
  EXPECT_NE(log.find("Message 2.msg to 1:123/7 Coordinator: File Receipt\r\n"), std::string::npos);
  EXPECT_NE(log.find("Message 3.msg to 1:123/7 Coordinator: File Receipt (2)\r\n"), std::string::npos);
  EXPECT_EQ(ctx.record.messages.size(), 2u);
}

TEST_F(MessageWriterTest, DefaultTexts) {
  ctx.settings.Submit = "1:1/0";
  const std::pair<MessageKind, std::string> cases[] = {
      {MessageKind::kReceipt, "\rSegment file received \rNo Errors detected\r"},
      {MessageKind::kErrors, "\rLocal segment File Update\rNo Errors detected\r"},
      {MessageKind::kSelf, "\rSegment file received \rNo Errors detected\r"},
      {MessageKind::kSubmit, "\rSegment update\r\r---\r"},
  };
  long number = 1;
  for (const auto& [kind, text] : cases) {
    WriteNetmailMessage(ctx, "x", 0, kind);
    std::string m = ReadFile(Format("netmail/%ld.msg", ++number));
    // The CR put in front ends the last control line, so the text must start right after it.
    EXPECT_TRUE(m.ends_with("\r" + text)) << number;
  }
}

// Messages with the same header fields written in one second: the first
// keeps the serial of its header, a later one takes the CRCs of its header
// and text, and one with the same text too the next serial free. A tosser
// that drops duplicates by MSGID then drops none of them.
TEST_F(MessageWriterTest, SameHeaderInOneSecondGetsAnotherSerial) {
  for (int n = 0; n < 3; ++n) WriteNetmailMessage(ctx, "same", 0, MessageKind::kSelf);
  const std::string text = "\rSegment file received \rNo Errors detected\r";
  std::string m2 = ReadFile("netmail/2.msg"), m3 = ReadFile("netmail/3.msg"), m4 = ReadFile("netmail/4.msg");
  ASSERT_EQ(m2.substr(0, 190), m3.substr(0, 190));
  ASSERT_EQ(m2.substr(0, 190), m4.substr(0, 190));
  const std::string header = m2.substr(0, 165);
  auto serialOf = [](std::string_view data) { return Format("%04X%04X", Crc16Arc(data), Crc16Xmodem(data)); };
  auto line = [&text](const std::string& serial) { return "\001MSGID: 1:123/0 " + serial + "\r" + text; };
  EXPECT_EQ(m2.substr(190), line(serialOf(header)));
  EXPECT_EQ(m3.substr(190), line(serialOf(header + text)));
  EXPECT_EQ(m4.substr(190),
            line(Format("%08X", static_cast<unsigned>(std::stoul(serialOf(header + text), nullptr, 16) + 1))));

  // Another run knows nothing of these: its message keeps the header's serial.
  RunContext next(platform, kDosBuild);
  next.settings = ctx.settings;
  next.segments = ctx.segments;
  WriteNetmailMessage(next, "same", 0, MessageKind::kSelf);
  EXPECT_EQ(ReadFile("netmail/5.msg"), m2);
}

TEST_F(MessageWriterTest, NumberingAfterHighestNeverOverwriting) {
  struct Case {
    std::vector<std::string> present;
    std::string expected;
  };
  const Case cases[] = {
      {{}, "2.msg"},  // 1.msg is the tools' high-water mark
      {{"1.MSG", "7.MSG", "3.MSG"}, "8.msg"},
      {{"NOTES.MSG", "2.msg"}, "3.msg"},
      {{"NOTES.MSG"}, "2.msg"},
      {{"1.MSG"}, "2.msg"},
      {{"99999999999.MSG", "4.MSG"}, "5.msg"},  // absurd numbers are not counted
      {{"99999999.MSG", "1.msg", "2.msg", "4.msg"}, "3.msg"},
      {{"99999999.MSG", "1.msg", "3.msg"}, "2.msg"},  // top taken: lowest free
      {{"0009.MSG", "readme.txt"}, "10.msg"},
  };
  for (const Case& c : cases) {
    std::filesystem::remove_all("netmail");
    MakeDir("netmail");
    ctx.nextMessageNumber = 0;  // each case stands for a run of its own
    for (const std::string& name : c.present) WriteFile("netmail/" + name, "old " + name);
    WriteNetmailMessage(ctx, "n", 0, MessageKind::kSelf);
    EXPECT_TRUE(Exists("netmail/" + c.expected)) << c.expected;
    for (const std::string& name : c.present) EXPECT_EQ(ReadFile("netmail/" + name), "old " + name);
    EXPECT_EQ(MessageNames().size(), c.present.size() + 1) << c.expected;
  }
  // A name the search does not list (here a directory) is still never replaced.
  std::filesystem::remove_all("netmail");
  ctx.nextMessageNumber = 0;
  WriteFile("netmail/2.msg", "old");
  MakeDir("netmail/3.MSG");
  WriteNetmailMessage(ctx, "n", 0, MessageKind::kSelf);
  EXPECT_TRUE(Exists("netmail/4.msg"));
  EXPECT_TRUE(std::filesystem::is_directory("netmail/3.MSG"));
}

// Another program writes netmail into the same directory: a message it
// stores under our number after we found the number free, while ours is
// still being written, stays intact, and ours takes the next number.
TEST_F(MessageWriterTest, NumberTakenWhileTheMessageIsWrittenIsNeverOverwritten) {
  testing::FaultPlatform racing(platform);
  RunContext rctx(racing, kDosBuild);
  // The second context shares nothing with ctx by itself, so the message directory and own address
  // must be copied.
  rctx.settings = ctx.settings;
  // Our message 2 is written under a temporary name beside it.
  racing.BeforeOpen([&](const std::string& path, OpenMode mode) {
    // This moment lies after the check that 2 is free and before the final rename. The rename is
    // refused, the name is now found taken, and the loop goes on to 3, whose temporary name no
    // longer matches this prefix.
    if (path.rfind("netmail/.2.msg.", 0) == 0 && mode == OpenMode::kCreateNew) WriteFile("netmail/2.msg", "theirs");
  });
  EXPECT_TRUE(WriteNetmailMessage(rctx, "n", 0, MessageKind::kSelf));
  EXPECT_EQ(ReadFile("netmail/2.msg"), "theirs");
  EXPECT_EQ(MessageNames(), (std::vector<std::string>{"2.msg", "3.msg"}));
  EXPECT_EQ(FieldAt(ReadFile("netmail/3.msg"), 72, 72), "n");  // the subject
}

TEST_F(MessageWriterTest, ManyMessagesInDirectory) {
  // The highest number must be found by value: sorted as text, 999.MSG would come after 3000.MSG.
  for (int i = 1; i <= 3000; ++i) WriteFile(Format("netmail/%d.MSG", i), "x");
  WriteNetmailMessage(ctx, "n", 0, MessageKind::kSelf);
  EXPECT_TRUE(Exists("netmail/3001.msg"));
  EXPECT_EQ(ReadFile("netmail/3000.MSG"), "x");
}

TEST_F(MessageWriterTest, LongTextSplitIntoWholeMessages) {
  ctx.settings.Submit = "1:1/0";
  std::string line = std::string(99, 'L') + "\r";
  std::string text;
  for (int i = 0; i < 1200; ++i) {  // 120 000 bytes
    std::string numbered = Format("%05d", i) + line.substr(5);
    AppendMessageText(ctx, numbered.substr(0, numbered.size() - 1));
    text += numbered;
  }
  WriteNetmailMessage(ctx, "/out/NET123.Z07", 0, MessageKind::kSubmit);
  std::vector<std::string> names = MessageNames();
  ASSERT_EQ(names.size(), 3u);
  std::string joined;
  std::vector<std::string> subjects;
  for (int n = 2; n <= 4; ++n) {
    std::string m = ReadFile(Format("netmail/%d.msg", n));
    EXPECT_LE(m.size(), 50000u);
    subjects.push_back(FieldAt(m, 72, 72));
    EXPECT_EQ(WordAt(m, 186) & 0x0010, n == 2 ? 0x0010 : 0) << "only the first carries the file";
    std::size_t body = m.find('\r', 190) + 1;  // after the MSGID line
    ASSERT_EQ(m.substr(190, 7), "\001MSGID:");
    std::string part = m.substr(body);
    EXPECT_EQ(part.back(), '\r') << "parts end on whole lines";
    joined += part;
  }
  EXPECT_EQ(joined, text);
  EXPECT_EQ(subjects, (std::vector<std::string>{"/out/NET123.Z07", "/out/NET123.Z07 (2)", "/out/NET123.Z07 (3)"}));
  EXPECT_TRUE(ctx.messageText.empty());
}

TEST_F(MessageWriterTest, UnwritableDirectoryDiscardsText) {
  WriteFile("plain", "not a directory");
  std::vector<std::string> unwritable = {"missing/", "plain/"};
  if (::geteuid() != 0) {  // the superuser writes into read-only directories
    MakeDir("readonly");
    ASSERT_EQ(::chmod("readonly", 0555), 0);
    unwritable.push_back("readonly/");
  }
  for (const std::string& messages : unwritable) {
    ctx.settings.Messages = messages;
    AppendMessageText(ctx, "for hub 100 only");
    WriteNetmailMessage(ctx, "File Receipt", 0, MessageKind::kSelf);
    EXPECT_TRUE(ctx.messageText.empty()) << messages;
  }
  // A directory that is there but cannot be written says why.
  {
    testing::FaultPlatform faulty(platform);
    RunContext fctx(faulty, kDosBuild);
    fctx.log = std::move(ctx.log);
    fctx.settings = ctx.settings;
    fctx.segments = ctx.segments;
    fctx.settings.Messages = "netmail/";
    faulty.FailNth(testing::FaultOp::kWrite, 1, ENOSPC, true);
    WriteNetmailMessage(fctx, "File Receipt", 0, MessageKind::kSelf);
    EXPECT_TRUE(fctx.fileOperationFailed);
    ctx.log = std::move(fctx.log);
  }
  std::string log = Log();
  std::size_t count = 0;
  for (std::size_t at = log.find("Message path not found \r\n"); at != std::string::npos;
       at = log.find("Message path not found \r\n", at + 1))
    ++count;
  EXPECT_EQ(count, unwritable.size() - (::geteuid() != 0 ? 1 : 0));
  if (::geteuid() != 0) {
    EXPECT_NE(log.find("Can not write message readonly/2.msg <Permission denied>"), std::string::npos);
  }
  EXPECT_NE(log.find("Can not write message netmail/2.msg <No space left on device>\r\n"), std::string::npos) << log;
  EXPECT_TRUE(MessageNames().empty());

  // The next message, to someone else, holds only its own text.
  ctx.settings.Messages = "netmail/";
  AppendMessageText(ctx, "for hub 200");
  WriteNetmailMessage(ctx, "File Receipt", 0, MessageKind::kSelf);
  ASSERT_EQ(MessageNames(), std::vector<std::string>{"2.msg"});
  std::string m = ReadFile("netmail/2.msg");
  EXPECT_EQ(m.find("hub 100"), std::string::npos);
  EXPECT_NE(m.find("for hub 200\r"), std::string::npos);
}

TEST_F(MessageWriterTest, IncompleteAddressesWriteNothing) {
  for (const char* address : {"HOME", "2:250", "2:/5", "250/", "/5", "2:99999/1", "5/2:3"}) {
    ctx.settings.Submit = address;
    AppendMessageText(ctx, "segment");
    WriteNetmailMessage(ctx, "/out/NET123.Z07", 0, MessageKind::kSubmit);
    EXPECT_TRUE(ctx.messageText.empty()) << address;
    EXPECT_NE(Log().find(std::string("Message not written - Invalid address ") + address), std::string::npos)
        << address;
  }
  ctx.segments[1].NotifyAddress = "250/";
  WriteNetmailMessage(ctx, "Notification", 1, MessageKind::kReceipt);
  EXPECT_TRUE(MessageNames().empty());
}

TEST_F(MessageWriterTest, ParseNodeAddress) {
  struct Case {
    const char* text;
    int result;
    std::int16_t zone, net, node;
  };
  // Parsing needs only a slash; the stricter check for complete addresses is made before it when a
  // message is sent. In 2:250/100.3 the node number ends at the dot.
  const Case cases[] = {
      {"2:250/100", 0, 2, 250, 100},   {"123/45", 0, 1, 123, 45},  // own zone
      {"2:250/100.3", 0, 2, 250, 100}, {"HOME", 1, -1, -1, -1},   {"2:250", 1, -1, -1, -1},
  };
  for (const Case& c : cases) {
    // Starting from -1 shows that a text without a slash leaves all three numbers untouched.
    std::int16_t zone = -1, net = -1, node = -1;
    EXPECT_EQ(ParseNodeAddress(ctx, c.text, zone, net, node), c.result) << c.text;
    EXPECT_EQ(zone, c.zone) << c.text;
    EXPECT_EQ(net, c.net) << c.text;
    EXPECT_EQ(node, c.node) << c.text;
  }
}

// A sender's text quoted into a message: its control bytes become '?', so
// that no line of the body starts with 0x01 unless the writer put a kludge
// there. The CRs a caller writes stay line breaks, and so does a LF that
// ends the line.
TEST_F(MessageWriterTest, ControlBytesOfTheTextBecomeQuestionMarks) {
  struct Case {
    std::string line, stored;
  } cases[] = {
      {"\001INTL 1:1/1 2:250/0,101,Fjord_BBS", "?INTL 1:1/1 2:250/0,101,Fjord_BBS\r"},
      {"\rFile \x1b[2J\x07\x1f\x7f ok\r", "\rFile ?[2J??\x7f ok\r\r"},
      {std::string("a\0b\tc\nd\n", 8), "a?b?c?d\r\n\r"},
  };
  for (const Case& c : cases) {
    DiscardMessageText(ctx);
    AppendMessageText(ctx, c.line);
    EXPECT_EQ(ctx.messageText, c.stored);
  }
  EXPECT_EQ(MessageSafeText("HUB100.D59\r\001FLAGS DIR KFS\n"), "HUB100.D59??FLAGS DIR KFS?");
}

TEST_F(MessageWriterTest, AppendEndsLinesWithCr) {
  AppendMessageText(ctx, "\rFirst");
  AppendMessageText(ctx, "Second\r");
  EXPECT_EQ(ctx.messageText, "\rFirst\rSecond\r\r");
}

// The text is collected in memory: no file is written for it, a leftover
// MSGTEXT.TMP (an older build's, or anybody's) never reaches a message, and
// a message without text of its own carries its kind's default text.
TEST_F(MessageWriterTest, TheTextIsKeptInMemoryOnly) {
  WriteFile("MSGTEXT.TMP", "text for somebody else\r");
  AppendMessageText(ctx, "whole");
  EXPECT_EQ(ReadFile("MSGTEXT.TMP"), "text for somebody else\r");
  EXPECT_TRUE(WriteNetmailMessage(ctx, "File Receipt", 0, MessageKind::kReceipt));
  EXPECT_TRUE(WriteNetmailMessage(ctx, "File Receipt", 0, MessageKind::kReceipt));
  ASSERT_EQ(MessageNames(), (std::vector<std::string>{"2.msg", "3.msg"}));
  std::string first = ReadFile("netmail/2.msg"), second = ReadFile("netmail/3.msg");
  EXPECT_TRUE(first.ends_with("\rwhole\r"));
  EXPECT_EQ(second.find("whole"), std::string::npos) << "the text went to two messages";
  EXPECT_TRUE(second.ends_with("\rSegment file received \rNo Errors detected\r"));
  for (const std::string& m : {first, second}) EXPECT_EQ(m.find("somebody else"), std::string::npos);
  EXPECT_TRUE(ctx.messageText.empty());
}

// The directory is searched for the highest number once per run; later
// messages count on from the last one stored, stepping over names that
// another program took meanwhile, and never below what it wrote.
TEST_F(MessageWriterTest, TheNextNumberIsFoundOncePerRun) {
  int searches = 0;
  struct SearchCounter : testing::FaultPlatform {
    using FaultPlatform::FaultPlatform;
    std::vector<DirEntry> Search(const std::string& pattern) override {
      if (pattern.ends_with("*.MSG")) ++*count;
      return FaultPlatform::Search(pattern);
    }
    int* count = nullptr;
  } searching(platform);
  searching.count = &searches;
  RunContext sctx(searching, kDosBuild);
  sctx.settings = ctx.settings;
  WriteFile("netmail/7.msg", "old");
  for (int n = 0; n < 20; ++n) WriteNetmailMessage(sctx, "n", 0, MessageKind::kSelf);
  EXPECT_EQ(searches, 1);
  EXPECT_TRUE(Exists("netmail/27.msg"));
  WriteFile("netmail/28.msg", "theirs");
  WriteFile("netmail/40.msg", "theirs");
  WriteNetmailMessage(sctx, "n", 0, MessageKind::kSelf);
  EXPECT_EQ(searches, 2);
  EXPECT_TRUE(Exists("netmail/41.msg"));
  EXPECT_EQ(ReadFile("netmail/28.msg"), "theirs");
  // Another MESSAGES directory is searched for itself.
  MakeDir("other");
  WriteFile("other/5.msg", "old");
  sctx.settings.Messages = "other/";
  WriteNetmailMessage(sctx, "n", 0, MessageKind::kSelf);
  EXPECT_TRUE(Exists("other/6.msg"));
  EXPECT_EQ(searches, 3);
}

TEST_F(MessageWriterTest, DateField) {
  // The year is shown in two digits: 1999 - 1900 = 99, while 2000 and 2026 give 00 and 26.
  const std::pair<int, const char*> cases[] = {
      {1999, "07 Jan 99  13:05:09"}, {2000, "07 Jan 00  13:05:09"}, {2026, "07 Jan 26  13:05:09"}};
  long number = 1;
  for (const auto& [year, text] : cases) {
    platform.SetDate(year, 1, 7, 13, 5, 9);
    WriteNetmailMessage(ctx, "d", 0, MessageKind::kSelf);
    std::string m = ReadFile(Format("netmail/%ld.msg", ++number));
    // The text is 19 characters, so the 20-byte field still ends in a NUL.
    EXPECT_EQ(m.substr(144, 20), std::string(text) + '\0') << year;
  }
}

}  // namespace
}  // namespace talven
