/*
 * Runs ReceiveSegments from end to end over scratch directories and judges it by what it leaves
 * behind: files in UPDATE and BADFILES, lines in the log, the returned ErrorLevel and the messages
 * a recording output collected. A base fixture configures one hub of net 250 and opens the log;
 * two derived fixtures add a zip archiver, and an archiver that runs the received archive as a
 * shell script. A test writes files with a computed CRC, often spoils one byte, runs the receipt
 * and reads the results. The run closes the log, so a test that receives again has to open it
 * first. Tables of cases share one context, which is why their loops reset messages, flags and
 * directories by hand.
 */
#include "segment/receive.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "base/text.h"
#include "calendar/numbered_files.h"
#include "calendar/received_dates.h"
#include "core/log.h"
#include "diff/nodediff_producer.h"
#include "fault_platform.h"
#include "files/file_ops.h"
#include "flags/flag_lookup.h"
#include "nodelist/crc.h"
#include "segment/recording_output.h"
#include "test_platform.h"

namespace talven {
namespace {

using testing::ContextTest;
using testing::RecordingOutput;
using namespace std::string_literals;

// Ends just before the CRC digits, which Segment() appends. Day 359 is 25 December in a year of
// 365 days, the same day the fixture sets the clock to.
constexpr const char* kHeader = ";A Net250 Nodelist for Friday, December 25, 2026 -- Day number 359 : ";
// The edition of seven days earlier, 359 - 7 = 352. It heads the file a nodediff is applied to.
constexpr const char* kLastWeekHeader = ";A Net250 Nodelist for Friday, December 18, 2026 -- Day number 352 : ";
// Tests spoil this line by overwriting the first letter of "Joe", which occurs nowhere in the
// header, so the damage falls in the bytes the CRC covers. The line fits the fixture's entry for
// hub 100; another keyword or number here would fail the identity checks instead.
constexpr const char* kHubLine = "Hub,100,Hub_Hundred,Berlin,Joe_Sysop,49-30-1111,9600,CM,XA\r\n";
// The leading comma leaves the keyword empty, which makes it an ordinary node below the hub. The
// address 2:250/101 shown in receipts takes its zone and net from the settings and the entry, as
// the line itself holds only 101.
constexpr const char* kNodeLine = ",101,Node_One,Berlin,Ann_Sysop,49-30-1112,9600,CM\r\n";

// A segment file with a correct header CRC and the end-of-file mark.
std::string Segment(const std::string& body, const char* header = kHeader) {
  // The CRC is computed over the body alone, without the header line and the end mark, and padded
  // with zeros to five digits. A byte changed in the body after this call therefore gives a CRC
  // failure, while a caller may pass a header with another day and still get a matching file.
  return header + Format("%05u", UpdateNodelistCrc(0, body)) + "\r\n" + body + "\x1A";
}

// Base of the fixtures here. It gives a test one configured hub, the five directories, a fixed
// clock and an open log, and it records messages in memory instead of sending them.
class ReceiveTest : public ContextTest {
 protected:
  // The base class runs first because the settings and directories belong to the context it
  // prepares. The log is opened last, once the log level and the clock it stamps lines with are
  // set.
  void SetUp() override {
    ContextTest::SetUp();
    ControlSettings& s = ctx.settings;
    s.MailFiles = "mail/";
    s.Uploads = "up/";
    s.Update = "update/";
    s.BadFiles = "bad/";
    s.Master = "master/";
    // Zone 2 and net 250 complete the addresses in findings: a hub segment names neither, yet the
    // receipts must read 2:250/101.
    s.OwnZone = 2;
    s.OwnNet = 250;
    s.LogLevel = 5;
    // The speeds a line may carry. Tests write 9601, which is not in the list, whenever they need
    // exactly one <Invalid Baud Rate> finding on a line that is otherwise in order.
    s.BaudRates = {300, 1200, 2400, 4800, 9600};
    s.NotifyReceipt.on = 'Y';
    s.NotifyErrors.on = 'Y';
    // Entries are counted from 1, so slot 0 of the segment table is not used. A test with further
    // hubs must raise this count as well as call SetEntry.
    s.SegmentCount = 1;
    for (const char* dir : {"mail", "up", "update", "bad", "master"}) MakeDir(dir);
    // The name carries the extension 359. Tests about archives, nodediffs or several editions set
    // the entry again as plain "HUB100", without an extension.
    SetEntry(1, "HUB100.359", kLevelHub, 100);
    // Ages and receipt dates are measured from this moment: a file stamped 5 December at 08:00 is
    // 20 days and one hour old, and is reported as 20 days old.
    platform.SetDate(2026, 12, 25, 9, 0, 0);
    ASSERT_EQ(OpenLog(ctx), 0);
  }
  // From the host level upwards the number is a net and the node is 0; below it the number is a
  // node in net 250. SetEntry(1, "HUB100.359", kLevelHub, 100) thus configures 2:250/100. The
  // index must be within the segment table, as nothing here checks it.
  void SetEntry(int index, const char* name, int level, int number) {
    SegmentFileEntry& e = ctx.segments[static_cast<std::size_t>(index)];
    e.FileName = name;
    e.Level = static_cast<std::int16_t>(level);
    e.Zone = 2;
    e.Net = static_cast<std::int16_t>(level >= kLevelHost ? number : 250);
    e.Node = static_cast<std::int16_t>(level >= kLevelHost ? 0 : number);
  }
  // Closes the log after the run so that LogText() sees what was written. A second call in the
  // same test needs OpenLog(ctx) before it, which is why the loops below open the log on each
  // pass.
  int Receive() {
    int level = ReceiveSegments(ctx, output);
    CloseLog(ctx);
    return level;
  }
  // Gives the file a time of 08:00:00 on the day; the fourth field of LocalTime is passed as 0 and
  // the fifth is the hour. It must come after WriteFile, since writing a file changes its time.
  // The ASSERT leaves only this helper, so the test itself goes on after a failure.
  void Stamp(const std::string& path, int year, int month, int day) {
    ASSERT_TRUE(platform.SetStamp(path, ToDosStamp(LocalTime{year, month, day, 0, 8, 0, 0})));
  }
  // Looks for a substring anywhere in the log. Text from an earlier pass counts too unless the
  // test removed the log, which matters for checks that a line is absent.
  bool Has(const std::string& text) { return LogText().find(text) != std::string::npos; }

