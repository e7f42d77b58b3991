/*
 * Tests the status file from three sides: the JSON text, the merging of a run into an older
 * status, and the file on disk under faults. FullStatus and the two ExpectSame functions carry the
 * round trips, the first filling the fields and the others comparing them one by one. LastWeek,
 * TwoHubs and File build the inputs for the UpdateStatus tests, where what LastWeek left shows
 * what was kept. The tests that need a context or a disk use the StatusFileTest fixture, and the
 * others work on values alone.
 */
#include "report/status_file.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "fault_platform.h"
#include "test_platform.h"

namespace talven {
namespace {

using testing::ContextTest;
using testing::FaultOp;
using testing::FaultPlatform;

// Texts of the kind other coordinators send: quotes, backslashes, control
// bytes, code page 437 letters, and bytes that are no UTF-8.
const std::string kHostile =
    std::string("Sysop \"Q\" \\x\\ <b>&amp;\t\r\n\x01\x1A\x7F M\x81ller \xFF\xC3(\x80") + std::string(1, '\0') + "end";

LineFinding Finding(int n, const std::string& value) {
  return LineFinding{"HUB200.D" + std::to_string(n), n,         "2:3417/" + std::to_string(150 + n), "baud", value,
                     "<Invalid Baud Rate> ",         n % 2 == 0};
}

// Fills the fields with values that differ from the initial ones where it can, so that a member
// forgotten by the writer or the reader shows as a difference. A field added to NetStatus belongs
// here and in ExpectSame.
NetStatus FullStatus() {
  NetStatus s;
  s.net = "NET3417 " + kHostile;
  s.address = "2:3417/0";
  s.level = "Network";
  s.number = 3417;
  s.maxAge = 21;
  s.mode = "process";
  s.start = "2027-01-04T06:30:00+01:00";
  s.end = "2027-01-04T06:30:02+01:00";
  s.status = 1;
  s.statusText = "errors, none fatal";
  s.filesTaken = 2;
  s.filesRejected = 1;
  s.messagesWritten = 4;
  EditionRecord e;
  e.name = "out/NET3417.004";
  e.day = 4;
  // 65244 in decimal, which the damaged-text test searches for. It is above 32767, so a signed
  // 16-bit reading would spoil it.
  e.crc = 0xFEDC;
  e.nodes = 19;
  e.added = 1, e.removed = 2, e.changed = 3;
  e.changes = {{"2:3417/151", "", ",151," + kHostile}, {"2:3417/152", "before", ""}};
  e.state = "published";
  e.why = kHostile;
  e.entryNodes = {6, 6, 7, -1};
  s.edition = e;
  s.submission = {"pending",     "out/NET3417.004", "archived nodediff", "out/NET3417.ZD4", "2:34/0", 11,
                  "28-Dec-2026", kHostile};
  SegmentStatus a;
  a.entry = 1, a.level = "Hub", a.number = 100, a.file = "HUB100", a.address = "2:3417/100", a.sysop = kHostile;
  a.newest = "master/HUB100.004", a.day = 4, a.arrived = "2027-01-03T22:00:00+01:00", a.ageDays = 1, a.age = "on time";
  a.nodes = 6;
  a.findings = {Finding(6, "CM"), Finding(7, kHostile)};
  a.findingsNotListed = 3;
  a.lastReceipt = ReceiptRecord{12, "Receipt of " + kHostile, "03-Jan-2027"};
  // The second segment has no findings and no receipt, so an empty list and a null are written
  // beside the filled ones of the first.
  SegmentStatus b;
  b.entry = 2, b.level = "Hub", b.number = 200, b.file = "HUB200", b.ageDays = -1, b.age = "never received";
  s.segments = {a, b};
  s.failures = {kHostile, "Can not write out/NET3417.004"};
  s.notices = {"MINPHONE four read as 0"};
  return s;
}

void ExpectSame(const LineFinding& a, const LineFinding& b) {
  EXPECT_EQ(a.file, b.file);
  EXPECT_EQ(a.line, b.line);
  EXPECT_EQ(a.address, b.address);
  EXPECT_EQ(a.field, b.field);
  EXPECT_EQ(a.value, b.value);
  EXPECT_EQ(a.text, b.text);
  EXPECT_EQ(a.error, b.error);
}

// Compares field by field, so a failure names the field that differs; a field missing here would
// go unchecked. An ASSERT leaves only this function, and the calling test goes on after it.
void ExpectSame(const NetStatus& a, const NetStatus& b) {
  EXPECT_EQ(a.format, b.format);
  EXPECT_EQ(a.net, b.net);
  EXPECT_EQ(a.address, b.address);
  EXPECT_EQ(a.level, b.level);
  EXPECT_EQ(a.number, b.number);
  EXPECT_EQ(a.maxAge, b.maxAge);
  EXPECT_EQ(a.mode, b.mode);
  EXPECT_EQ(a.start, b.start);
  EXPECT_EQ(a.end, b.end);
  EXPECT_EQ(a.status, b.status);
  EXPECT_EQ(a.statusText, b.statusText);
  EXPECT_EQ(a.filesTaken, b.filesTaken);
  EXPECT_EQ(a.filesRejected, b.filesRejected);
  EXPECT_EQ(a.messagesWritten, b.messagesWritten);
  // Presence and sizes are asserted rather than expected, here and below, because the lines that
  // follow dereference or index both sides.
  ASSERT_EQ(a.edition.has_value(), b.edition.has_value());
  if (a.edition) {
    const EditionRecord &x = *a.edition, &y = *b.edition;
    EXPECT_EQ(x.name, y.name);
    EXPECT_EQ(x.day, y.day);
    EXPECT_EQ(x.crc, y.crc);
    EXPECT_EQ(x.nodes, y.nodes);
    EXPECT_EQ(x.added, y.added);
    EXPECT_EQ(x.removed, y.removed);
    EXPECT_EQ(x.changed, y.changed);
    ASSERT_EQ(x.changes.size(), y.changes.size());
    for (std::size_t i = 0; i < x.changes.size(); ++i) {
      EXPECT_EQ(x.changes[i].address, y.changes[i].address);
      EXPECT_EQ(x.changes[i].before, y.changes[i].before);
      EXPECT_EQ(x.changes[i].after, y.changes[i].after);
    }
    EXPECT_EQ(x.state, y.state);
    EXPECT_EQ(x.why, y.why);
    EXPECT_EQ(x.entryNodes, y.entryNodes);
  }
  const SubmissionRecordOfRun &p = a.submission, &q = b.submission;
  EXPECT_EQ(p.state, q.state);
  EXPECT_EQ(p.edition, q.edition);
  EXPECT_EQ(p.form, q.form);
  EXPECT_EQ(p.file, q.file);
  EXPECT_EQ(p.to, q.to);
  EXPECT_EQ(p.message, q.message);
  EXPECT_EQ(p.since, q.since);
  EXPECT_EQ(p.reason, q.reason);
  ASSERT_EQ(a.segments.size(), b.segments.size());
  for (std::size_t i = 0; i < a.segments.size(); ++i) {
    const SegmentStatus &x = a.segments[i], &y = b.segments[i];
    EXPECT_EQ(x.entry, y.entry);
    EXPECT_EQ(x.level, y.level);
    EXPECT_EQ(x.number, y.number);
    EXPECT_EQ(x.file, y.file);
    EXPECT_EQ(x.address, y.address);
    EXPECT_EQ(x.sysop, y.sysop);
    EXPECT_EQ(x.newest, y.newest);
    EXPECT_EQ(x.day, y.day);
    EXPECT_EQ(x.arrived, y.arrived);
    EXPECT_EQ(x.ageDays, y.ageDays);
    EXPECT_EQ(x.age, y.age);
    EXPECT_EQ(x.nodes, y.nodes);
    ASSERT_EQ(x.findings.size(), y.findings.size());
    for (std::size_t j = 0; j < x.findings.size(); ++j) ExpectSame(x.findings[j], y.findings[j]);
    EXPECT_EQ(x.findingsNotListed, y.findingsNotListed);
    ASSERT_EQ(x.lastReceipt.has_value(), y.lastReceipt.has_value());
    if (x.lastReceipt) {
      EXPECT_EQ(x.lastReceipt->number, y.lastReceipt->number);
      EXPECT_EQ(x.lastReceipt->subject, y.lastReceipt->subject);
      EXPECT_EQ(x.lastReceipt->date, y.lastReceipt->date);
    }
  }
  EXPECT_EQ(a.failures, b.failures);
  EXPECT_EQ(a.notices, b.notices);
}

TEST(StatusJson, EveryFieldReadsBackWithHostileStrings) {
  NetStatus status = FullStatus();
  // The texts hold the byte 0x7F as well as lower control bytes, so the character check below
  // passes only when those are escaped too.
  std::string text = StatusJson(status);
  std::optional<NetStatus> back = ParseStatusJson(text);
  ASSERT_TRUE(back);
  ExpectSame(*back, status);
  // The file is ASCII lines, whatever the texts hold.
  for (char c : text) EXPECT_TRUE(c == '\n' || (c >= 0x20 && c < 0x7F)) << static_cast<int>(c);
  // rfind with position 0 can match only at the start, so this is a test for a prefix. It pins the
  // format as the first member and the indentation of two blanks.
  EXPECT_EQ(text.rfind("{\n  \"format\": 1,\n", 0), 0u);
  // Without an edition or receipt.
  status.edition.reset();
  status.segments[0].lastReceipt.reset();
  back = ParseStatusJson(StatusJson(status));
  ASSERT_TRUE(back);
  ExpectSame(*back, status);
  // A status with nothing in it must survive as well: empty lists, a null edition and a submission
  // of empty texts.
  ExpectSame(*ParseStatusJson(StatusJson(NetStatus{})), NetStatus{});
}

class StatusFileTest : public ContextTest {};

// Lets a second JSON reader judge the text, so that a mistake shared by StatusJson and
// ParseStatusJson cannot hide. The expected ending spells out the code page 437 reading: byte 0x81
// becomes U+00FC, 0xFF becomes U+00A0, 0xC3 becomes U+251C and 0x80 becomes U+00C7. Python exits
// with 0 on a match and 3 on a difference, and a parse error ends it with another nonzero code.
TEST_F(StatusFileTest, TheFileIsValidJsonForPython) {
  TALVEN_REQUIRE_TOOLS("python3");
  WriteFile("status.json", StatusJson(FullStatus()));
  std::string check =
      "python3 -c 'import json,sys; d=json.load(sys.stdin); sys.exit(0 if d[\"format\"] == 1 and "
      "d[\"segments\"][0][\"sysop\"].endswith(\"M\\u00fcller \\u00a0\\u251c(\\u00c7\\x00end\") else 3)' < status.json";
  EXPECT_EQ(std::system(check.c_str()), 0);
}

TEST(StatusJson, DamagedOrForeignTextIsNoStatus) {
  // The text ends in a brace and a line break. A cut that lost only the line break would still be
  // a whole object, so the loop stays clear of the last two bytes; the step of 7 samples the cuts
  // before them.
  const std::string good = StatusJson(FullStatus());
  // Every cut of the file (a disk that filled, a copy broken off) is refused.
  for (std::size_t cut = 0; cut + 2 < good.size(); cut += 7) EXPECT_FALSE(ParseStatusJson(good.substr(0, cut))) << cut;
  auto replaced = [&good](const std::string& from, const std::string& to) {
    std::string text = good;
    std::size_t at = text.find(from);
    // Reports a pattern the text no longer holds. Without it, a changed layout could not be told
    // from a fault in the parser.
    EXPECT_NE(at, std::string::npos) << from;
    return text.replace(at, from.size(), to);
  };
  // The cases start from a text that parses and alter one spot each. For the CRC, 65536 is one
  // above the 0xFFFF that ReadEdition allows, and the 0 in place of false shows that a number is
  // not taken for a flag.
  struct Case {
    const char* what;
    std::string text;
  } cases[] = {
      {"another format", replaced("\"format\": 1", "\"format\": 2")},
      {"no format", replaced("\"format\": 1,", "")},
      {"a number as a string", replaced("\"status\": 1", "\"status\": \"1\"")},
      {"a string as a number", replaced("\"mode\": \"process\"", "\"mode\": 7")},
      {"a CRC out of range", replaced("\"crc\": 65244", "\"crc\": 65536")},
      {"a finding of the wrong type", replaced("\"error\": false", "\"error\": 0")},
      {"segments not a list", replaced("\"segments\": [", "\"segments\": {\"a\": [")},
      {"a receipt not an object", replaced("\"lastReceipt\": {", "\"lastReceipt\": [{")},
      {"not an object", "[" + good + "]"},
      {"trailing text", good + "x"},
  };
  for (const Case& c : cases) EXPECT_FALSE(ParseStatusJson(c.text)) << c.what;
  // A field a later version adds is passed over.
  EXPECT_TRUE(ParseStatusJson(replaced("\"format\": 1,", "\"format\": 1, \"later\": {\"x\": [1]},")));
}

// The configuration of a net with two hubs.
StatusConfig TwoHubs() {
  StatusConfig config;
  config.net = "NET3417";
  config.address = "2:3417/0";
  config.level = "Network";
  config.number = 3417;
  config.maxAge = 21;
  // Low enough that the four findings of the capped run below go over it.
  config.errorList = 3;
  config.files = {{1, "HUB100", "Hub", 100, "2:3417/100", "Anna"}, {2, "HUB200", "Hub", 200, "2:3417/200", "Bert"}};
  return config;
}

// The status the week before: both hubs seen, with findings and receipts.
NetStatus LastWeek() {
  // Built by UpdateStatus itself, so that file, level and number agree with TwoHubs; otherwise
  // later updates would not recognise these segments and nothing would be kept.
  NetStatus previous = UpdateStatus(NetStatus{}, RunRecord{}, TwoHubs());
  for (SegmentStatus& s : previous.segments) {
    s.newest = "master/" + s.file + ".361";
    s.day = 361;
    s.ageDays = 2;
    s.age = "on time";
    s.nodes = 6;
    s.findings = {Finding(s.number, "old")};
    s.findingsNotListed = 1;
    // The receipt carries the hub's own number, 100 or 200, so a test can tell whose receipt it
    // finds.
    s.lastReceipt = ReceiptRecord{s.number, "old receipt", "27-Dec-2026"};
  }
  EditionRecord e;
  e.name = "out/NET3417.361";
  e.day = 361;
  e.state = "published";
  previous.edition = e;
  previous.submission.state = "sent";
  previous.submission.edition = e.name;
  return previous;
}

// The name follows from the entry, so entry 2 gives HUB200.004, but UpdateStatus assigns a file to
// a segment by entry alone.
FileRecord File(int entry, const std::string& outcome, std::vector<LineFinding> findings, int notListed = 0) {
  FileRecord f;
  f.entry = entry;
  f.name = "HUB" + std::to_string(entry * 100) + ".004";
  f.outcome = outcome;
  f.findings = std::move(findings);
  f.findingsNotListed = notListed;
  return f;
}

TEST(UpdateStatus, TakesWhatTheRunDidAndKeepsTheRest) {
  // The last two members default to what LastWeek left, so only the cases that change the age or
  // the node count give them.
  struct Case {
    const char* what;
    RunRecord run;
    StatusConfig config = TwoHubs();
    // Expected for hub 100 (the first segment).
    std::vector<std::string> findingValues;
    int notListed;
    long receipt;
    std::string edition;
    std::string submission;
    std::string age = "on time";
    int nodes = 6;
  };
  // The base of the other runs: no files, messages, ages or edition, so each run adds only what
  // its case is about.
  RunRecord quiet;
  quiet.mode = "test";
  quiet.status = 3;
  RunRecord checked = quiet;
  checked.files = {File(1, "taken", {Finding(1, "a"), Finding(2, "b")}, 2)};
  RunRecord clean = quiet;
  clean.files = {File(1, "rejected", {})};
  RunRecord waiting = quiet;
  waiting.files = {File(1, "waiting", {Finding(1, "w")}), File(1, "deleted", {Finding(1, "d")})};
  RunRecord capped = quiet;
  // Four findings against a cap of 3: a, b and c are listed, d is counted, and with the 1 and 5 of
  // the files themselves 7 are not listed.
  capped.files = {File(1, "taken", {Finding(1, "a"), Finding(2, "b")}, 1),
                  File(1, "kept", {Finding(3, "c"), Finding(4, "d")}, 5)};
  RunRecord receipts = quiet;
  // For hub 100 the answer is 21: it comes after 20, 22 is a reminder, 23 belongs to entry 2 and
  // 24 to no entry.
  receipts.messages = {{20, "2:3417/100", "Anna", "Receipt", "receipt", 1, "", "04-Jan-2027"},
                       {21, "2:3417/100", "Anna", "Errors", "errors", 1, "", "04-Jan-2027"},
                       {22, "2:3417/100", "Anna", "Late", "reminder", 1, "", "04-Jan-2027"},
                       {23, "2:3417/200", "Bert", "Receipt", "receipt", 2, "", "04-Jan-2027"},
                       {24, "2:34/0", "ZC", "NET3417.004", "submission", -1, "", "04-Jan-2027"}};
  RunRecord published = quiet;
  published.mode = "process";
  published.edition = EditionRecord{};
  published.edition->name = "out/NET3417.004";
  published.edition->state = "published";
  // Indexed by table entry, so hub 100 at entry 1 takes 9; the 5 at index 0 would betray a count
  // that is off by one.
  published.edition->entryNodes = {5, 9, 7};
  published.submission.state = "not due";
  published.ages = {{1, "master/HUB100.362", 362, "2026-12-28T08:00:00+01:00", 30, true}, {2, "", 0, "", -1, false}};
  RunRecord failed = published;
  // A copy of the published run with only the state changed: the edition, submission and ages are
  // still taken over, but the node count stays at 6.
  failed.edition->state = "failed";
  RunRecord never = quiet;
  never.ages = {{1, "", 0, "", -1, false}};

  Case cases[] = {
      {"a quiet test run keeps everything", quiet, TwoHubs(), {"old"}, 1, 100, "out/NET3417.361", "sent"},
      {"a checked file replaces the findings", checked, TwoHubs(), {"a", "b"}, 2, 100, "out/NET3417.361", "sent"},
      {"a clean file clears them", clean, TwoHubs(), {}, 0, 100, "out/NET3417.361", "sent"},
      {"a file not checked keeps them", waiting, TwoHubs(), {"old"}, 1, 100, "out/NET3417.361", "sent"},
      {"findings of all files, capped at ERRORLIST",
       capped,
       TwoHubs(),
       {"a", "b", "c"},
       7,
       100,
       "out/NET3417.361",
       "sent"},
      {"the last receipt or errors message", receipts, TwoHubs(), {"old"}, 1, 21, "out/NET3417.361", "sent"},
      {"a published edition, ages and node counts",
       published,
       TwoHubs(),
       {"old"},
       1,
       100,
       "out/NET3417.004",
       "not due",
       "late",
       9},
      {"a failed edition keeps the node counts",
       failed,
       TwoHubs(),
       {"old"},
       1,
       100,
       "out/NET3417.004",
       "not due",
       "late",
       6},
      {"never received", never, TwoHubs(), {"old"}, 1, 100, "out/NET3417.361", "sent", "never received"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh LastWeek for each case, so no case sees the result of another.
    NetStatus s = UpdateStatus(LastWeek(), c.run, c.config);
    EXPECT_EQ(s.mode, c.run.mode);
    EXPECT_EQ(s.status, c.run.status);
    EXPECT_EQ(s.statusText, StatusWords(c.run.status));
    EXPECT_EQ(s.net, "NET3417");
    ASSERT_EQ(s.segments.size(), 2u);
    const SegmentStatus& hub = s.segments[0];
    EXPECT_EQ(hub.file, "HUB100");
    std::vector<std::string> values;
    for (const LineFinding& f : hub.findings) values.push_back(f.value);
    EXPECT_EQ(values, c.findingValues);
    EXPECT_EQ(hub.findingsNotListed, c.notListed);
    ASSERT_TRUE(hub.lastReceipt);
    EXPECT_EQ(hub.lastReceipt->number, c.receipt);
    ASSERT_TRUE(s.edition);
    EXPECT_EQ(s.edition->name, c.edition);
    EXPECT_EQ(s.submission.state, c.submission);
    EXPECT_EQ(hub.age, c.age);
    EXPECT_EQ(hub.nodes, c.nodes);
    // Hub 200 only ever changes by its own receipt and ages.
    EXPECT_EQ(s.segments[1].findings.size(), 1u);
  }
}

TEST(UpdateStatus, SegmentsFollowTheFilesBlock) {
  StatusConfig config = TwoHubs();
  // Hub 100 leaves the block, hub 300 comes in before hub 200, which is now
  // written in another letter case and moved to entry 1.
  config.files = {{1, "hub200", "Hub", 200, "2:3417/200", "Bert B."}, {2, "HUB300", "Hub", 300, "2:3417/300", "Cleo"}};
  RunRecord run;
  // Entry 2 is now HUB300, so the finding goes there although the helper names the file
  // HUB200.004.
  run.files = {File(2, "taken", {Finding(9, "new")})};
  NetStatus s = UpdateStatus(LastWeek(), run, config);
  ASSERT_EQ(s.segments.size(), 2u);
  EXPECT_EQ(s.segments[0].file, "hub200");
  EXPECT_EQ(s.segments[0].entry, 1);
  EXPECT_EQ(s.segments[0].sysop, "Bert B.");
  ASSERT_EQ(s.segments[0].findings.size(), 1u);
  EXPECT_EQ(s.segments[0].findings[0].value, "old");  // kept from its earlier self
  EXPECT_EQ(s.segments[0].lastReceipt->number, 200);
  EXPECT_EQ(s.segments[1].file, "HUB300");
  // Empty and not "never received": those words come only from an age record, and this run has
  // none.
  EXPECT_EQ(s.segments[1].age, "");
  EXPECT_FALSE(s.segments[1].lastReceipt);
  ASSERT_EQ(s.segments[1].findings.size(), 1u);
  EXPECT_EQ(s.segments[1].findings[0].value, "new");
  // The same file of another level or number is another segment.
  config.files = {{1, "HUB200", "Network", 200, "", ""}};
  // The run is empty, so a recognised segment would have kept the old finding. Only the level
  // differs from last week's hub 200, and that is enough to start afresh.
  EXPECT_TRUE(UpdateStatus(LastWeek(), RunRecord{}, config).segments[0].findings.empty());
}

TEST(UpdateStatus, CountsTheRun) {
  RunRecord run;
  // A waiting file goes into neither count, and the two taken files count although they belong to
  // different entries.
  run.files = {File(1, "taken", {}), File(2, "taken", {}), File(2, "rejected", {}), File(1, "waiting", {})};
  // Messages are counted whatever their kind, so default ones will do.
  run.messages.resize(3);
  run.failures = {"Can not write x"};
  run.notices = {"PUBLSH taken as PUBLISH"};
  NetStatus s = UpdateStatus(LastWeek(), run, TwoHubs());
  EXPECT_EQ(s.filesTaken, 2);
  EXPECT_EQ(s.filesRejected, 1);
  EXPECT_EQ(s.messagesWritten, 3);
  EXPECT_EQ(s.failures, run.failures);
  EXPECT_EQ(s.notices, run.notices);
  EXPECT_STREQ(StatusWords(0), "no errors");
  EXPECT_STREQ(StatusWords(4), "errors, none fatal");
  EXPECT_STREQ(StatusWords(5), "fatal errors");
  EXPECT_STREQ(StatusWords(254), "stopped");
}

TEST_F(StatusFileTest, TheConfigurationAsTheControlFileLeftIt) {
  ctx.settings.Name = "NET3417";
  ctx.settings.NetAddress = "2:3417/0";
  ctx.settings.MakeLevel = kLevelNetwork;
  ctx.settings.MakeNumber = 3417;
  ctx.settings.MaxAge = 21;
  ctx.settings.ErrorList = 7;
  // Fills one row of the segment table the way StatusConfigOf reads it, with net and node both
  // given so that the choice between them can be seen.
  auto set = [this](int i, const char* file, int level, int net, int node, const char* address, const char* sysop) {
    SegmentFileEntry& e = ctx.segments[static_cast<std::size_t>(i)];
    e.FileName = file, e.Level = static_cast<std::int16_t>(level), e.Net = static_cast<std::int16_t>(net);
    e.Node = static_cast<std::int16_t>(node), e.NotifyAddress = address, e.SubmitterName = sysop;
  };
  set(0, "NET3417.TXT", kLevelNetwork, 3417, 0, "", "");
  set(1, "HUB100", kLevelHub, 3417, 100, "2:3417/100", "Anna");
  set(2, "HOST34", kLevelHost, 34, 0, "", "Bert");
  // Entry 0 is named and entry 3 is within the count but has no name. Two files in the result
  // therefore show that the table is read from 1 on and that nameless rows are skipped.
  ctx.settings.SegmentCount = 3;
  StatusConfig config = StatusConfigOf(ctx);
  EXPECT_EQ(config.net, "NET3417");
  EXPECT_EQ(config.address, "2:3417/0");
  EXPECT_EQ(config.level, "Network");
  EXPECT_EQ(config.number, 3417);
  EXPECT_EQ(config.maxAge, 21);
  EXPECT_EQ(config.errorList, 7);
  ASSERT_EQ(config.files.size(), 2u);
  EXPECT_EQ(config.files[0].entry, 1);
  EXPECT_EQ(config.files[0].file, "HUB100");
  EXPECT_EQ(config.files[0].level, "Hub");
  EXPECT_EQ(config.files[0].number, 100);
  EXPECT_EQ(config.files[0].address, "2:3417/100");
  EXPECT_EQ(config.files[0].sysop, "Anna");
  EXPECT_EQ(config.files[1].entry, 2);
  EXPECT_EQ(config.files[1].level, "Host");
  EXPECT_EQ(config.files[1].number, 34);
}

TEST_F(StatusFileTest, WrittenAndReadThroughThePlatform) {
  EXPECT_FALSE(ReadStatusFile(ctx));
  ASSERT_TRUE(WriteStatusFile(ctx, FullStatus()));
  std::optional<NetStatus> back = ReadStatusFile(ctx);
  ASSERT_TRUE(back);
  ExpectSame(*back, FullStatus());
  // After a successful write no temporary file may be left beside the new one.
  EXPECT_TRUE(TemporariesIn(".").empty());
  // A text broken off in the middle must be refused through the file path too, and not only by the
  // parser.
  WriteFile(kStatusFile, "{\"format\": 1, \"segments\": [");
  EXPECT_FALSE(ReadStatusFile(ctx));
}

// A write that fails at any step leaves the old file whole, and one that
// reports success leaves the new one whole.
TEST_F(StatusFileTest, AFaultAnywhereLeavesTheOldFileOrTheNew) {
  NetStatus old = FullStatus();
  NetStatus next = FullStatus();
  // The two changes make the new text differ from the old, so the comparison below can tell which
  // file is there.
  next.status = 2;
  next.segments.pop_back();
  const std::string oldText = StatusJson(old), newText = StatusJson(next);
  // Four operations, two kinds of close fault, two kinds of write fault and three positions make
  // 48 rounds.
  for (FaultOp op : {FaultOp::kOpenForWriting, FaultOp::kWrite, FaultOp::kClose, FaultOp::kRename}) {
    for (testing::CloseFault closeFault : {testing::CloseFault::kKeepsBytes, testing::CloseFault::kDropsBuffered}) {
      for (testing::WriteFault writeFault : {testing::WriteFault::kNothing, testing::WriteFault::kShort}) {
        for (int nth = 1; nth <= 3; ++nth) {
          SCOPED_TRACE(::testing::Message() << "op " << static_cast<int>(op) << " nth " << nth);
          // Put back in each round, because a round that succeeded left the new text.
          WriteFile(kStatusFile, oldText);
          FaultPlatform faulty(platform);
          faulty.SetCloseFault(closeFault);
          faulty.SetWriteFault(writeFault);
          faulty.FailNth(op, nth, ENOSPC, true);
          // A context of its own on the faulty platform, so that the write under test meets the
          // fault; the fixture's ctx would go past it.
          RunContext c(faulty, kDosBuild);
          bool written = WriteStatusFile(c, next);
          EXPECT_EQ(ReadFile(kStatusFile), written ? newText : oldText);
          // Holds both ways: a fault that was hit must be reported, and a write that met none must
          // succeed. The second happens when the write makes fewer than nth calls of that kind.
          EXPECT_EQ(written, faulty.FaultsHit() == 0);
          // A failed round may leave a temporary file; it is removed so that the next round starts
          // from the old file alone.
          for (const std::string& t : TemporariesIn(".")) std::remove(t.c_str());
        }
      }
    }
  }
}

}  // namespace
}  // namespace talven