  // Keeps each message with its entry, subject, kind and text. It is built after the base class
  // and so may hold on to the context for the whole test.
  RecordingOutput output{ctx};
};

// The plain case from which the others depart: the CRC matches, no line has a finding, and the
// ErrorLevel is 0. The receipt is compared as a whole, including the carriage returns that
// separate its lines and the padding after the hub number.
TEST_F(ReceiveTest, CleanSegmentIsAcceptedDatedNowAndReceipted) {
  WriteFile("mail/HUB100.359", Segment(std::string(kHubLine) + kNodeLine));
  // An arrival date five days before the run tells the two dates apart. UPDATE must show 25
  // December 09:00:00, the time of the run, and not the 20 December the file came with.
  Stamp("mail/HUB100.359", 2026, 12, 20);
  EXPECT_EQ(Receive(), 0);
  ASSERT_EQ(output.sent.size(), 1u);
  EXPECT_EQ(output.sent[0].subject, "File Receipt");
  EXPECT_EQ(output.sent[0].entry, 1);
  EXPECT_EQ(output.sent[0].kind, MessageKind::kReceipt);
  EXPECT_EQ(output.sent[0].text,
            "File HUB100.359\rProcessing Hub      100  \r\rNo Errors Detected\r\rFile processed! \r\r---\r\r");
  EXPECT_FALSE(Exists("mail/HUB100.359"));
  ASSERT_TRUE(Exists("update/HUB100.359"));
  std::string when;
  GetFileTimeText(ctx, "update/HUB100.359", when);
  EXPECT_EQ(when, "12/25/2026 @ 09:00:00");
  EXPECT_TRUE(Has("Processing Hub      100   -- file mail/HUB100.359"));
  EXPECT_TRUE(Has("CRC Check File: "));
  EXPECT_TRUE(Has("Moving mail/HUB100.359 to update/"));
}

// A segment that arrives after this week's edition was made is told which
// edition it will be in; before it, or in the process run that makes the
// edition, nothing is said.
TEST_F(ReceiveTest, ASegmentAfterThisWeeksEditionIsToldWhenItWillBePublished) {
  ctx.settings.OutFile = "out/NET250.359";
  MakeDir("out");
  // The edition a week after 25 December 2026 falls on 1 January 2027, so the day number starts
  // again: 359 + 7 = 366 passes the 365 days of the year and becomes 001.
  const std::string line = "\rReceived after the edition of day 359 was made; it will be in the edition of day 001.";
  struct Case {
    bool editionMade;
    char processRun;
    bool told;
  } cases[] = {{true, 'N', true}, {false, 'N', false}, {true, 'Y', false}};
  // The notice needs both conditions: the edition of day 359 exists and this is not the process
  // run. The first case alone meets them; each of the others takes one away.
  for (const Case& c : cases) {
    SCOPED_TRACE(Format("edition made %d, process run %c", c.editionMade, c.processRun));
    output.sent.clear();
    // Both results of the previous pass go. An edition left in out/ would turn the second case,
    // where none has been made, into the first.
    platform.RemoveFile("update/HUB100.359");
    platform.RemoveFile("out/NET250.359");
    if (c.editionMade) WriteFile("out/NET250.359", "this week's edition");
    ctx.settings.SwitchProcess = c.processRun;
    WriteFile("mail/HUB100.359", Segment(std::string(kHubLine) + kNodeLine));
    Stamp("mail/HUB100.359", 2026, 12, 24);
    ASSERT_EQ(OpenLog(ctx), 0);
    EXPECT_EQ(Receive(), 0);
    ASSERT_EQ(output.sent.size(), 1u);
    // Compares presence with the expected flag, so one statement checks both that the line is
    // there and that it is missing. The message text is printed when they differ.
    EXPECT_EQ(output.sent[0].text.find(line) != std::string::npos, c.told) << output.sent[0].text;
  }
}

// A finding in a line costs the line and not the file: the segment still goes to UPDATE, but the
// ErrorLevel rises to 1 and the receipt changes subject and kind. This file arrives in UPLOADS,
// the second place searched.
TEST_F(ReceiveTest, LineErrorsAreReportedButTheFileIsAccepted) {
  WriteFile("up/HUB100.359", Segment(std::string(kHubLine) + ",101,Node_One,Berlin,Ann_Sysop,49-30-1112,9601,CM\r\n"));
  EXPECT_EQ(Receive(), 1);
  ASSERT_EQ(output.sent.size(), 1u);
  EXPECT_EQ(output.sent[0].subject, "File Receipt : Errors Found");
  EXPECT_EQ(output.sent[0].kind, MessageKind::kErrors);
  // Each finding is shown as the address, the error and then the line itself, which is broken
  // before a comma once it grows long: here after "Ann_Sysop", with ",49-30-1112,9601,CM" on the
  // next line.
  EXPECT_EQ(output.sent[0].text,
            "File HUB100.359\r"
            "Processing Hub      100  \r"
            "\r-- 2:250/101 --\r"
            "Error <Invalid Baud Rate> \r"
            ",101,Node_One,Berlin,Ann_Sysop\r"
            ",49-30-1112,9601,CM\r"
            "\rFile processed! \r\r---\r\r");
  EXPECT_TRUE(Exists("update/HUB100.359"));
  EXPECT_TRUE(Has("Error   Segment File : HUB100.359    Line :3 will be commented out"));
}

// The same body as in the test before, with Warnings on. The finding is still listed in the
// receipt, but as a warning: the ErrorLevel stays 0, the subject is the ordinary one, and the log
// says the line has errors and not that it will be commented out.
TEST_F(ReceiveTest, WarningsOnlyKeepTheReceiptClean) {
  ctx.settings.Warnings = 'Y';
  WriteFile("mail/HUB100.359",
            Segment(std::string(kHubLine) + ",101,Node_One,Berlin,Ann_Sysop,49-30-1112,9601,CM\r\n"));
  EXPECT_EQ(Receive(), 0);
  ASSERT_EQ(output.sent.size(), 1u);
  EXPECT_EQ(output.sent[0].subject, "File Receipt");
  EXPECT_NE(output.sent[0].text.find("\r-- 2:250/101 --\rWarning <Invalid Baud Rate> \r"), std::string::npos);
  EXPECT_TRUE(Has("Warning Segment File : HUB100.359    Line :3 has errors"));
}

// A file that fails its CRC is refused before its lines are looked at, so the receipt has no
// "Processing" line and no findings. The hub has then sent nothing usable, and the log goes on to
// report the date of the copy in MASTER as if no file had come.
TEST_F(ReceiveTest, CrcFailureRejectsAndReportsTheMasterCopy) {
  std::string data = Segment(std::string(kHubLine) + kNodeLine);
  // The CRC in the header was computed before this change, so one altered letter in the body is
  // enough to make it wrong.
  data[data.find("Ann")] = 'X';
  WriteFile("mail/HUB100.359", data);
  WriteFile("master/HUB100.359", Segment(kHubLine));
  Stamp("master/HUB100.359", 2026, 12, 18);
  EXPECT_EQ(Receive(), 1);
  ASSERT_EQ(output.sent.size(), 1u);
  EXPECT_EQ(output.sent[0].subject, "File Receipt! CRC Errors!");
  EXPECT_EQ(output.sent[0].kind, MessageKind::kErrors);
  EXPECT_EQ(output.sent[0].text, "File HUB100.359\r\rFile not processed! \r\r---\r\r");
  EXPECT_TRUE(Exists("bad/HUB100.359"));
  EXPECT_FALSE(Exists("mail/HUB100.359"));
  EXPECT_FALSE(Exists("update/HUB100.359"));
  EXPECT_TRUE(Has("Processing Hub      100   -- CRC Fail File: "));
  EXPECT_TRUE(Has("Moving mail/HUB100.359 to bad/"));
  EXPECT_TRUE(Has("Hub      100  : No New Segment File. Last in: 12/18/2026 @ 08:00:00"));
}

// With error notices off and no BADFILES directory, the log holds the only trace of the file. The
// order is therefore checked by position: the reason for the refusal stands in the log before the
// line about removing the file.
TEST_F(ReceiveTest, CrcFailureWithoutErrorNoticesOrBadFilesIsLoggedThenDeleted) {
  ctx.settings.NotifyErrors.on = 'N';
  ctx.settings.BadFiles = "";
  std::string data = Segment(kHubLine);
  data[data.find("Joe")] = 'X';
  WriteFile("mail/HUB100.359", data);
  EXPECT_EQ(Receive(), 1);
  EXPECT_TRUE(output.sent.empty());
  EXPECT_FALSE(Exists("mail/HUB100.359"));
  std::string log = LogText();
  std::size_t rejected = log.find("CRC Fail File: ");
  ASSERT_NE(rejected, std::string::npos);
  EXPECT_LT(rejected, log.find("Moving mail/HUB100.359 to "));
}

// A hub whose system ends lines in LF alone: where the CRC fails, it is
// checked again over the file with CR LF line ends. A match takes the file,
// written with CR LF, and says so; otherwise the receipt says that the
// lines end in LF alone.
TEST_F(ReceiveTest, LinesEndingInLfAloneAreCheckedWithCrLf) {
  std::string good = Segment(std::string(kHubLine) + kNodeLine);
  std::string bad = good;
  bad[bad.find("Ann")] = 'X';
  // Removes the CR of each CR LF pair, one pair per pass, until none is found. The header line
  // loses its CR as well. The CRC written in the header stays that of the CR LF form, which is
  // what the second check must match.
  auto lfOnly = [](std::string text) {
    for (std::size_t at; (at = text.find("\r\n")) != std::string::npos;) text.erase(at, 1);
    return text;
  };
  // One row per combination of line ends and CRC. The last row puts CR LF back at the first line
  // only, so the file no longer ends its lines in LF alone throughout; it is then an ordinary CRC
  // failure and the receipt says nothing about line ends.
  struct Case {
    const char* what;
    std::string sent;
    const char* endsIn;  // empty: BADFILES
    const char* subject;
    const char* told;  // in the receipt; empty: nothing about line ends
  } cases[] = {
      {"LF alone, CRC of the CR LF form", lfOnly(good), "update/", "File Receipt",
       "\rWarning The lines of HUB100.359 ended in LF alone; its CRC matches with CR LF line ends, and it was taken "
       "with CR LF line ends.\r"},
      {"LF alone, CRC wrong either way", lfOnly(bad), "bad/", "File Receipt! CRC Errors!",
       "\rError The lines of HUB100.359 end in LF alone, not CR LF; its CRC fails with CR LF line ends too.\r"},
      {"CR LF, CRC wrong", bad, "bad/", "File Receipt! CRC Errors!", ""},
      {"LF alone but for one line", lfOnly(bad).replace(lfOnly(bad).find('\n'), 1, "\r\n"), "bad/",
       "File Receipt! CRC Errors!", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    output.sent.clear();
    WriteFile("mail/HUB100.359", c.sent);
    // The log starts afresh for each row, since the check below also expects the remark about LF
    // to be missing in some rows and would find the one of an earlier row.
    platform.RemoveFile("TALVEN.LOG");
    ASSERT_EQ(OpenLog(ctx), 0);
    Receive();
    std::string kept = std::string(c.endsIn) + "HUB100.359";
    EXPECT_TRUE(Exists(kept));
    // An accepted file is compared with the CR LF form, although LF alone was sent: UPDATE holds
    // the converted text. A rejected file must reach BADFILES byte for byte as it was sent.
    EXPECT_EQ(Exists(kept) ? ReadFile(kept) : "", std::string(c.endsIn) == "update/" ? good : c.sent);
    EXPECT_EQ(output.sent.size(), 1u);
    // Makes sure there is an element 0 for the checks below even if the expectation above has
    // failed, at the price of an empty message in that case.
    output.sent.resize(1);
    EXPECT_EQ(output.sent[0].subject, c.subject);
    const std::string& text = output.sent[0].text;
    if (*c.told) {
      EXPECT_NE(text.find(c.told), std::string::npos) << text;
    } else {
      EXPECT_EQ(text.find("LF alone"), std::string::npos) << text;
    }
    EXPECT_EQ(Has("Lines of mail/HUB100.359 end in LF alone"), *c.told != '\0');
    for (const char* dir : {"update/", "bad/"}) platform.RemoveFile(std::string(dir) + "HUB100.359");
  }
}

// Five zeros in place of the CRC switch the check off. The file is taken with an ErrorLevel of 0,
// and the log records that no CRC was compared.
TEST_F(ReceiveTest, DisabledCrcIsAccepted) {
  WriteFile("mail/HUB100.359", std::string(kHeader) + "00000\r\n" + kHubLine + "\x1A");
  EXPECT_EQ(Receive(), 0);
  EXPECT_TRUE(Exists("update/HUB100.359"));
  EXPECT_TRUE(Has("CRC Disabled!"));
}

// Every file the receipt meets enters the run record with what became of
// it and why; the findings of a file name the node and the value at the
// place line's level (also on the console).
TEST_F(ReceiveTest, EveryFileMetIsRecordedWithItsOutcome) {
  // Three hubs meet three outcomes in one run: taken with a line commented out, rejected for its
  // number, and rejected for its CRC. The run returns 1 for the three together.
  ctx.settings.SegmentCount = 3;
  SetEntry(2, "HUB200.359", kLevelHub, 200);
  SetEntry(3, "HUB300.359", kLevelHub, 300);
  WriteFile("up/HUB100.359", Segment(std::string(kHubLine) + ",101,Node_One,Berlin,Ann_Sysop,49-30-1112,9601,CM\r\n"));
  WriteFile("mail/HUB200.359", Segment("Hub,201,Hub_Two,Berlin,Joe,49-30-1111,9600,CM\r\n"));
  std::string broken = Segment("Hub,300,Hub_Three,Berlin,Joe,49-30-1111,9600,CM\r\n");
  broken[broken.find("Joe")] = 'X';
  WriteFile("mail/HUB300.359", broken);
  EXPECT_EQ(Receive(), 1);
  // The finding names the file, line, address and offending value. In the log it follows the mark
  // "!" and the time of the run; on the console it must appear with the same words but a plain
  // line end.
  const std::string finding = "HUB100.359 line 3, 2:250/101: <Invalid Baud Rate> \"9601\"";
  EXPECT_TRUE(Has("! 25-Dec-2026 09:00:00 - " + finding + "\r\n")) << LogText();
  EXPECT_NE(platform.console.find(finding + "\n"), std::string::npos) << platform.console;
  // A numbering error is named with the number as written.
  EXPECT_TRUE(Has(" - HUB200.359 line 2, 2:250/201: <Segment file not correct number> \"201\"\r\n")) << LogText();

  const std::vector<FileRecord>& files = ctx.record.files;
  // Must hold before the loop indexes the vector. The records follow the order of the entries,
  // even though the first file lies in UPLOADS and the other two in MAILFILES.
  ASSERT_EQ(files.size(), 3u);
  struct Expected {
    int entry;
    const char* name;
    // Counts data lines, without the header: 2 for the hub and its node, of which 1 is commented
    // out. The file with the wrong CRC has 0, because it is refused before any line is read as
    // data.
    int lines, commentedOut;
    const char* outcome;
    const char* why;
  } expected[] = {
      {1, "up/HUB100.359", 2, 1, "taken", ""},
      {2, "mail/HUB200.359", 1, 0, "rejected", "HUB200.359 is configured as Hub 200 but is Hub 201"},
      {3, "mail/HUB300.359", 0, 0, "rejected", ""},
  };
  for (std::size_t i = 0; i < 3; ++i) {
    const Expected& e = expected[i];
    EXPECT_EQ(files[i].entry, e.entry) << i;
    EXPECT_EQ(files[i].name, e.name) << i;
    EXPECT_EQ(files[i].form, "segment") << i;
    EXPECT_EQ(files[i].day, 359) << i;
    EXPECT_EQ(files[i].lines, e.lines) << i;
    EXPECT_EQ(files[i].commentedOut, e.commentedOut) << i;
    EXPECT_EQ(files[i].outcome, e.outcome) << i;
    // The reason of the third record is left out here and searched for "CRC Fail" below, as the
    // rest of its wording is not fixed by this test.
    if (i < 2) {
      EXPECT_EQ(files[i].why, e.why) << i;
    }
  }
  EXPECT_NE(files[2].why.find("CRC Fail"), std::string::npos) << files[2].why;
  ASSERT_EQ(files[0].findings.size(), 1u);
  EXPECT_EQ(files[0].findings[0].value, "9601");
  EXPECT_EQ(files[0].findings[0].address, "2:250/101");
}

// A file of another kind than the entry expects is refused without any message, even though error
// notices are on; the log alone explains it. A wrong number within the right kind, tested next,
// does get a receipt.
TEST_F(ReceiveTest, WrongTypeIsRejectedWithoutReceipt) {
  WriteFile("mail/HUB100.359", Segment("Host,250,Net_250,Berlin,Joe,49-30-1111,9600,CM\r\n" + std::string(kNodeLine)));
  EXPECT_EQ(Receive(), 1);
  EXPECT_TRUE(output.sent.empty());
  EXPECT_TRUE(Exists("bad/HUB100.359"));
  EXPECT_FALSE(Exists("update/HUB100.359"));
  EXPECT_TRUE(Has("Error Segment file not correct type"));
  EXPECT_TRUE(Has("HUB100.359 is configured as Hub but is Network"));
}

// The receipt names the configured hub 100, while the log sets both numbers side by side, 100 as
// configured and 200 as found. The file goes to BADFILES, but unlike a CRC failure it was read,
// hence the "Processing" line.
TEST_F(ReceiveTest, WrongNumberIsRejectedWithCriticalReceipt) {
  WriteFile("mail/HUB100.359", Segment("Hub,200,Hub_Two,Berlin,Joe,49-30-1111,9600,CM\r\n" + std::string(kNodeLine)));
  EXPECT_EQ(Receive(), 1);
  ASSERT_EQ(output.sent.size(), 1u);
  EXPECT_EQ(output.sent[0].subject, "File Receipt : Critial Errors");
  EXPECT_EQ(output.sent[0].kind, MessageKind::kErrors);
  EXPECT_EQ(output.sent[0].text, "File HUB100.359\rProcessing Hub      100  \r\rFile not processed! \r\r---\r\r");
  EXPECT_TRUE(Exists("bad/HUB100.359"));
  EXPECT_FALSE(Exists("update/HUB100.359"));
  EXPECT_TRUE(Has("HUB100.359 is configured as Hub 100 but is Hub 200"));
  EXPECT_TRUE(Has("Moving mail/HUB100.359 to bad/"));
}

// The lines are checked even when the number already condemns the file, so the sender learns of
// both in one receipt. The speed of 1 on node 201 supplies the finding, and the subject then ends
// in an exclamation mark.
TEST_F(ReceiveTest, WrongNumberWithLineErrorsStillListsThem) {
  WriteFile("mail/HUB100.359",
            Segment("Hub,200,Hub_Two,Berlin,Joe,49-30-1111,9600,CM\r\n,201,N,B,S,49-30-1112,1,CM\r\n"));
  EXPECT_EQ(Receive(), 1);
  ASSERT_EQ(output.sent.size(), 1u);
  EXPECT_EQ(output.sent[0].subject, "File Receipt : Critial Errors!");
  EXPECT_NE(output.sent[0].text.find("Error <Invalid Baud Rate> "), std::string::npos);
  EXPECT_TRUE(Exists("bad/HUB100.359"));
}

// Old editions may be deleted only once the new file has passed the checks of type and number.
// Deleting them earlier would leave the hub without any edition when the new one is refused.
TEST_F(ReceiveTest, CleanupMakesWayOnlyForAnAcceptedFile) {
  ctx.settings.Cleanup = 'Y';
  SetEntry(1, "HUB100", kLevelHub, 100);
  struct Case {
    const char* firstLine;
    bool accepted;
  } cases[] = {
      {kHubLine, true},
      {"Host,250,Net_250,Berlin,Joe,49-30-1111,9600,CM\r\n", false},  // wrong type
      {"Hub,200,Hub_Two,Berlin,Joe,49-30-1111,9600,CM\r\n", false},   // wrong number
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.firstLine);
    RemoveFile(ctx, "update/HUB100.359");
    RemoveFile(ctx, "bad/HUB100.359");
    // Written again on each pass, because the accepted file of the first pass deletes it. Edition
    // 338 lies 359 - 338 = 21 days back.
    WriteFile("master/HUB100.338", Segment(kHubLine));  // older than last week's edition
    WriteFile("mail/HUB100.359", Segment(c.firstLine + std::string(kNodeLine)));
    // Calls the function directly and not through Receive(), so the log opened in SetUp stays open
    // across the three passes.
    ReceiveSegments(ctx, output);
    EXPECT_EQ(Exists("update/HUB100.359"), c.accepted);
    EXPECT_EQ(Exists("master/HUB100.338"), !c.accepted);
  }
}

// The reminder needs three things together: no new file, a copy older than MaxAge, and the late
// switch. Here 20 days exceed 14. The ErrorLevel stays 0, since a hub that is late is no error of
// a file.
TEST_F(ReceiveTest, LateSegmentGetsReminder) {
  ctx.settings.MaxAge = 14;
  ctx.settings.SwitchLate = 'Y';
  WriteFile("master/HUB100.359", Segment(kHubLine));
  Stamp("master/HUB100.359", 2026, 12, 5);
  EXPECT_EQ(Receive(), 0);
  ASSERT_EQ(output.sent.size(), 1u);
  EXPECT_EQ(output.sent[0].subject, "Error Notification");
  EXPECT_EQ(output.sent[0].kind, MessageKind::kErrors);
  EXPECT_EQ(output.sent[0].text,
            "Your segment is over 20 days old\rPlease Submit a new one as soon as possible.\r\r--End--\r\r");
  EXPECT_TRUE(Has("Hub      100  : Segment File Age Warning 20 days old"));
}

TEST_F(ReceiveTest, ASegmentWaitingInUpdateIsNotLate) {
  // Sent on Monday, accepted into UPDATE; the MASTER copy is older until the
  // process run. A /LATE run later in the week must not remind the sender.
  ctx.settings.MaxAge = 14;
  ctx.settings.SwitchLate = 'Y';
  WriteFile("master/HUB100.352", Segment(kHubLine));
  Stamp("master/HUB100.352", 2026, 12, 5);
  WriteFile("update/HUB100.359", Segment(kHubLine));
  Stamp("update/HUB100.359", 2026, 12, 21);
  EXPECT_EQ(Receive(), 0);
  EXPECT_TRUE(output.sent.empty());
  // The date comes from the copy in UPDATE, four days old, and not from the MASTER copy of 5
  // December, which would be past the limit of 14 days.
  EXPECT_TRUE(Has("Hub      100  : No New Segment File. Last in: 12/21/2026"));
  EXPECT_FALSE(Has("Segment File Age Warning"));
}

// Without the late switch the age goes to the log alone, so a run made for another purpose writes
// to nobody.
TEST_F(ReceiveTest, AgeWarningWithoutLateSwitchSendsNothing) {
  ctx.settings.MaxAge = 14;
  WriteFile("master/HUB100.359", Segment(kHubLine));
  Stamp("master/HUB100.359", 2026, 12, 5);
  EXPECT_EQ(Receive(), 0);
  EXPECT_TRUE(output.sent.empty());
  EXPECT_TRUE(Has("Segment File Age Warning 20 days old"));
}

TEST_F(ReceiveTest, NoTextCrossesToAnotherCoordinator) {
  // The writer fails to store the first receipt, so its text stays pending;
  // the next coordinator's reminder must carry only his own text.
  output.sendsFail = true;
  ctx.settings.SegmentCount = 2;
  ctx.settings.MaxAge = 14;
  ctx.settings.SwitchLate = 'Y';
  SetEntry(2, "HUB200.359", kLevelHub, 200);
  WriteFile("mail/HUB100.359", Segment(kHubLine));
  WriteFile("master/HUB200.359", Segment("Hub,200,Hub_Two,Berlin,Joe,49-30-1111,9600,CM\r\n"));
  Stamp("master/HUB200.359", 2026, 12, 5);
  Receive();
  // The recorder keeps a message even when it reports that sending failed, so both attempts can be
  // inspected: the receipt for entry 1 and the reminder for entry 2.
  ASSERT_EQ(output.sent.size(), 2u);
  EXPECT_EQ(output.sent[1].entry, 2);
  EXPECT_EQ(output.sent[1].text.find("Hub      100"), std::string::npos);
  // rfind with position 0 is a test for the start of the text. The reminder must begin at once,
  // with no remainder of the receipt in front of it.
  EXPECT_EQ(output.sent[1].text.rfind("Your segment is over 20 days old", 0), 0u);
}

// An empty directory setting joined with a file name would give a path in the current directory.
// The file placed there shows that an empty setting switches the search off instead.
TEST_F(ReceiveTest, EmptyReceivingSettingsSearchNothing) {
  ctx.settings.MailFiles = "";
  ctx.settings.Uploads = "";
  WriteFile("HUB100.359", Segment(kHubLine));  // the current directory
  EXPECT_EQ(Receive(), 0);
  EXPECT_TRUE(Exists("HUB100.359"));
  EXPECT_FALSE(Exists("update/HUB100.359"));
  EXPECT_TRUE(output.sent.empty());
}

// Files are taken through a copy made in UPDATE. Where UPDATE is also the
// receiving directory, an accepted file keeps its name there and a
// rejected one leaves it for BADFILES; no copy or original is left over.
TEST_F(ReceiveTest, UpdateMayBeTheReceivingDirectory) {
  std::string good = Segment(kHubLine);
  std::string bad = good;
  bad[bad.find("Joe")] = 'X';
  // The received file and the accepted file now have the same path, so the copy made on the way
  // must neither be mistaken for a received file nor overwrite the original too early.
  ctx.settings.MailFiles = "update/";
  for (bool accepted : {true, false}) {
    const std::string& sent = accepted ? good : bad;
    SCOPED_TRACE(accepted ? "accepted" : "CRC error");
    platform.RemoveFile("update/HUB100.359");
    WriteFile("update/HUB100.359", sent);
    ASSERT_EQ(OpenLog(ctx), 0);
    Receive();
    EXPECT_EQ(Exists("update/HUB100.359"), accepted) << LogText();
    EXPECT_EQ(Exists("bad/HUB100.359"), !accepted);
    EXPECT_EQ(ReadFile(accepted ? "update/HUB100.359" : "bad/HUB100.359"), sent);
    // Counting the whole directory also catches a temporary copy under a name the test does not
    // know: one file after an accepted segment, none after a rejected one.
    EXPECT_EQ(platform.ListDirectory("update/").size(), accepted ? 1u : 0u);
  }
}

// A directory that does not exist makes the move fail. The file stays in MAILFILES for a later
// run, and the ErrorLevel is 2 because the fault lies with this system and not with the sender.
TEST_F(ReceiveTest, FailedMoveLeavesTheFileAndIsAnError) {
  ctx.settings.Update = "missing/";
  WriteFile("mail/HUB100.359", Segment(kHubLine));
  EXPECT_EQ(Receive(), 2);
  EXPECT_TRUE(Exists("mail/HUB100.359"));
  EXPECT_TRUE(Has("Error Unable to move mail/HUB100.359 to missing/"));
}

// A receipt says where the file went, so it is written only once the file
// is there. A file that UPDATE or BADFILES would not take stays where it
// arrived, unanswered, and the run fails; the run that moves it answers it,
// once.
TEST_F(ReceiveTest, AFileIsAnsweredOnceItIsMoved) {
  // Each case runs twice over the same file: first with the directory it should go to missing,
  // then with that directory restored. The first run must return 2 and send nothing; the second
  // must file it and send one message.
  std::string bad = Segment(kHubLine);
  bad[bad.find("Joe")] = 'X';
  struct Case {
    const char* what;
    std::string contents;
    const char* stuck;  // the directory setting that names no directory
    const char* subject;
    // A default for the rows that do not give a limit. The last row sets 1 MB and sends a line of
    // 1 << 20 semicolons besides the hub line, which takes it over.
    int sizeLimit = 16;
  } cases[] = {
      {"accepted", Segment(kHubLine), "update", "File Receipt"},
      {"line errors", Segment(kHubLine + std::string(",101,N,B,S,49-30-1112,9601,CM\r\n")), "update",
       "File Receipt : Errors Found"},
      {"CRC", bad, "bad", "File Receipt! CRC Errors!"},
      {"wrong number", Segment("Hub,200,N,B,S,49-30-1,9600,CM\r\n"), "bad", "File Receipt : Critial Errors"},
      {"no data lines", Segment(";only a comment\r\n"), "bad", "File Receipt : Critial Errors"},
      {"over SIZELIMIT", Segment(kHubLine + std::string(1 << 20, ';') + "\r\n"), "bad", "File Receipt : Critial Errors",
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    output.sent.clear();
    // The flag stays set in the shared context once an operation has failed, so it is cleared to
    // show that the failure of this row sets it anew.
    ctx.fileOperationFailed = false;
    ctx.settings.SizeLimit = c.sizeLimit;
    WriteFile("mail/HUB100.359", c.contents);
    // Only the setting the row depends on is broken. The other directory stays usable, so a file
    // that landed in the wrong one would be noticed by the checks.
    bool update = std::string(c.stuck) == "update";
    (update ? ctx.settings.Update : ctx.settings.BadFiles) = "missing/";
    ASSERT_EQ(OpenLog(ctx), 0);
    EXPECT_EQ(Receive(), 2);
    EXPECT_TRUE(ctx.fileOperationFailed);
    EXPECT_TRUE(Exists("mail/HUB100.359"));
    EXPECT_TRUE(output.sent.empty());
    (update ? ctx.settings.Update : ctx.settings.BadFiles) = update ? "update/" : "bad/";
    ASSERT_EQ(OpenLog(ctx), 0);
    // The return value is not compared because it differs between rows: an accepted file without
    // errors gives another ErrorLevel than a rejected one. The point here is the single answer.
    Receive();
    EXPECT_FALSE(Exists("mail/HUB100.359"));
    EXPECT_TRUE(Exists(std::string(c.stuck) + "/HUB100.359"));
    EXPECT_EQ(output.sent.size(), 1u);
    // A loop and not an index, so a run that sent nothing fails the count above without reading
    // past the end of the vector.
    for (const auto& m : output.sent) EXPECT_EQ(m.subject, c.subject);
    platform.RemoveFile(std::string(c.stuck) + "/HUB100.359");
  }
}

// Files that are damaged or oddly built must still end in exactly one of the two directories.
// Digits at the end of even a short header are compared as a CRC and reject the file, while a
// header without digits, or no header at all, lets it pass unchecked. The s after the binary
// literal keeps its zero byte from ending the string.
TEST_F(ReceiveTest, BadInput) {
  struct Case {
    const char* what;
    std::string contents;
    const char* endsIn;  // the directory the file ends in
  } cases[] = {
      {"empty", "", "bad/"},
      {"header and end mark only", std::string(kHeader) + "00000\r\n\x1A", "bad/"},
      {"binary", std::string("\x00\x01\xFE\xFF,,,\x1A\x80\x81\r\nHub,100"s), "bad/"},
      {"no header line", std::string(kHubLine), "update/"},
      {"short header, no CRC", ";A\r\n" + std::string(kHubLine), "update/"},
      {"short header with digits", ";A 12345\r\n" + std::string(kHubLine), "bad/"},
      {"CRC not a number", std::string(kHeader) + "ABCDE\r\n" + kHubLine, "update/"},
      {"long line arrives in pieces",
       std::string(kHeader) + "00000\r\n" + kHubLine + ";" + std::string(1500, 'x') + "\r\n", "update/"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    output.sent.clear();
    WriteFile("mail/HUB100.359", c.contents);
    ASSERT_EQ(OpenLog(ctx), 0);
    Receive();
    EXPECT_FALSE(Exists("mail/HUB100.359"));
    EXPECT_TRUE(Exists(std::string(c.endsIn) + "HUB100.359"));
    // Picks the directory the file should not be in, so that a file copied to both would fail the
    // test.
    EXPECT_FALSE(Exists(std::string(std::string(c.endsIn) == "bad/" ? "update/" : "bad/") + "HUB100.359"));
    platform.RemoveFile("bad/HUB100.359");
    platform.RemoveFile("update/HUB100.359");
  }
}

// A file of length 0 is a received file and not an absent one: it is refused for having no data
// lines, and its sender is told.
TEST_F(ReceiveTest, EmptyFileGetsCriticalReceipt) {
  WriteFile("mail/HUB100.359", "");
  EXPECT_EQ(Receive(), 1);
  ASSERT_EQ(output.sent.size(), 1u);
  EXPECT_EQ(output.sent[0].subject, "File Receipt : Critial Errors");
  EXPECT_TRUE(Has("Error Segment file holds no data lines mail/HUB100.359\r\n"));
}

}  // namespace
}  // namespace talven

namespace talven {
namespace {

// Uses the overload without an output, so there is no list of messages to inspect. What can be
// checked is that text left pending before the run is gone from the context afterwards and that
// the segment was filed as usual.
TEST_F(ReceiveTest, PendingTextIsRemovedThroughTheDefaultOutput) {
  AppendMessageText(ctx, "text for somebody else");
  WriteFile("mail/HUB100.359", Segment(kHubLine));
  EXPECT_EQ(ReceiveSegments(ctx), 0);
  EXPECT_TRUE(ctx.messageText.empty());
  EXPECT_TRUE(Exists("update/HUB100.359"));
}

}  // namespace
}  // namespace talven

namespace talven {
namespace {

// Archives are found by their archiver letter; a real unpack needs the zip
// tools.
class ReceiveArchiveTest : public ReceiveTest {
 protected:
  // The entry is set without an extension, so that names such as HUB100.Z59 belong to it. In the
  // extract command %a stands for the archive and %f for the directory to unpack into; in the add
  // command %f is the file to pack.
  void SetUp() override {
    ReceiveTest::SetUp();
    SetEntry(1, "HUB100", kLevelHub, 100);
    ArchiverSlot& zip = ctx.archivers[0];
    zip.ExtensionLetter = 'Z';
    zip.ExtractCommand = "unzip -o -qq %a -d %f";
    zip.AddCommand = "zip -q -j %a %f";
  }
  // Makes a real archive with the zip tool. The option -j drops the directory, so work/HUB100.359
  // is stored as HUB100.359, the name the entry looks for. It is true only if the tool could be
  // started and ended with status 0.
  bool Zip(const std::string& archive, const std::string& file) {
    SpawnResult r = platform.Run({"zip", "-q", "-j", archive, file});
    return r.failure == SpawnFailure::kNone && r.exitStatus == 0;
  }
};

// The name promises an archive, Z for the archiver and 59 for the last two digits of the day, but
// the contents are none. The archive itself goes to BADFILES, since there is no segment to file.
TEST_F(ReceiveArchiveTest, ArchiveThatYieldsNothingGoesToBadFiles) {
  WriteFile("mail/HUB100.Z59", "PK\x03\x04 this is no archive");
  EXPECT_EQ(Receive(), 1);
  EXPECT_TRUE(Exists("bad/HUB100.Z59"));
  EXPECT_FALSE(Exists("mail/HUB100.Z59"));
  EXPECT_TRUE(Has("Error Archive mail/HUB100.Z59 could not be unpacked"));
}

TEST_F(ReceiveArchiveTest, UploadedArchiveIsUnpackedAndProcessed) {
  TALVEN_REQUIRE_TOOLS("zip", "unzip");
  WriteFile("work/HUB100.359", Segment(std::string(kHubLine) + kNodeLine));
  ASSERT_TRUE(Zip("up/HUB100.Z59", "work/HUB100.359"));
  platform.SetDate(2026, 12, 25, 9, 0, 0);
  Receive();
  EXPECT_FALSE(Exists("up/HUB100.Z59"));
  EXPECT_FALSE(Exists("bad/HUB100.Z59"));
  // The unpacked segment must reach UPDATE unchanged, compared byte for byte with the file that
  // was packed.
  EXPECT_EQ(ReadFile("update/HUB100.359"), ReadFile("work/HUB100.359"));
  ASSERT_EQ(output.sent.size(), 1u);
  EXPECT_EQ(output.sent[0].subject, "File Receipt");
}

// Finding no new file is an ordinary result: the ErrorLevel is 0, nobody is written to, and the
// log shows when the copy in MASTER came in. The copy itself must remain.
TEST_F(ReceiveArchiveTest, NothingReceivedReportsTheMasterCopy) {
  WriteFile("master/HUB100.000", Segment(kHubLine));
  Stamp("master/HUB100.000", 2026, 12, 18);
  EXPECT_EQ(Receive(), 0);
  EXPECT_TRUE(output.sent.empty());
  EXPECT_TRUE(Has("Hub      100  : No New Segment File. Last in: 12/18/2026 @ 08:00:00"));
  EXPECT_TRUE(Exists("master/HUB100.000"));
}

TEST_F(ReceiveArchiveTest, NodediffIsAppliedWhenNoEditionArrived) {
  // Without a received edition the nodediff applier is asked; it writes the
  // new edition into UPDATE itself.
  std::string old = Segment(kHubLine, kLastWeekHeader);
  std::string fresh = Segment(std::string(kHubLine) + kNodeLine);
  // The header line up to and including its line feed, which the nodediff has to bring along
  // because the day and the CRC in it are new.
  std::string freshHeader = fresh.substr(0, fresh.find('\n') + 1);
  // The nodediff below starts with the header of this edition, then reads: D1 drops the old
  // header, A1 adds the new one, C1 copies the hub line, A1 adds the node line. The result is the
  // header of day 359 followed by both data lines, the same as "fresh".
  WriteFile("master/HUB100.352", old);
  WriteFile("mail/HUB100.D59",
            old.substr(0, old.find('\n') + 1) + "D1\r\nA1\r\n" + freshHeader + "C1\r\nA1\r\n" + kNodeLine);
  Receive();
  ASSERT_TRUE(Exists("update/HUB100.359")) << "the nodediff was not applied";
  EXPECT_FALSE(Exists("mail/HUB100.D59"));
  // Compares all but the last byte of the expected edition, which is the end-of-file mark, so the
  // test does not depend on whether the applier writes one.
  EXPECT_EQ(ReadFile("update/HUB100.359").substr(0, fresh.size() - 1), fresh.substr(0, fresh.size() - 1));
  ASSERT_EQ(ctx.record.files.size(), 1u);
  EXPECT_EQ(ctx.record.files[0].name, "mail/HUB100.D59");
  EXPECT_EQ(ctx.record.files[0].form, "nodediff");
  EXPECT_EQ(ctx.record.files[0].day, 359);
  EXPECT_EQ(ctx.record.files[0].outcome, "taken");
}

}  // namespace
}  // namespace talven

namespace talven {
namespace {

// An unknown flag is treated in two ways at once: the ErrorLevel stays 0, yet the receipt has the
// subject for errors. Code that derives one from the other would break one of these checks.
TEST_F(ReceiveTest, FlagFindingCountsAgainstTheFile) {
  ctx.settings.Flags = 'Y';
  WriteFile("FLAGS.CTL", "FLAGS CM XA\r\n");
  // The lookup is built again after FLAGS.CTL is written, so that it knows CM and XA and only ZZQ
  // is left as unknown.
  RefreshFlagLookup(ctx);
  WriteFile("mail/HUB100.359", Segment("Hub,100,Hub_Hundred,Berlin,Joe_Sysop,49-30-1111,9600,CM,ZZQ\r\n"));
  int level = Receive();
  ASSERT_EQ(output.flagReports.size(), 1u) << "the flag findings were not reported";
  EXPECT_EQ(level, 0);  // a flag finding is a warning for the line...
  ASSERT_EQ(output.sent.size(), 1u);
  EXPECT_EQ(output.sent[0].subject, "File Receipt : Errors Found");  // ...but counts for the file
  EXPECT_NE(output.sent[0].text.find("Warning <Flags Error> "), std::string::npos);
  // The receipt carries the findings' lines; the output is asked for the log's.
  EXPECT_NE(output.sent[0].text.find("\rUnknown Flags                : ,ZZQ\r"), std::string::npos)
      << output.sent[0].text;
  EXPECT_EQ(output.flagReports[0], (std::pair<int, int>{0, 0}));
  EXPECT_TRUE(Exists("update/HUB100.359"));
}

// Bounds on what a received file may cost: one larger than SIZELIMIT goes to
// BADFILES unread with a receipt that says so; a receipt lists at most
// ERRORLIST lines with errors; an archive no archiver can unpack is
// rejected instead of waiting forever.
// Readers stop at the end-of-file mark: a file with text after it would
// lose those lines unseen, so it is rejected naming the line. Marks, CRs and
// LFs after the mark are no text.
TEST_F(ReceiveTest, TextAfterTheEndOfFileMarkRejectsTheFile) {
  struct Case {
    std::string body;
    bool rejected;
    int line = 0;  // of the text after the mark; the header is line 1
  } cases[] = {
      {std::string(kHubLine) + "\x1A" + kNodeLine, true, 3},
      {std::string(kHubLine) + kNodeLine + "\x1A\r\n\x1A\x1A\n", false},
      {std::string(kHubLine) + "\x1A\r\n" + kNodeLine, true, 4},
      // The mark in the first block read, the text blocks later.
      {std::string(kHubLine) + "\x1A" + [] {
         std::string ends;
         for (int i = 0; i < 40000; ++i) ends += "\r\n";
         return ends;
       }() + "x",
       true, 40003},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    output.sent.clear();
    platform.RemoveFile("update/HUB100.359");
    WriteFile("mail/HUB100.359", Segment(c.body));
    ASSERT_EQ(OpenLog(ctx), 0);
    EXPECT_EQ(Receive(), c.rejected ? 1 : 0);
    ASSERT_EQ(output.sent.size(), 1u);
    EXPECT_EQ(Exists("update/HUB100.359"), !c.rejected);
    // The accepted row has no reason to look for; the checks below concern rejected files only.
    if (!c.rejected) continue;
    EXPECT_EQ(output.sent[0].subject, "File Receipt : Critial Errors");
    std::string why = Format("text after the end-of-file mark at line %d", c.line);
    EXPECT_NE(output.sent[0].text.find(why), std::string::npos) << output.sent[0].text;
    EXPECT_TRUE(Has(why));
    EXPECT_TRUE(Exists("bad/HUB100.359"));
    platform.RemoveFile("bad/HUB100.359");
  }
}

// A file in which more than half of the data lines, and more than
// ERRORLIST lines, have errors is rejected as a whole; warnings do not count.
TEST_F(ReceiveTest, AFileOfMostlyErrorsIsRejectedAsAWhole) {
  // Both limits must be passed. Row one has 3 errors in 5 data lines, more than half and more than
  // the 2 of ERRORLIST, and is rejected. Row two has 3 in 6, exactly half, and row three has 3
  // errors against an ERRORLIST of 3, so both are taken. The last row has as many findings, but as
  // warnings.
  struct Case {
    int errors, good, errorList;
    char warnings;
    bool rejected;
  } cases[] = {
      {3, 2, 2, 'N', true},
      {3, 3, 2, 'N', false},  // not more than half
      {3, 0, 3, 'N', false},  // not more than ERRORLIST
      {3, 0, 2, 'Y', false},  // warnings only
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Format("%d errors, %d good, ERRORLIST %d", c.errors, c.good, c.errorList));
    ctx.settings.ErrorList = c.errorList;
    ctx.settings.Warnings = c.warnings;
    output.sent.clear();
    platform.RemoveFile("update/HUB100.359");
    platform.RemoveFile("bad/HUB100.359");
    std::string body = kHubLine;  // the Hub line itself is good
    // The bad nodes are numbered from 10 and the good ones from 21, so no number occurs twice and
    // the wrong speed stays the only finding.
    for (int n = 0; n < c.errors; ++n) body += Format(",%d,N,B,S,49-30-1,9601\r\n", 10 + n);  // a wrong baud rate
    // Starts at 1 because the hub line already counts as one good line: a row with 3 good lines
    // adds nodes 21 and 22. A row with 0 still has the hub line, which is why the expected total
    // uses max(good, 1).
    for (int n = 1; n < c.good; ++n) body += Format(",%d,N,B,S,49-30-1,9600\r\n", 20 + n);
    WriteFile("mail/HUB100.359", Segment(body));
    ASSERT_EQ(OpenLog(ctx), 0);
    Receive();
    EXPECT_EQ(Exists("bad/HUB100.359"), c.rejected);
    EXPECT_EQ(Exists("update/HUB100.359"), !c.rejected);
    ASSERT_EQ(output.sent.size(), 1u);
    if (c.rejected) {
      EXPECT_EQ(output.sent[0].subject, "File Receipt : Critial Errors!");
      std::string why = Format("\rError %d of the %d data lines have errors - the file is rejected as a whole\r",
                               c.errors, c.errors + std::max(c.good, 1));
      EXPECT_NE(output.sent[0].text.find(why), std::string::npos) << output.sent[0].text;
    }
  }
}

// Findings are bounded in the log and on the console as in the receipt, so
// a file of many bad lines neither fills the disk nor takes long. The file
// is made here, at a size that runs fast.
TEST_F(ReceiveTest, AHugeFileOfBadLinesKeepsTheRunBounded) {
  // The hub line is good and the 200000 lines after it are not, which gives 200001 data lines.
  // With 199900 reported as not listed, 100 findings were written out under the default ERRORLIST,
  // and the log, the console and the receipt all stay within fixed sizes.
  std::string body = kHubLine;
  for (int n = 0; n < 200000; ++n) body += "1\r\n";
  WriteFile("mail/HUB100.359", Segment(body));
  EXPECT_EQ(Receive(), 1);
  EXPECT_TRUE(Exists("bad/HUB100.359"));
  EXPECT_FALSE(Exists("update/HUB100.359"));
  EXPECT_LT(LogText().size(), 100000u);
  EXPECT_LT(platform.console.size(), 50000u);
  EXPECT_TRUE(Has(" - 199900 more lines with errors are not listed"));
  ASSERT_EQ(output.sent.size(), 1u);
  const std::string& text = output.sent[0].text;
  EXPECT_EQ(output.sent[0].subject, "File Receipt : Critial Errors!");
  EXPECT_LT(text.size(), 20000u);
  EXPECT_NE(text.find("199900 more lines with errors are not listed"), std::string::npos);
  EXPECT_NE(text.find("200000 of the 200001 data lines have errors"), std::string::npos);
}

// The receipt tells a hub which lines of its file it may not send.
TEST_F(ReceiveTest, LinesAboveTheHubsLevelAreReportedToIt) {
  // A host line does not belong in the segment of a hub and is reported as an error of that line.
  // It must not change the net used for what follows: node 101 after it stays in net 250, so no
  // address beginning 2:300/ may appear.
  WriteFile("mail/HUB100.359", Segment(std::string(kHubLine) + "Host,300,N,B,S,49-30-1,9600\r\n" + kNodeLine));
  EXPECT_EQ(Receive(), 1);
  ASSERT_EQ(output.sent.size(), 1u);
  EXPECT_EQ(output.sent[0].subject, "File Receipt : Errors Found");
  EXPECT_NE(output.sent[0].text.find("\r-- 2:250/0 --\rError <Host line not allowed in a Hub segment> \rHost,300,"),
            std::string::npos)
      << output.sent[0].text;
  // The node after it is shown in the hub's net.
  EXPECT_EQ(output.sent[0].text.find("2:300/"), std::string::npos) << output.sent[0].text;
}

TEST_F(ReceiveTest, ReceivedFilesKeepTheirBounds) {
  ctx.settings.SizeLimit = 1;
  // Grown line by line until it is past 1024 * 1024 bytes. Its lines and its CRC would be good, so
  // its size is the only ground for rejecting it.
  std::string big = std::string(kHubLine);
  while (big.size() <= 1024 * 1024) big += kNodeLine;
  WriteFile("mail/HUB100.359", Segment(big));
  EXPECT_EQ(Receive(), 1);
  ASSERT_EQ(output.sent.size(), 1u);
  EXPECT_EQ(output.sent[0].subject, "File Receipt : Critial Errors");
  EXPECT_NE(output.sent[0].text.find("larger than SIZELIMIT 1 MB"), std::string::npos);
  EXPECT_TRUE(Exists("bad/HUB100.359"));
  EXPECT_FALSE(Exists("update/HUB100.359"));
  EXPECT_FALSE(Has("Processing Hub      100   -- file"));  // never read

  output.sent.clear();
  // The limit is raised again so that the second part tests ERRORLIST alone.
  ctx.settings.SizeLimit = 16;
  ctx.settings.ErrorList = 2;
  std::string bad = kHubLine;
  // Five bad nodes, 101 to 105, and then five good ones, 111 to 115. With the hub line that is 5
  // errors in 11 data lines, fewer than half, so the file is still accepted although 5 is more
  // than the ERRORLIST of 2.
  for (int n = 1; n <= 5; ++n) bad += Format(",10%d,Node,Berlin,Ann_Sysop,49-30-1112,9601,CM\r\n", n);
  for (int n = 1; n <= 5; ++n) bad += Format(",11%d,Node,Berlin,Ann_Sysop,49-30-1112,9600,CM\r\n", n);
  WriteFile("mail/HUB100.359", Segment(bad));
  ASSERT_EQ(OpenLog(ctx), 0);
  EXPECT_EQ(Receive(), 1);
  ASSERT_EQ(output.sent.size(), 1u);
  EXPECT_EQ(output.sent[0].subject, "File Receipt : Errors Found");
  const std::string& text = output.sent[0].text;
  EXPECT_NE(text.find("-- 2:250/101 --"), std::string::npos);
  EXPECT_NE(text.find("-- 2:250/102 --"), std::string::npos);
  EXPECT_EQ(text.find("-- 2:250/103 --"), std::string::npos);
  EXPECT_NE(text.find("\r3 more lines with errors are not listed\r"), std::string::npos) << text;
  // The log is bounded as the receipt is.
  EXPECT_TRUE(Has("Line :4 will be commented out"));
  EXPECT_FALSE(Has("Line :5 will be commented out"));
  EXPECT_TRUE(Has(" - 3 more lines with errors are not listed"));
  EXPECT_TRUE(Exists("update/HUB100.359"));

  output.sent.clear();
  // No archiver is configured in this fixture, so the letter Z has nobody to unpack it. The letter
  // D marks a nodediff and must not be looked up as an archiver, hence the check that the log does
  // not complain about HUB100.D59.
  SetEntry(1, "HUB100", kLevelHub, 100);
  WriteFile("up/HUB100.Z59", "PK archive");
  WriteFile("mail/HUB100.D59", "a nodediff, not an archive");
  ASSERT_EQ(OpenLog(ctx), 0);
  EXPECT_EQ(Receive(), 1);
  EXPECT_TRUE(Exists("bad/HUB100.Z59"));
  EXPECT_FALSE(Exists("up/HUB100.Z59"));
  EXPECT_FALSE(Has("can unpack mail/HUB100.D59"));
  EXPECT_TRUE(Has("Error No archiver in COMPRESS.CTL can unpack up/HUB100.Z59"));
  ASSERT_FALSE(output.sent.empty());
  EXPECT_EQ(output.sent[0].subject, "File Receipt : Critial Errors");
}

}  // namespace
}  // namespace talven

namespace talven {
namespace {

// Received files as a hostile or careless hub sends them. The stand-in
// archiver runs the "archive" as a shell script with the private directory
// it is to unpack into, so each case says exactly what the unpack leaves.
class ReceiveHostileTest : public ReceiveTest {
 protected:
  // Configures two hubs, so that what one sends can be tested for its effect on the other. The
  // command passes the unpack directory as the first argument, which the scripts use as $1.
  void SetUp() override {
    ReceiveTest::SetUp();
    ctx.settings.SegmentCount = 2;
    SetEntry(1, "HUB100", kLevelHub, 100);
    SetEntry(2, "HUB200", kLevelHub, 200);
    ArchiverSlot& standIn = ctx.archivers[0];
    standIn.ExtensionLetter = 'Z';
    standIn.ExtractCommand = "sh %a %f";
    // A witness outside the configured directories. Tests that plant links to it check afterwards
    // that its contents are the same.
    WriteFile("outside/KEEP.TXT", "outside the configured directories");
  }
  // Only the day number varies; the calendar date in the text stays 25 December. Tests that order
  // editions by day therefore use the day number, in the header and in the file name, and not this
  // date.
  static std::string Header(int day) {
    return Format(";A Hub Nodelist for Friday, December 25, 2026 -- Day number %03d : ", day);
  }
  // Gives a hub line that fits the entry of the number, followed by whatever further lines the
  // test wants below that hub. Hub(200) alone is a complete body of one line.
  static std::string Hub(int number, const std::string& more = "") {
    return Format("Hub,%d,Hub_%d,Berlin,Joe_Sysop,49-30-1111,9600,CM\r\n", number, number) + more;
  }
  // An "archive" that writes each file into the directory it is given.
  void Archive(const std::string& path, const std::vector<std::pair<std::string, std::string>>& files,
               const std::string& more = "") {
    // The script stops at the first command that fails, so a payload that cannot be copied shows
    // as a failed unpack and not as an archive with a file missing.
    std::string script = "set -e\n";
    for (const auto& [name, contents] : files) {
      // The contents are kept under work/ and the script only copies them, so they need no quoting
      // for the shell. A name such as sub/HUB100.358 has its directory made first.
      WriteFile("work/" + name, contents);
      script +=
          "mkdir -p \"$1/$(dirname '" + name + "')\"\ncp '" + scratch + "/work/" + name + "' \"$1/" + name + "\"\n";
    }
    // The extra commands come after the copies. A case can thus leave files in place and then exit
    // with a status, sleep, send itself a signal or add links.
    WriteFile(path, script + more);
  }
  // A nodediff from one edition to another, as this program writes them.
  std::string Diff(const std::string& from, const std::string& to) {
    // Each call overwrites the same work files and returns the contents, so several nodediffs can
    // be made one after another, as for a chain.
    WriteFile("work/from", from);
    WriteFile("work/to", to);
    EXPECT_TRUE(WriteNodediff(ctx, "work/from", "work/to", "work/diff"));
    return ReadFile("work/diff");
  }
  // Accepted files keep the letter case they were received in.
  std::string ReadAnyCase(const std::string& path) { return ReadFile(platform.ResolveExisting(path)); }
  // Unpack directories are made beside the archive, so the two receiving directories are the
  // places to look. A name counts when it starts with the whole prefix.
  bool LeftoverUnpackDirectory() {
    for (const char* dir : {"mail/", "up/"})
      for (const KindedEntry& e : platform.ListDirectory(dir))
        if (e.name.rfind(kUnpackDirectoryPrefix, 0) == 0) return true;
    return false;
  }
  // Renders a message as its entry and subject, for example "1 File Receipt", so that one
  // comparison covers the number of messages, their order and whom they answer.
  std::vector<std::string> Subjects() {
    std::vector<std::string> subjects;
    for (const auto& m : output.sent) subjects.push_back(Format("%d %s", m.entry, m.subject.c_str()));
    return subjects;
  }
  // Receive() on another platform (a fault double over this one), with the
  // settings, log and recorded messages of this fixture.
  int ReceiveOn(Platform& other) {
    // A second context is needed because a context is bound to its platform. Settings, segments
    // and archivers are copied; the log is moved over and must be moved back before CloseLog(ctx),
    // or LogText() would miss this run. Messages and the failure flag are copied back, but the run
    // record is not, so tests using this helper cannot look at ctx.record.
    RunContext octx(other, kDosBuild);
    octx.settings = ctx.settings;
    octx.segments = ctx.segments;
    octx.archivers = ctx.archivers;
    octx.log = std::move(ctx.log);
    RecordingOutput recorded(octx);
    int level = ReceiveSegments(octx, recorded);
    output.sent = recorded.sent;
    ctx.log = std::move(octx.log);
    ctx.fileOperationFailed = octx.fileOperationFailed;
    CloseLog(ctx);
    return level;
  }
};

// Hub 100's archive also holds a forged edition of hub 200, an older edition in a subdirectory, an
// unrelated file and two links that lead out of the unpack directory. Only HUB100.359 may get
// through; hub 200's own file, waiting in the same directory, must not be replaced.
TEST_F(ReceiveHostileTest, AnArchiveDeliversOnlyItsOwnSegment) {
  std::string ours = Segment(Hub(100, kNodeLine), Header(359).c_str());
  std::string genuine = Segment(Hub(200), Header(359).c_str());
  std::string forged = Segment(Hub(200, ",201,Forged,Berlin,X,49-30-9,9600,CM\r\n"), Header(359).c_str());
  WriteFile("mail/HUB200.359", genuine);
  Archive("mail/HUB100.Z59", {{"HUB100.359", ours}, {"HUB200.359", forged}, {"sub/HUB100.358", ours}, {"README", "x"}},
          "ln -s ../../outside/KEEP.TXT \"$1/HUB100.360\"\nln -s ../../outside \"$1/dir-link\"\n");
  EXPECT_EQ(Receive(), 0);
  EXPECT_EQ(ReadFile("update/HUB100.359"), ours);
  EXPECT_EQ(ReadFile("update/HUB200.359"), genuine);
  EXPECT_EQ(Subjects(), (std::vector<std::string>{"1 File Receipt", "2 File Receipt"}));
  // Neither the archive nor anything it held may be left behind, and the dropped files are
  // deleted, not moved to BADFILES.
  EXPECT_EQ(platform.ListDirectory("mail").size(), 0u);
  EXPECT_EQ(platform.ListDirectory("bad").size(), 0u);
  EXPECT_FALSE(LeftoverUnpackDirectory());
  EXPECT_EQ(ReadFile("outside/KEEP.TXT"), "outside the configured directories");
  EXPECT_TRUE(Has("Archive mail/HUB100.Z59: HUB200.359 deleted, not a file of this segment"));
  EXPECT_TRUE(Has("Archive mail/HUB100.Z59: HUB100.360 deleted, not a regular file"));
  EXPECT_TRUE(Has("Archive mail/HUB100.Z59: HUB100.358 deleted, an edition ranked newer was taken"));
}

// Of a plain file and an archive's copy of the same name and day, the later
// arrival is taken, the other goes to BADFILES, and the receipt says which.
TEST_F(ReceiveHostileTest, OfTwoCopiesOfOneEditionTheLaterArrivalIsTaken) {
  ctx.settings.SegmentCount = 1;
  const std::string plain = Segment(Hub(100), Header(359).c_str());
  const std::string archived = Segment(Hub(100, kNodeLine), Header(359).c_str());
  struct Case {
    const char* what;
    // The arrival times decide, not the form: with 8 and 10 the archive is the later one and wins,
    // with 10 and 8 the plain file does. The two copies differ in their contents, so the files in
    // UPDATE and BADFILES show which was taken.
    int plainHour, archiveHour;  // arrival on 24 December
    bool archiveWins;
    const char* told;
  } cases[] = {
      {"the archive corrects the plain file", 8, 10, true,
       "Of two copies of HUB100.359 the one in HUB100.Z59, sent later, was taken; the one sent before it was not "
       "processed."},
      {"the plain file corrects the archive", 10, 8, false,
       "Of two copies of hub100.359 the one sent after HUB100.Z59 was taken; the copy in HUB100.Z59 was not "
       "processed."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    output.sent.clear();
    // The directories are emptied between passes, since the names in them differ in letter case
    // from pass to pass and a fixed name would miss some.
    for (const char* dir : {"update", "bad", "mail"})
      for (const KindedEntry& e : platform.ListDirectory(dir)) platform.RemoveFile(std::string(dir) + "/" + e.name);
    WriteFile("mail/hub100.359", plain);
    Archive("mail/HUB100.Z59", {{"HUB100.359", archived}});
    // The times are set after both files are written, because writing gives them a new one.
    ASSERT_TRUE(platform.SetStamp("mail/hub100.359", ToDosStamp(LocalTime{2026, 12, 24, 0, c.plainHour, 0, 0})));
    ASSERT_TRUE(platform.SetStamp("mail/HUB100.Z59", ToDosStamp(LocalTime{2026, 12, 24, 0, c.archiveHour, 0, 0})));
    ASSERT_EQ(OpenLog(ctx), 0);
    // A copy set aside for a later one is no error, so the ErrorLevel is 0 even though a file went
    // to BADFILES.
    EXPECT_EQ(Receive(), 0);
    EXPECT_EQ(ReadAnyCase("update/HUB100.359"), c.archiveWins ? archived : plain);
    EXPECT_EQ(ReadAnyCase("bad/HUB100.359"), c.archiveWins ? plain : archived);
    EXPECT_EQ(platform.ListDirectory("mail").size(), 0u);
    ASSERT_EQ(output.sent.size(), 1u);
    EXPECT_EQ(output.sent[0].subject, "File Receipt");
    EXPECT_NE(output.sent[0].text.find(c.told), std::string::npos) << output.sent[0].text;
    EXPECT_FALSE(LeftoverUnpackDirectory());
    platform.RemoveFile("TALVEN.LOG");
  }
}

// The one file inside belongs to hub 200 and is not passed on to it, even though hub 200 has sent
// nothing itself. For hub 100 the archive has then given nothing, and the archive as a whole is
// rejected.
TEST_F(ReceiveHostileTest, AnArchiveThatYieldsNothingOfItsSegmentGoesToBadFiles) {
  Archive("up/HUB100.Z59", {{"HUB200.359", Segment(Hub(200), Header(359).c_str())}});
  EXPECT_EQ(Receive(), 1);
  EXPECT_TRUE(Exists("bad/HUB100.Z59"));
  EXPECT_FALSE(Exists("update/HUB200.359"));
  EXPECT_TRUE(Has("Error Archive up/HUB100.Z59 could not be unpacked"));
  EXPECT_FALSE(LeftoverUnpackDirectory());
}

// An archive that gives nothing of its segment goes to BADFILES, and the
// hub is told which archive and the true reason: the archiver's status, the
// limit it was stopped at, or the names the archive held. A status of 1
// (a warning) with the segment's file whole is a good unpack.
TEST_F(ReceiveHostileTest, ARejectedArchiveIsExplained) {
  ctx.settings.SegmentCount = 1;
  ctx.settings.SizeLimit = 1;
  std::string segment = Segment(Hub(100), Header(359).c_str());
  // Half a segment stands for an unpack that broke off. It must not be taken when the archiver
  // failed, even though a file of the right name exists.
  std::string half = segment.substr(0, segment.size() / 2);
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> files;
    std::string more;    // the rest of the stand-in archiver's script
    const char* reason;  // empty: the segment is taken
  } cases[] = {
      {"status 2", {{"HUB100.359", half}}, "exit 2\n", "the archiver failed with status 2"},
      {"status 9, nothing left", {}, "exit 9\n", "the archiver failed with status 9"},
      {"a crash", {{"HUB100.359", half}}, "kill -SEGV $$\n", "the archiver failed, ended by signal 11"},
      {"UNPACKTIME", {{"HUB100.359", half}}, "sleep 5\n", "the archiver was stopped after 1 seconds (UNPACKTIME)"},
      {"SIZELIMIT",
       {},
       "head -c 3000000 /dev/zero > \"$1/HUB100.359\"\nsleep 5\n",
       "the archiver was stopped when what it unpacked grew past SIZELIMIT 1 MB"},
      {"other names only",
       {{"HUB200.359", segment}, {"README", "x"}},
       "",
       "it holds no file of this segment, only HUB200.359, README"},
      {"nothing at all", {}, "", "it holds no file"},
      {"a warning, the file whole", {{"HUB100.359", segment}}, "exit 1\n", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    output.sent.clear();
    // One second against a script that sleeps for five makes the time limit strike. The other rows
    // get 30 seconds, so the size row, which writes 3000000 bytes and also sleeps, is stopped for
    // passing 1 MB and not for its time.
    ctx.settings.UnpackTime = std::string(c.what) == "UNPACKTIME" ? 1 : 30;
    for (const char* dir : {"update", "bad"})
      for (const KindedEntry& e : platform.ListDirectory(dir)) platform.RemoveFile(std::string(dir) + "/" + e.name);
    Archive("mail/HUB100.Z59", c.files, c.more);
    ASSERT_EQ(OpenLog(ctx), 0);
    int level = Receive();
    EXPECT_FALSE(Exists("mail/HUB100.Z59"));
    EXPECT_FALSE(LeftoverUnpackDirectory());
    ASSERT_EQ(output.sent.size(), 1u);
    // Only the row with status 1 has no reason: a warning from the archiver does not count against
    // a segment that came out whole.
    if (*c.reason == '\0') {
      EXPECT_EQ(level, 0);
      EXPECT_EQ(ReadFile("update/HUB100.359"), segment);
      EXPECT_EQ(output.sent[0].subject, "File Receipt");
      continue;
    }
    EXPECT_EQ(level, 1);
    EXPECT_TRUE(Exists("bad/HUB100.Z59"));
    EXPECT_EQ(platform.ListDirectory("update").size(), 0u);
    EXPECT_EQ(output.sent[0].subject, "File Receipt : Critial Errors");
    // The receipt names the archive without its directory, while the log gives the path. The
    // carriage return in the pattern makes sure that the reason ends there and nothing is added to
    // it.
    EXPECT_NE(output.sent[0].text.find(Format("Error Archive HUB100.Z59 could not be unpacked: %s\r", c.reason)),
              std::string::npos)
        << output.sent[0].text;
    EXPECT_TRUE(Has(Format("Error Archive mail/HUB100.Z59 could not be unpacked - %s", c.reason)));
  }
}

// When the fault is ours the hub's archive is not judged: a full disk
// (unzip ends 50 with half a file), an archiver stopped along with the run,
// one that cannot be started. The archive stays where it arrived, nothing
// of it is taken, nobody is answered, and the run ends as failed.
TEST_F(ReceiveHostileTest, OurFailureToUnpackKeepsTheArchiveAndAnswersNobody) {
  ctx.settings.SegmentCount = 1;
  std::string segment = Segment(Hub(100), Header(359).c_str());
  std::string half = segment.substr(0, segment.size() / 2);
  struct Case {
    const char* what;
    std::string more;
    // Two numbers, bytes and then files that can still be made; the disk counts as full when
    // either is 0. A default value has negative bytes and leaves the platform's own answer in
    // force.
    DiskRoom room;  // as the platform reports it after the unpack
    const char* extract;
    const char* logged;
  } cases[] = {
      {"no room left", "exit 50\n", DiskRoom{0, 1000}, "sh %a %f", "no room is left on the disk of mail/"},
      {"no file left to make", "exit 50\n", DiskRoom{1 << 20, 0}, "sh %a %f", "no room is left on the disk of mail/"},
      {"full, though the archiver said nothing", "", DiskRoom{0, 0}, "sh %a %f", "no room is left"},
      {"stopped with the run", "kill -TERM $$\n", DiskRoom{}, "sh %a %f", "the archiver was stopped by signal 15"},
      {"killed", "kill -KILL $$\n", DiskRoom{}, "sh %a %f", "the archiver was stopped by signal 9"},
      {"not startable", "", DiskRoom{}, "no-such-unpacker %a %f", "the archiver could not be started"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    output.sent.clear();
    ctx.fileOperationFailed = false;
    ctx.archivers[0].ExtractCommand = c.extract;
    Archive("mail/HUB100.Z59", {{"HUB100.359", half}}, c.more);
    // Kept before the run, to show afterwards that the archive in MAILFILES is the same byte for
    // byte and not just a file of that name.
    std::string archive = ReadFile("mail/HUB100.Z59");
    testing::FaultPlatform full(platform);
    if (c.room.bytes >= 0) full.SetRoom(c.room);
    ASSERT_EQ(OpenLog(ctx), 0);
    // An archiver ended by signal 9 or 15 was stopped from outside, so the run is at fault and
    // returns 2. A crash by signal 11, in the test above, is held against the archive and returns
    // 1.
    EXPECT_EQ(ReceiveOn(full), 2);
    EXPECT_TRUE(ctx.fileOperationFailed);
    EXPECT_EQ(ReadFile("mail/HUB100.Z59"), archive);
    EXPECT_EQ(platform.ListDirectory("update").size(), 0u);
    EXPECT_EQ(platform.ListDirectory("bad").size(), 0u);
    // One entry, the archive itself: half a segment left by the broken unpack must have been
    // removed along with its directory.
    EXPECT_EQ(platform.ListDirectory("mail").size(), 1u);
    EXPECT_FALSE(LeftoverUnpackDirectory());
    EXPECT_TRUE(output.sent.empty());
    EXPECT_TRUE(Has(Format("Error Archive mail/HUB100.Z59 not unpacked - %s", c.logged))) << LogText();
    EXPECT_TRUE(Has("; it stays for the next run"));
  }
}

// The unpacked tree is walked eight directories deep: a segment at that
// depth is taken, one a level deeper is not, and the archive is rejected
// naming the directory that was not looked into.
TEST_F(ReceiveHostileTest, TheUnpackWalkEndsEightDirectoriesDown) {
  ctx.settings.SegmentCount = 1;
  std::string segment = Segment(Hub(100), Header(359).c_str());
  // Eight nested directories, the deepest that is still searched. The second pass adds "9/", and
  // the message must then name that ninth directory, which shows the hub why its file was not
  // found.
  const std::string eight = "1/2/3/4/5/6/7/8/";
  for (bool deeper : {false, true}) {
    SCOPED_TRACE(deeper ? "nine directories down" : "eight directories down");
    output.sent.clear();
    for (const char* d : {"update", "bad"})
      for (const KindedEntry& e : platform.ListDirectory(d)) platform.RemoveFile(std::string(d) + "/" + e.name);
    std::string dir = deeper ? eight + "9/" : eight;
    Archive("mail/HUB100.Z59", {{dir + "HUB100.359", segment}});
    ASSERT_EQ(OpenLog(ctx), 0);
    EXPECT_EQ(Receive(), deeper ? 1 : 0);
    EXPECT_EQ(Exists("update/HUB100.359"), !deeper);
    EXPECT_EQ(Exists("bad/HUB100.Z59"), deeper);
    EXPECT_FALSE(LeftoverUnpackDirectory());
    ASSERT_EQ(output.sent.size(), 1u);
    if (deeper) {
      EXPECT_NE(output.sent[0].text.find("it holds no file of this segment, only " + eight + "9/"), std::string::npos)
          << output.sent[0].text;
      EXPECT_TRUE(Has("Archive mail/HUB100.Z59: " + eight + "9/ not looked into, nested too deep"));
    }
  }
}

// SIZELIMIT is the largest size taken: a file of exactly SIZELIMIT
// megabytes, received or unpacked, is taken; one byte more is not.
TEST_F(ReceiveHostileTest, AFileOfExactlySizeLimitIsTaken) {
  ctx.settings.SegmentCount = 1;
  ctx.settings.SizeLimit = 1;
  const std::size_t limit = 1024 * 1024;
  // Builds a valid segment of exactly the size asked for. It takes the header and hub line, fills
  // the rest with comment lines and keeps one byte for the end mark. The size has to be well above
  // the 200 bytes or so of the first two lines, as the subtraction for the room left is unsigned.
  auto sized = [&](std::size_t size) {
    std::string head = Segment(Hub(100), Header(359).c_str());
    head.pop_back();  // the end mark goes last
    std::string body = head.substr(head.find('\n') + 1);
    // Comment lines of 100 bytes, the last one sized to fit.
    const std::size_t room = size - head.size() - 1;
    for (std::size_t left = room; left > 0;) {
      // Lines of 100 bytes are written while at least 200 remain, and the last line takes the
      // rest, which is then between 100 and 199. With 250 left the lines are 100 and 150 bytes.
      // Each has one semicolon and two bytes of line end, hence the line - 3 for the filling.
      std::size_t line = left >= 200 ? 100 : left;
      body += ';';
      body.append(line - 3, 'x');
      body += "\r\n";
      left -= line;
    }
    // The CRC is computed anew because the body has grown. It takes five digits as before, so the
    // header keeps its length and the total comes out right.
    std::string file = Header(359) + Format("%05u", UpdateNodelistCrc(0, body)) + "\r\n" + body + "\x1A";
    EXPECT_EQ(file.size(), size);
    return file;
  };
  struct Case {
    const char* what;
    std::size_t size;
    bool archived;
    bool taken;
  } cases[] = {
      {"received, exactly SIZELIMIT", limit, false, true},
      {"received, one byte more", limit + 1, false, false},
      {"unpacked, exactly SIZELIMIT", limit, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    output.sent.clear();
    for (const char* dir : {"update", "bad"})
      for (const KindedEntry& e : platform.ListDirectory(dir)) platform.RemoveFile(std::string(dir) + "/" + e.name);
    std::string file = sized(c.size);
    if (c.archived)
      Archive("mail/HUB100.Z59", {{"HUB100.359", file}});
    else
      WriteFile("mail/HUB100.359", file);
    ASSERT_EQ(OpenLog(ctx), 0);
    EXPECT_EQ(Receive(), c.taken ? 0 : 1);
    // The contents are compared and not just the presence of the file, so a file cut off at the
    // limit would be noticed.
    EXPECT_EQ(Exists("update/HUB100.359") ? ReadFile("update/HUB100.359") : "", c.taken ? file : "");
    ASSERT_EQ(output.sent.size(), 1u);
    EXPECT_EQ(output.sent[0].subject, c.taken ? "File Receipt" : "File Receipt : Critial Errors");
  }
}

// HUB100.ZD9 is an archive with a nodediff in it: the archiver's letter, D, and the last digit of
// the day. What comes out is applied to the MASTER copy of day 352. If the archive also holds a
// full edition, that is taken and the nodediff is deleted, so there is one result and one message.
TEST_F(ReceiveHostileTest, ArchivedNodediffsAreApplied) {
  std::string old = Segment(Hub(100), Header(352).c_str());
  std::string fresh = Segment(Hub(100, kNodeLine), Header(359).c_str());
  std::string edition = Segment(Hub(100, ",102,Two,Berlin,Ann,49-30-2,9600,CM\r\n"), Header(359).c_str());
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> files;
    std::string takes;  // what update/HUB100.359 holds afterwards
    const char* logged;
  } cases[] = {
      {"a nodediff alone", {{"HUB100.D59", Diff(old, fresh)}}, fresh, "Applied Diff sucessful!"},
      {"a lower-case nodediff", {{"hub100.d59", Diff(old, fresh)}}, fresh, "Applied Diff sucessful!"},
      {"an edition before a nodediff",
       {{"HUB100.D59", Diff(old, fresh)}, {"HUB100.359", edition}},
       edition,
       "Archive mail/HUB100.ZD9: HUB100.D59 deleted, the archive holds an edition"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    output.sent.clear();
    WriteFile("master/HUB100.352", old);
    platform.RemoveFile("update/HUB100.359");
    Archive("mail/HUB100.ZD9", c.files);
    ASSERT_EQ(OpenLog(ctx), 0);
    EXPECT_EQ(Receive(), 0);
    // The end mark is left out of the comparison, since one result is written by the applier and
    // the other is a file as it was received.
    EXPECT_EQ(ReadAnyCase("update/HUB100.359").substr(0, c.takes.size() - 1), c.takes.substr(0, c.takes.size() - 1));
    EXPECT_EQ(platform.ListDirectory("mail").size(), 0u);
    EXPECT_EQ(platform.ListDirectory("bad").size(), 0u);
    EXPECT_TRUE(Has(c.logged));
    EXPECT_EQ(output.sent.size(), 1u);
    platform.RemoveFile("TALVEN.LOG");
  }
}

TEST_F(ReceiveHostileTest, ReceivedNamesInEitherCaseAreTaken) {
  ctx.settings.SegmentCount = 1;
  std::string segment = Segment(Hub(100), Header(359).c_str());
  for (const char* name : {"hub100.z59", "HUB100.z59", "hub100.Z59", "hub100.359", "Hub100.359"}) {
    SCOPED_TRACE(name);
    output.sent.clear();
    platform.RemoveFile("update/HUB100.359");
    // The first character of the extension tells the plain names, which begin with 3 for day 359,
    // from the archives. The archives hold the segment in upper case whatever the case of their
    // own name.
    if (PathExtension(name)[0] == '3')
      WriteFile(std::string("mail/") + name, segment);
    else
      Archive(std::string("mail/") + name, {{"HUB100.359", segment}});
    ASSERT_EQ(OpenLog(ctx), 0);
    EXPECT_EQ(Receive(), 0);
    EXPECT_EQ(platform.ListDirectory("mail").size(), 0u);
    EXPECT_EQ(platform.ListDirectory("bad").size(), 0u);
    ASSERT_EQ(platform.ListDirectory("update").size(), 1u);
    EXPECT_EQ(ReadAnyCase("update/HUB100.359"), segment);
    ASSERT_EQ(output.sent.size(), 1u);
    EXPECT_EQ(output.sent[0].subject, "File Receipt");
    // Removes the file by the name it really has, which may be in lower case; a fixed upper-case
    // name would leave it for the next pass.
    platform.RemoveFile("update/" + platform.ListDirectory("update")[0].name);
  }
}

// The file from last week is in lower case, yet it occupies the name for HUB100.359 too. New
// rejections get .1, .2 and .3 in the order they came, so nothing already in BADFILES is lost. The
// CRC written in the header does not fit the short bodies, which is why they are rejected.
TEST_F(ReceiveHostileTest, BadFilesNeverReplacesAFileThere) {
  ctx.settings.SegmentCount = 1;
  WriteFile("bad/hub100.359", "rejected last week");
  for (const char* contents : {"first", "second", "third"}) {
    WriteFile("mail/HUB100.359", std::string(kHeader) + "12345\r\n" + contents + "\r\n");
    Receive();
    ASSERT_EQ(OpenLog(ctx), 0);
  }
  EXPECT_EQ(ReadFile("bad/hub100.359"), "rejected last week");
  EXPECT_NE(ReadFile("bad/HUB100.359.1").find("first"), std::string::npos);
  EXPECT_NE(ReadFile("bad/HUB100.359.2").find("second"), std::string::npos);
  EXPECT_NE(ReadFile("bad/HUB100.359.3").find("third"), std::string::npos);
}

// An oversized file and an archive no archiver serves keep what BADFILES
// already holds like every other rejection; one that cannot be moved there
// at all is the run's failure, and it stays where it arrived.
TEST_F(ReceiveHostileTest, EveryWayIntoBadFilesKeepsWhatIsThere) {
  ctx.settings.SegmentCount = 1;
  ctx.settings.SizeLimit = 1;
  std::string big = Hub(100);
  while (big.size() <= 1024 * 1024) big += kNodeLine;
  struct Case {
    const char* what;
    const char* received;
    std::string contents;
  } cases[] = {
      {"oversized", "HUB100.359", Segment(big, Header(359).c_str())},
      {"no archiver serves it", "HUB100.A59", "an archive of an unknown kind"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // MAILFILES is emptied as well, because the second half of the loop ends with the file still
    // lying there.
    for (const char* dir : {"bad", "mail"})
      for (const KindedEntry& e : platform.ListDirectory(dir)) platform.RemoveFile(std::string(dir) + "/" + e.name);
    const std::string received = std::string("mail/") + c.received;
    WriteFile(std::string("bad/") + c.received, "rejected last week");
    WriteFile(received, c.contents);
    ASSERT_EQ(OpenLog(ctx), 0);
    ctx.fileOperationFailed = false;
    EXPECT_EQ(Receive(), 1);
    EXPECT_FALSE(ctx.fileOperationFailed);
    EXPECT_EQ(ReadFile(std::string("bad/") + c.received), "rejected last week");
    // Compared inside EXPECT_TRUE, so a mismatch does not print the contents, which are more than
    // a megabyte in the first row.
    EXPECT_TRUE(ReadFile(std::string("bad/") + c.received + ".1") == c.contents);

    // BADFILES is not there: the file stays and the run has failed.
    ctx.settings.BadFiles = "gone/";
    WriteFile(received, c.contents);
    ASSERT_EQ(OpenLog(ctx), 0);
    EXPECT_EQ(Receive(), 2);
    EXPECT_TRUE(ctx.fileOperationFailed);
    EXPECT_TRUE(ReadFile(received) == c.contents);
    EXPECT_TRUE(Has(Format("Error Unable to move %s to gone/", received.c_str())));
    ctx.settings.BadFiles = "bad/";
    platform.RemoveFile("TALVEN.LOG");
  }
}

// Editions are ranked by the day they belong to, not by the time of the file: the last row is
// accepted although its time lies seven years back. An equal day is not older, so a segment sent
// again replaces the one held. Copies in UPDATE and in MASTER both count as held.
TEST_F(ReceiveHostileTest, AnEditionOlderThanOneHeldIsRejectedNamingTheNewer) {
  ctx.settings.SegmentCount = 1;
  struct Case {
    const char* what;
    const char* held;
    const char* received;
    bool accepted;
    int receivedYear = 2026;  // the date the sender's archiver kept
  } cases[] = {
      {"last week's edition arriving late", "update/HUB100.359", "HUB100.352", false},
      {"older than the MASTER copy", "master/HUB100.359", "HUB100.352", false},
      {"the same edition sent again", "update/HUB100.359", "HUB100.359", true},
      {"a newer edition", "master/HUB100.352", "HUB100.359", true},
      {"a newer edition dated years ago by its archiver", "master/HUB100.352", "HUB100.359", true, 2019},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    output.sent.clear();
    for (const char* dir : {"update", "master", "bad"})
      for (const KindedEntry& e : platform.ListDirectory(dir)) platform.RemoveFile(std::string(dir) + "/" + e.name);
    // The day in the header is taken from the extension of the name, 359 for update/HUB100.359, so
    // that name and header agree and the age is the only thing under test.
    WriteFile(c.held, Segment(Hub(100), Header(EditionNumber(PathExtension(c.held))).c_str()));
    std::string received = std::string("mail/") + c.received;
    WriteFile(received, Segment(Hub(100, kNodeLine), Header(EditionNumber(PathExtension(c.received))).c_str()));
    Stamp(received, c.receivedYear, 12, 24);
    ASSERT_EQ(OpenLog(ctx), 0);
    EXPECT_EQ(Receive(), c.accepted ? 0 : 1);
    EXPECT_EQ(Exists(std::string("bad/") + c.received), !c.accepted);
    ASSERT_EQ(output.sent.size(), 1u);
    if (c.accepted) {
      EXPECT_EQ(output.sent[0].subject, "File Receipt");
      EXPECT_TRUE(Exists(std::string("update/") + c.received));
    } else {
      EXPECT_EQ(output.sent[0].subject, "File Receipt : Critial Errors");
      std::string why = Format("Error %s is older than %s already received", c.received, c.held);
      EXPECT_NE(output.sent[0].text.find(why), std::string::npos) << output.sent[0].text;
      EXPECT_TRUE(Has(why));
      EXPECT_TRUE(Exists(c.held));
    }
  }
}

// An edition made from a nodediff passes the same checks as one that was sent whole. If it belongs
// to another hub or level, the nodediff goes to BADFILES and the hub is asked for a full segment,
// because later nodediffs would build on an edition it does not have here. Errors in single lines
// do not stop it.
TEST_F(ReceiveHostileTest, ANodediffsEditionIsHeldToTheRulesOfAReceivedSegment) {
  ctx.settings.SegmentCount = 1;
  std::string old = Segment(Hub(100), Header(352).c_str());
  struct Case {
    const char* what;
    std::string result;  // the edition the nodediff gives
    const char* subject;
    bool accepted;
  } cases[] = {
      {"clean", Segment(Hub(100, kNodeLine), Header(359).c_str()), "Info", true},
      {"line errors", Segment(Hub(100, ",101,N,B,S,49-30-1112,9601,CM\r\n"), Header(359).c_str()),
       "File Receipt : Errors Found", true},
      {"another hub's number", Segment(Hub(300, kNodeLine), Header(359).c_str()), "File Receipt : Critial Errors",
       false},
      {"another level", Segment("Host,100,N,B,S,49-30-1,9600,CM\r\n", Header(359).c_str()),
       "File Receipt : Critial Errors", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    output.sent.clear();
    platform.RemoveFile("update/HUB100.359");
    platform.RemoveFile("bad/HUB100.D59");
    WriteFile("master/HUB100.352", old);
    WriteFile("mail/HUB100.D59", Diff(old, c.result));
    ASSERT_EQ(OpenLog(ctx), 0);
    // Only the row without findings returns 0. Line errors return 1 although the edition is
    // accepted, as they do for a segment.
    EXPECT_EQ(Receive(), c.subject == std::string("Info") ? 0 : 1);
    ASSERT_EQ(output.sent.size(), 1u);  // one answer, never "Info" as well
    EXPECT_EQ(output.sent[0].subject, c.subject);
    EXPECT_EQ(Exists("update/HUB100.359"), c.accepted);
    EXPECT_EQ(Exists("bad/HUB100.D59"), !c.accepted);
    EXPECT_FALSE(Exists("mail/HUB100.D59"));
    if (!c.accepted) {
      EXPECT_NE(output.sent[0].text.find("Please send your whole segment to restart the nodediff chain."),
                std::string::npos);
      EXPECT_TRUE(Has("Error Nodediff mail/HUB100.D59 rejected - the edition it gives is not this segment"));
    }
    platform.RemoveFile("TALVEN.LOG");
  }
}

TEST_F(ReceiveHostileTest, ARejectedNodediffIsARejectedFileAndTheHubIsToldWhy) {
  ctx.settings.SegmentCount = 1;
  std::string old = Segment(Hub(100), Header(352).c_str());
  std::string fresh = Segment(Hub(100, kNodeLine), Header(359).c_str());
  std::string diff = Diff(old, fresh);
  std::string badCrc = old;
  // The nodediff was made from the intact edition. Its commands still apply to this copy, but the
  // hub line they copy over differs by one letter, and the result no longer fits the CRC the
  // nodediff brings along.
  badCrc[badCrc.find("Joe")] = 'X';  // MASTER's copy changed: the result's CRC is wrong
  struct Case {
    const char* what;
    const char* master;  // name in MASTER
    std::string masterContents;
    // The last row cuts the commands at C1 and puts C9 there, a request to copy nine lines where
    // the old edition has only its hub line left. The second row keeps the old edition under the
    // wrong day, 345, so there is no file of the name the nodediff needs.
    std::string diff;
    const char* reason;
    const char* subject;
  } cases[] = {
      {"CRC", "HUB100.352", badCrc, diff, "the CRC of the edition it gives is invalid",
       "Apply Diff Failed! CRC invalid!"},
      {"no edition to apply to", "HUB100.345", old, diff, "no edition HUB100.352 to apply it to", "Apply Diff Failed!"},
      {"commands past the end", "HUB100.352", old, diff.substr(0, diff.find("C1")) + "C9\r\n",
       "its commands run past the end of a file", "Apply Diff Failed!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    output.sent.clear();
    for (const char* dir : {"master", "bad"})
      for (const KindedEntry& e : platform.ListDirectory(dir)) platform.RemoveFile(std::string(dir) + "/" + e.name);
    WriteFile(std::string("master/") + c.master, c.masterContents);
    WriteFile("mail/HUB100.D59", c.diff);
    ASSERT_EQ(OpenLog(ctx), 0);
    EXPECT_EQ(Receive(), 1);
    EXPECT_EQ(ReadFile("bad/HUB100.D59"), c.diff);
    EXPECT_FALSE(Exists("update/HUB100.359"));
    EXPECT_TRUE(Has(Format("Error Nodediff mail/HUB100.D59 rejected - %s", c.reason)));
    ASSERT_EQ(output.sent.size(), 1u);
    EXPECT_EQ(output.sent[0].subject, c.subject);
    // Compared in full, because each kind of failure must use the same frame: the file, the
    // reason, the request for the whole segment and the closing line.
    EXPECT_EQ(output.sent[0].text, Format("File HUB100.D59\rYour nodediff HUB100.D59 was not applied: %s.\r"
                                          "Please send your whole segment to restart the nodediff chain.\r"
                                          "\rFile not processed! \r\r---\r\r",
                                          c.reason));
    platform.RemoveFile("TALVEN.LOG");
  }
}

// The nodediff is good, but its result cannot be written because UPDATE does not exist. It must
// not be rejected for that: it stays where it arrived, the hub hears nothing, and the run returns
// 2.
TEST_F(ReceiveHostileTest, OurOwnFailedWriteKeepsTheNodediffAndSendsNothing) {
  ctx.settings.SegmentCount = 1;
  ctx.settings.Update = "missing/";
  std::string old = Segment(Hub(100), Header(352).c_str());
  WriteFile("master/HUB100.352", old);
  std::string diff = Diff(old, Segment(Hub(100, kNodeLine), Header(359).c_str()));
  WriteFile("mail/HUB100.D59", diff);
  EXPECT_EQ(Receive(), 2);
  EXPECT_TRUE(ctx.fileOperationFailed);
  EXPECT_EQ(ReadFile("mail/HUB100.D59"), diff);
  EXPECT_TRUE(output.sent.empty());
  EXPECT_FALSE(Exists("bad/HUB100.D59"));
}

TEST_F(ReceiveHostileTest, WaitingNodediffsAreAppliedAsAChainOldestFirst) {
  ctx.settings.SegmentCount = 1;
  std::string e345 = Segment(Hub(100), Header(345).c_str());
  // The middle edition exists only as the result of the first nodediff. Applying D59 before D52
  // would fail for lack of edition 352, so the order is essential.
  std::string e352 = Segment(Hub(100, kNodeLine), Header(352).c_str());
  std::string e359 =
      Segment(Hub(100, std::string(kNodeLine) + ",102,Two,Berlin,Ann,49-30-2,9600,CM\r\n"), Header(359).c_str());
  WriteFile("master/HUB100.345", e345);
  // D59 builds on D52's result. Their stamps are equal, so only the day in
  // their headers orders them, whatever order they are found in.
  WriteFile("mail/HUB100.D52", Diff(e345, e352));
  WriteFile("up/hub100.d59", Diff(e352, e359));
  Stamp("mail/HUB100.D52", 2026, 12, 24);
  Stamp("up/hub100.d59", 2026, 12, 24);
  EXPECT_EQ(Receive(), 0);
  EXPECT_EQ(ReadAnyCase("update/HUB100.359").substr(0, e359.size() - 1), e359.substr(0, e359.size() - 1));
  EXPECT_FALSE(Exists("mail/HUB100.D52"));
  EXPECT_FALSE(Exists("up/hub100.d59"));
  EXPECT_EQ(platform.ListDirectory("bad").size(), 0u);
  // One answer naming both.
  ASSERT_EQ(output.sent.size(), 1u);
  EXPECT_EQ(output.sent[0].subject, "Info");
  const std::string& text = output.sent[0].text;
  EXPECT_LT(text.find("File HUB100.D52\r"), text.find("File hub100.d59\r")) << text;
  // The step between is gone: UPDATE holds the segment's newest edition only.
  ASSERT_EQ(platform.ListDirectory("update").size(), 1u);
  // The result carries the lower-case name of the nodediff it came from, hub100.d59. The
  // intermediate edition is removed only after the newer one is there.
  EXPECT_TRUE(Has("Removed update/HUB100.352, older than update/hub100.359"));
}

// An entry is sent at most one message per run: every file of it is named
// there, and its subject is the most severe its files would have had.
TEST_F(ReceiveHostileTest, AnEntryGetsOneMessageNamingEveryFile) {
  ctx.settings.SegmentCount = 1;
  ctx.settings.MaxAge = 14;
  ctx.settings.SwitchLate = 'Y';
  std::string e352 = Segment(Hub(100), Header(352).c_str());
  WriteFile("master/HUB100.352", e352);
  // Set to 24 days before the run, past the limit of 14, so that the reminder applies as well. The
  // hub did send something, but neither file was accepted.
  Stamp("master/HUB100.352", 2026, 12, 1);
  std::string bad = Segment(Hub(100, kNodeLine), Header(359).c_str());
  bad[bad.find("Node_One")] = 'X';
  WriteFile("up/HUB100.Q59", "no archiver has the letter Q");
  WriteFile("mail/HUB100.359", bad);
  EXPECT_EQ(Receive(), 1);
  ASSERT_EQ(output.sent.size(), 1u);
  // The archive no archiver can unpack and the CRC failure would each have had a subject of their
  // own; the more severe of the two heads the common message. Inside it the archive comes first,
  // then the segment, then the reminder.
  EXPECT_EQ(output.sent[0].subject, "File Receipt : Critial Errors");
  EXPECT_EQ(output.sent[0].kind, MessageKind::kErrors);
  const std::string& text = output.sent[0].text;
  std::size_t archive = text.find("Error No archiver in COMPRESS.CTL can unpack up/HUB100.Q59");
  std::size_t segment = text.find("File HUB100.359\r");
  std::size_t reminder = text.find("Your segment is over 24 days old");
  EXPECT_NE(archive, std::string::npos) << text;
  EXPECT_NE(segment, std::string::npos) << text;
  EXPECT_NE(reminder, std::string::npos) << text;
  EXPECT_LT(archive, segment);
  EXPECT_LT(segment, reminder);

  // A chain of nodediffs, one applied, one failed: "Apply Diff Failed!" is
  // more severe than "Info".
  output.sent.clear();
  ctx.settings.SwitchLate = 'N';
  // Removes the edition the first part used, so that the chain has to begin at 345 and reach 352
  // through the first nodediff.
  platform.RemoveFile("master/HUB100.352");
  std::string e345 = Segment(Hub(100, ",102,Two,Berlin,Ann,49-30-2,9600,CM\r\n"), Header(345).c_str());
  WriteFile("master/HUB100.345", e345);
  WriteFile("mail/HUB100.D52", Diff(e345, e352));
  std::string d59 = Diff(e352, Segment(Hub(100, kNodeLine), Header(359).c_str()));
  // The second nodediff is cut before C1 and given a command that runs past the end of its
  // edition, so it fails after the first has succeeded.
  WriteFile("mail/HUB100.D59", d59.substr(0, d59.find("C1")) + "C9\r\n");
  ASSERT_EQ(OpenLog(ctx), 0);
  Receive();
  ASSERT_EQ(output.sent.size(), 1u);
  EXPECT_EQ(output.sent[0].subject, "Apply Diff Failed!");
  EXPECT_NE(output.sent[0].text.find("File HUB100.D52\r\rApplied Diff sucessful! "), std::string::npos)
      << output.sent[0].text;
  EXPECT_NE(output.sent[0].text.find("File HUB100.D59\rYour nodediff HUB100.D59 was not applied"), std::string::npos);
}

// A hub sends a nodediff and then a corrected full edition of the same day,
// or the other way round: the later arrival stands, in the one run that
// finds both, and a nodediff older than the edition held is deleted.
TEST_F(ReceiveHostileTest, ANodediffLosesToTheEditionOfItsDaySentAfterIt) {
  ctx.settings.SegmentCount = 1;
  const std::string old = Segment(Hub(100), Header(352).c_str());
  const std::string fromDiff = Segment(Hub(100, kNodeLine), Header(359).c_str());
  const std::string corrected = Segment(Hub(100, ",102,Two,Berlin,Ann,49-30-2,9600,CM\r\n"), Header(359).c_str());
  const std::string diff = Diff(old, fromDiff);
  struct Case {
    const char* what;
    const char* edition;  // where the full edition is
    // Arrival times on the day of the run. With 6 and 8 the edition is later and stands; with 8
    // and 6 the nodediff does. In the third row the edition lies in UPDATE from an earlier run and
    // wins in the same way, with no message since nothing new was taken.
    int diffHour, editionHour;
    bool diffWins;
    std::vector<std::string> subjects;
  } cases[] = {
      {"the correction arrived after the nodediff", "up/HUB100.359", 6, 8, false, {"1 File Receipt"}},
      {"the nodediff arrived after the edition", "up/HUB100.359", 8, 6, true, {"1 Info"}},
      {"the edition is held from an earlier run", "update/HUB100.359", 6, 8, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    output.sent.clear();
    for (const char* dir : {"update", "bad", "mail", "up"})
      for (const KindedEntry& e : platform.ListDirectory(dir)) platform.RemoveFile(std::string(dir) + "/" + e.name);
    WriteFile("master/HUB100.352", old);
    WriteFile("mail/HUB100.D59", diff);
    WriteFile(c.edition, corrected);
    ASSERT_TRUE(platform.SetStamp("mail/HUB100.D59", ToDosStamp(LocalTime{2026, 12, 25, 0, c.diffHour, 0, 0})));
    ASSERT_TRUE(platform.SetStamp(c.edition, ToDosStamp(LocalTime{2026, 12, 25, 0, c.editionHour, 0, 0})));
    ASSERT_EQ(OpenLog(ctx), 0);
    EXPECT_EQ(Receive(), 0);
    const std::string& takes = c.diffWins ? fromDiff : corrected;
    EXPECT_EQ(ReadFile("update/HUB100.359").substr(0, takes.size() - 1), takes.substr(0, takes.size() - 1));
    EXPECT_EQ(platform.ListDirectory("mail").size(), 0u);
    EXPECT_EQ(platform.ListDirectory("up").size(), 0u);
    // A nodediff that loses to a later edition is deleted and not rejected, so BADFILES stays
    // empty and the ErrorLevel is 0.
    EXPECT_EQ(platform.ListDirectory("bad").size(), 0u);
    EXPECT_EQ(Subjects(), c.subjects);
    EXPECT_EQ(Has("Nodediff mail/HUB100.D59 deleted - the edition HUB100.359 it gives arrived after it"), !c.diffWins);
    platform.RemoveFile("TALVEN.LOG");
  }
}

// The rule that an edition older than one held is rejected holds for the
// edition a nodediff gives, with the same receipt.
TEST_F(ReceiveHostileTest, ANodediffThatGivesAnOlderEditionIsRejectedAsOne) {
  ctx.settings.SegmentCount = 1;
  const std::string held = Segment(Hub(100), Header(359).c_str());
  const std::string old = Segment(Hub(100), Header(352).c_str());
  WriteFile("update/HUB100.359", held);
  WriteFile("master/HUB100.352", old);
  // Goes backwards, from day 352 to day 345, while UPDATE already holds day 359. The nodediff fits
  // the MASTER copy and could be applied, so only the age of its result speaks against it.
  WriteFile("mail/HUB100.D45", Diff(old, Segment(Hub(100, kNodeLine), Header(345).c_str())));
  EXPECT_EQ(Receive(), 1);
  EXPECT_EQ(ReadFile("update/HUB100.359"), held);
  EXPECT_FALSE(Exists("update/HUB100.345"));
  EXPECT_TRUE(Exists("bad/HUB100.D45"));
  ASSERT_EQ(output.sent.size(), 1u);
  EXPECT_EQ(output.sent[0].subject, "File Receipt : Critial Errors");
  const std::string why = "Error HUB100.345 is older than update/HUB100.359 already received";
  EXPECT_NE(output.sent[0].text.find(why), std::string::npos) << output.sent[0].text;
  EXPECT_TRUE(Has(why));
}

// An older edition sent together with a newer one is decided in the run
// that finds both: the newer is taken, the older rejected as older.
TEST_F(ReceiveHostileTest, AnOlderEditionSentWithANewerOneIsRejectedInTheSameRun) {
  // The older edition is in the first directory searched and the newer one in the second. Deciding
  // them file by file in that order would accept 352 before 359 was seen; instead 352 is measured
  // against the one taken in this run. One message covers both, under the more severe subject.
  ctx.settings.SegmentCount = 1;
  WriteFile("master/HUB100.345", Segment(Hub(100), Header(345).c_str()));
  const std::string newer = Segment(Hub(100, kNodeLine), Header(359).c_str());
  WriteFile("mail/HUB100.352", Segment(Hub(100), Header(352).c_str()));
  WriteFile("up/HUB100.359", newer);
  EXPECT_EQ(Receive(), 1);
  EXPECT_EQ(ReadFile("update/HUB100.359"), newer);
  EXPECT_TRUE(Exists("bad/HUB100.352"));
  EXPECT_EQ(platform.ListDirectory("mail").size(), 0u);
  EXPECT_EQ(platform.ListDirectory("update").size(), 1u);
  EXPECT_EQ(Subjects(), (std::vector<std::string>{"1 File Receipt : Critial Errors"}));
  EXPECT_NE(output.sent[0].text.find("Error HUB100.352 is older than update/HUB100.359 already received"),
            std::string::npos)
      << output.sent[0].text;
}

// A file stamped seconds ago, or one that grows while the run waits, is
// still being written: it waits for the next run, which takes it. A run
// waits once for all its files, and not at all when nothing arrived.
TEST_F(ReceiveHostileTest, AFileStillBeingWrittenWaitsForTheNextRun) {
  EXPECT_EQ(Receive(), 0);
  // With nothing received there is no reason to wait, so the run must not have slept at all.
  EXPECT_EQ(platform.sleeps, 0);

  const std::string hub100 = Segment(Hub(100), Header(359).c_str());
  const std::string hub200 = Segment(Hub(200), Header(359).c_str());
  WriteFile("mail/HUB100.359", hub100);
  // Eight seconds before the clock of the run. The seconds are even because a DOS file time counts
  // in steps of two seconds.
  ASSERT_TRUE(platform.SetStamp("mail/HUB100.359", ToDosStamp(LocalTime{2026, 12, 25, 0, 8, 59, 52})));
  WriteFile("up/HUB200.359", hub200.substr(0, hub200.size() / 2));
  // Completes the second file while the run waits. Its size then differs before and after the
  // wait, which marks it as still arriving although its contents are whole by the time the run
  // ends.
  platform.duringSleep = [&] { WriteFile("up/HUB200.359", hub200); };
  ASSERT_EQ(OpenLog(ctx), 0);
  EXPECT_EQ(Receive(), 0);
  EXPECT_EQ(platform.sleeps, 1);
  EXPECT_EQ(ReadFile("mail/HUB100.359"), hub100);
  EXPECT_EQ(ReadFile("up/HUB200.359"), hub200);
  EXPECT_EQ(platform.ListDirectory("update").size(), 0u);
  EXPECT_EQ(platform.ListDirectory("bad").size(), 0u);
  EXPECT_TRUE(output.sent.empty());
  EXPECT_TRUE(Has("File mail/HUB100.359 is still arriving - left for the next run"));
  EXPECT_TRUE(Has("File up/HUB200.359 is still arriving - left for the next run"));

  platform.duringSleep = nullptr;
  // Five minutes later the first file is no longer fresh, and with the callback removed the second
  // no longer changes, so both are taken.
  platform.SetDate(2026, 12, 25, 9, 5, 0);
  ASSERT_EQ(OpenLog(ctx), 0);
  EXPECT_EQ(Receive(), 0);
  // The count goes on from the first run: one wait in each of the two, however many files there
  // were.
  EXPECT_EQ(platform.sleeps, 2);
  EXPECT_EQ(ReadFile("update/HUB100.359"), hub100);
  EXPECT_EQ(ReadFile("update/HUB200.359"), hub200);
  EXPECT_EQ(Subjects(), (std::vector<std::string>{"1 File Receipt", "2 File Receipt"}));
}

// Seconds are counted across a month's end: a file stamped 6 seconds
// before a run just after midnight on 1 December is still being written.
TEST_F(ReceiveHostileTest, AFileStampedSecondsAgoAcrossAMonthsEndWaits) {
  ctx.settings.SegmentCount = 1;
  platform.SetDate(2026, 12, 1, 0, 0, 2);
  WriteFile("mail/HUB100.359", Segment(Hub(100), Header(359).c_str()));
  // The clock stands at 00:00:02 on 1 December and the file at 23:59:56 on 30 November, 6 seconds
  // apart. Comparing the day or the seconds field alone would make it look a day old or from the
  // future.
  ASSERT_TRUE(platform.SetStamp("mail/HUB100.359", ToDosStamp(LocalTime{2026, 11, 30, 0, 23, 59, 56})));
  EXPECT_EQ(Receive(), 0);
  EXPECT_TRUE(Exists("mail/HUB100.359"));
  EXPECT_TRUE(Has("File mail/HUB100.359 is still arriving - left for the next run"));
}

// A received file or a receiving directory the run may not read is not
// "nothing arrived": it is logged and the run has failed.
TEST_F(ReceiveHostileTest, WhatTheRunCannotReadIsOurFailure) {
  ctx.settings.SegmentCount = 1;
  const std::string segment = Segment(Hub(100), Header(359).c_str());
  struct Case {
    const char* what;
    const char* file;
    const char* unreadable;
    const char* logged;
  } cases[] = {
      {"a file of mode 000", "mail/HUB100.359", "mail/HUB100.359", "Error Can not read mail/HUB100.359"},
      {"an archive of mode 000", "mail/HUB100.Z59", "mail/HUB100.Z59", "Error Can not read mail/HUB100.Z59"},
      {"a nodediff of mode 000", "mail/HUB100.D59", "mail/HUB100.D59", "Error Can not read mail/HUB100.D59"},
      {"an UPLOADS directory it may not list", "up/HUB100.359", "up/", "Error Can not read directory up/"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    output.sent.clear();
    ctx.fileOperationFailed = false;
    // Makes the test platform refuse this one path, be it a file or a whole directory. The result
    // must be 2 and no message, with the file still in place for a run that may read it.
    platform.unreadable = {c.unreadable};
    WriteFile(c.file, segment);
    ASSERT_EQ(OpenLog(ctx), 0);
    EXPECT_EQ(Receive(), 2);
    EXPECT_TRUE(ctx.fileOperationFailed);
    EXPECT_EQ(ReadFile(c.file), segment);
    EXPECT_TRUE(output.sent.empty());
    EXPECT_TRUE(Has(c.logged));
    platform.RemoveFile(c.file);
    platform.RemoveFile("TALVEN.LOG");
  }
  platform.unreadable.clear();
}

// Only NAME.Dnn is a nodediff and only NAME.Lnn or NAME.LDn (L an
// archiver's letter) an archive; every other name of the segment is left
// where it is and logged once.
TEST_F(ReceiveHostileTest, OnlyNamesThisProgramSendsAreNodediffsOrArchives) {
  ctx.settings.SegmentCount = 1;
  // Near misses of the real forms: nodediff names with too many or too few digits, an extension of
  // letters only, an archive name with a stray letter, a day beyond 366 and a name without
  // extension. Their contents begin like a nodediff, so only the name can keep them from being
  // used.
  const std::vector<std::string> names = {"HUB100.D00001", "HUB100.D5",  "HUB100.DAT", "HUB100.ZIP",
                                          "HUB100.Z5X",    "HUB100.367", "HUB100"};
  for (const std::string& name : names) WriteFile("mail/" + name, "D1\r\n");
  EXPECT_EQ(Receive(), 0);
  EXPECT_TRUE(output.sent.empty());
  EXPECT_EQ(platform.ListDirectory("bad").size(), 0u);
  EXPECT_EQ(platform.ListDirectory("mail").size(), names.size());
  const std::string log = LogText();
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    const std::string line = "File mail/" + name + " is not named as a segment, nodediff or archive - left alone";
    std::size_t at = log.find(line);
    ASSERT_NE(at, std::string::npos);
    // Searches again behind the first hit, so the same line logged twice, for instance once per
    // kind of file looked for, fails the test.
    EXPECT_EQ(log.find(line, at + 1), std::string::npos);
  }
}

// UPLOADS may name the MAILFILES directory, also by another spelling: each
// file there is decided once.
TEST_F(ReceiveHostileTest, OneDirectoryForMailAndUploadsIsSearchedOnce) {
  ctx.settings.SegmentCount = 1;
  // The second spelling differs as text but leads to the same place, so comparing the two settings
  // as strings would not be enough. Searching twice would meet files that the first search has
  // already moved.
  for (const char* uploads : {"mail/", "./mail/"}) {
    SCOPED_TRACE(uploads);
    output.sent.clear();
    ctx.settings.Uploads = uploads;
    platform.RemoveFile("update/HUB100.359");
    const std::string segment = Segment(Hub(100), Header(359).c_str());
    WriteFile("mail/HUB100.359", segment);
    ASSERT_EQ(OpenLog(ctx), 0);
    EXPECT_EQ(Receive(), 0);
    EXPECT_FALSE(ctx.fileOperationFailed);
    EXPECT_EQ(ReadFile("update/HUB100.359"), segment);
    EXPECT_EQ(platform.ListDirectory("bad").size(), 0u);
    EXPECT_EQ(Subjects(), (std::vector<std::string>{"1 File Receipt"}));
    platform.RemoveFile("TALVEN.LOG");
  }
}

TEST_F(ReceiveHostileTest, AFileRejectedForItsIdentityLeavesTheLineContextAsItWas) {
  // A wrongly typed hub 100 file holding Host,100; then hub 200's receipt.
  WriteFile("mail/HUB100.359", Segment("Host,100,N,B,S,49-30-1,9600,CM\r\n", Header(359).c_str()));
  WriteFile("mail/HUB200.359", Segment(Hub(200, ",201,N,B,S,49-30-1112,9601,CM\r\n"), Header(359).c_str()));
  Receive();
  // One message only, since a wrong type gets no receipt. If the net number 100 from the rejected
  // file had stayed in force, the node of hub 200 would be shown as 2:100/201.
  ASSERT_EQ(output.sent.size(), 1u);
  EXPECT_EQ(output.sent[0].entry, 2);
  EXPECT_NE(output.sent[0].text.find("-- 2:250/201 --"), std::string::npos) << output.sent[0].text;
}

// A received file is checked against the newest editions of the other
// entries (UPDATE, then MASTER): the receipt tells the hub which of its
// lines another file keeps, unless the hub listed them in the previous
// edition of the segment.
TEST_F(ReceiveHostileTest, ALineAnotherFileKeepsIsADuplicateInTheReceipt) {
  ctx.settings.OutFile = "out/NET250.359";
  const std::string forged = ",101,Forged,Berlin,S,49-30-1,9600,CM\r\n";
  for (const char* held : {"update/", "master/"}) {
    for (bool listedBefore : {false, true}) {
      SCOPED_TRACE(Format("%s%s", held, listedBefore ? ", listed by hub 200 last edition" : ""));
      output.sent.clear();
      for (const char* dir : {"update", "master", "out"})
        for (const KindedEntry& e : platform.ListDirectory(dir)) platform.RemoveFile(std::string(dir) + "/" + e.name);
      WriteFile(std::string(held) + "HUB100.352", Segment(Hub(100, kNodeLine), Header(352).c_str()));
      // In the previous edition of the whole net, node 101 stands below hub 200. That gives hub
      // 200 the older claim, and its line is no duplicate even though hub 100's edition lists the
      // node too.
      if (listedBefore)
        WriteFile("out/NET250.352", ";A last week\r\nHost,250,N,B,S,1-2,9600\r\n" + Hub(100) + Hub(200, forged));
      WriteFile("mail/HUB200.359", Segment(Hub(200, forged), Header(359).c_str()));
      ASSERT_EQ(OpenLog(ctx), 0);
      // The same file gives two results: 1 when hub 100 alone had listed node 101 before, 0 when
      // hub 200 had it in the last edition. The outer loop repeats this with hub 100's edition in
      // UPDATE and in MASTER.
      EXPECT_EQ(Receive(), listedBefore ? 0 : 1);
      ASSERT_EQ(output.sent.size(), 1u);
      EXPECT_EQ(output.sent[0].entry, 2);
      if (listedBefore) {
        EXPECT_EQ(output.sent[0].subject, "File Receipt");
      } else {
        EXPECT_EQ(output.sent[0].subject, "File Receipt : Errors Found");
        EXPECT_NE(output.sent[0].text.find("\r-- 2:250/101 --\rError <Duplicate NodeNumber in HUB100> \r,101,Forged"),
                  std::string::npos)
            << output.sent[0].text;
      }
    }
  }
}

// Files that arrive in one run are checked against each other as they are
// taken in: hub 200's file meets what hub 100 sent a moment before, not the
// edition of hub 100 held before the run.
TEST_F(ReceiveHostileTest, TheFilesOfOneRunAreCheckedAgainstEachOther) {
  struct Case {
    const char* what;
    // The two flags are opposites in each row, so using the held edition of hub 100 in place of
    // the one just received would give exactly the wrong answer both times.
    bool heldLists, sentLists;  // node 101 in hub 100's held edition, in the one it sends
    const char* hub200;
  } cases[] = {
      {"hub 100 takes node 101 in this run", false, true, "2 File Receipt : Errors Found"},
      {"hub 100 gives node 101 up in this run", true, false, "2 File Receipt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    output.sent.clear();
    for (const char* dir : {"update", "master", "mail"})
      for (const KindedEntry& e : platform.ListDirectory(dir)) platform.RemoveFile(std::string(dir) + "/" + e.name);
    WriteFile("master/HUB100.352", Segment(Hub(100, c.heldLists ? kNodeLine : ""), Header(352).c_str()));
    WriteFile("master/HUB200.352", Segment(Hub(200), Header(352).c_str()));
    WriteFile("mail/HUB100.359", Segment(Hub(100, c.sentLists ? kNodeLine : ""), Header(359).c_str()));
    WriteFile("mail/HUB200.359", Segment(Hub(200, kNodeLine), Header(359).c_str()));
    ASSERT_EQ(OpenLog(ctx), 0);
    Receive();
    EXPECT_EQ(Subjects(), (std::vector<std::string>{"1 File Receipt", c.hub200}));
    platform.RemoveFile("TALVEN.LOG");
  }
}

TEST_F(ReceiveHostileTest, SymbolicLinksAreLeftInPlace) {
  ctx.settings.SegmentCount = 1;
  WriteFile("outside/HUB100.359", Segment(Hub(100), Header(359).c_str()));
  // The target of the link is relative to mail/, so it leads to a real and valid segment.
  // Following it would succeed, which makes its refusal visible.
  ASSERT_EQ(::symlink("../outside/HUB100.359", "mail/HUB100.359"), 0);
  ASSERT_EQ(::symlink("../outside/KEEP.TXT", "up/HUB100.Z59"), 0);
  EXPECT_EQ(Receive(), 0);
  // The links themselves must still be there: they are neither followed nor moved nor deleted, and
  // the ErrorLevel stays 0.
  EXPECT_EQ(platform.KindOf("mail/HUB100.359"), EntryKind::kSymlink);
  EXPECT_EQ(platform.KindOf("up/HUB100.Z59"), EntryKind::kSymlink);
  EXPECT_EQ(platform.ListDirectory("update").size(), 0u);
  EXPECT_EQ(platform.ListDirectory("bad").size(), 0u);
  EXPECT_TRUE(output.sent.empty());
  EXPECT_TRUE(Has("Symbolic link mail/HUB100.359 left in place - only regular files are taken"));
  EXPECT_TRUE(Has("Symbolic link up/HUB100.Z59 left in place - only regular files are taken"));
  EXPECT_EQ(ReadFile("outside/KEEP.TXT"), "outside the configured directories");
}

// A link is refused as a received file but is allowed as a configured directory. Archives are
// unpacked, originals removed and rejected files numbered through the link just as in a plain
// directory.
TEST_F(ReceiveHostileTest, ConfiguredDirectoriesThatAreLinksKeepWorking) {
  MakeDir("real-mail");
  MakeDir("real-bad");
  ASSERT_EQ(::symlink("real-mail", "mail-link"), 0);
  ASSERT_EQ(::symlink("real-bad", "bad-link"), 0);
  ctx.settings.MailFiles = "mail-link/";
  ctx.settings.BadFiles = "bad-link/";
  std::string segment = Segment(Hub(100), Header(359).c_str());
  Archive("mail-link/HUB100.Z59", {{"HUB100.359", segment}});
  WriteFile("real-bad/HUB200.D59", "rejected before");
  WriteFile("mail-link/HUB200.D59", "not a nodediff");
  // The 1 comes from hub 200's file, which is no nodediff and is rejected; the archive of hub 100
  // is taken in the same run.
  EXPECT_EQ(Receive(), 1);
  EXPECT_EQ(ReadFile("update/HUB100.359"), segment);
  EXPECT_EQ(ReadFile("real-bad/HUB200.D59"), "rejected before");
  EXPECT_EQ(ReadFile("real-bad/HUB200.D59.1"), "not a nodediff");
  EXPECT_EQ(platform.ListDirectory("real-mail").size(), 0u);
}

TEST_F(ReceiveHostileTest, UnpackDirectoriesOfAKilledRunAreRemoved) {
  WriteFile(std::string("mail/") + kUnpackDirectoryPrefix + "abc123/HUB200.359", "left over");
  MakeDir(std::string("up/") + kUnpackDirectoryPrefix + "x");
  // Shares the beginning ".talven-" but not the full prefix, so it must stay. Of the two
  // directories that match, one holds a file and one is empty, and both have to go.
  WriteFile("mail/.talven-other/KEEP", "not ours");
  RemoveLeftoverUnpackDirectories(ctx);
  EXPECT_FALSE(LeftoverUnpackDirectory());
  EXPECT_TRUE(Exists("mail/.talven-other/KEEP"));
}

}  // namespace
}  // namespace talven
