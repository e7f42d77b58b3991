/*
 * Checks the week's page by rendering made-up net states and searching the resulting HTML as plain
 * text. ScriptedWeek is the base state; the failed, pending, hostile and many-segment variants are
 * copies of it with a few fields changed, so its indexes and numbers are relied on throughout.
 * ExpectSelfContained tests what holds for the whole document, while Element cuts out one section
 * so that a text is looked for where it belongs. The fixture-based tests go on to write the page
 * through a platform with injected faults, and hand it to tidy and to headless Chromium.
 */
#include "report/page.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "fault_platform.h"
#include "outside_resources.h"
#include "test_platform.h"

namespace talven {
namespace {

using talven::testing::ContextTest;
using talven::testing::FaultOp;
using talven::testing::FaultPlatform;
using talven::testing::ToolInstalled;

// The week of a net with two hubs: hub 100 sent a nodediff on time, hub 200
// is late and its last file had a broken line; the edition was published
// and sent as an archive.
NetStatus ScriptedWeek() {
  NetStatus st;
  st.net = "Net 3417 Example";
  st.address = "2:3417/0";
  st.level = "Network";
  st.number = 3417;
  // Ten days is the limit the two hubs fall on either side of: hub 100's file is 1 day old, hub
  // 200's is 23.
  st.maxAge = 10;
  st.mode = "process";
  st.start = "2027-01-08T06:30:00+01:00";
  st.end = "2027-01-08T06:30:02+01:00";
  st.status = 1;
  st.statusText = "errors, none fatal";
  st.filesTaken = 1;
  st.messagesWritten = 3;

  EditionRecord ed;
  ed.name = "out/NET3417.008";
  ed.day = 8;
  ed.crc = 41234;
  // The sum of entryNodes below, 6 + 6 + 7, and of the nodes of the three segments; keep all three
  // in step when changing one.
  ed.nodes = 19;
  ed.added = 1, ed.removed = 1, ed.changed = 1;
  // Each change is an address, the line before and the line after. An empty before makes it an
  // addition, an empty after a removal, and two texts a change, so the list matches the counts of
  // one each above.
  ed.changes = {
      {"2:3417/105", "", "Pvt,105,New_Point,Bergen,Ola_Nordmann,-Unpublished-,300,IBN"},
      {"2:3417/103", "Hold,103,Old_BBS,Oslo,Kari_Hansen,47-22-555-0103,9600,CM", ""},
      {"2:3417/151", ",151,Fjord_BBS,Tromso,Per_Olsen,47-77-555-0151,9600,CM",
       ",151,Fjord_BBS,Tromso,Per_Olsen,47-77-555-0151,33600,CM,V34"},
  };
  ed.state = "published";
  ed.entryNodes = {6, 6, 7};
  st.edition = ed;

  st.submission.state = "sent";
  st.submission.edition = "out/NET3417.008";
  st.submission.form = "archived";
  st.submission.file = "/var/lib/talven/net3417/out/NET3417.Z08";
  st.submission.to = "2:34/0";
  st.submission.message = 11;

  SegmentStatus own;
  own.entry = 0;
  own.level = "Network";
  own.number = 3417;
  own.file = "TALVEN.CTL";
  own.nodes = 6;
  st.segments.push_back(own);

  SegmentStatus hub100;
  hub100.entry = 1;
  hub100.level = "Hub";
  hub100.number = 100;
  hub100.file = "HUB100";
  hub100.address = "2:3417/100";
  hub100.sysop = "Anna Berg";
  hub100.newest = "master/HUB100.008";
  hub100.day = 8;
  hub100.arrived = "2027-01-07T21:12:40+01:00";
  hub100.ageDays = 1;
  hub100.age = "on time";
  hub100.nodes = 6;
  // The number and the date are looked for in the table as "9.msg, 07-Jan-2027".
  hub100.lastReceipt = ReceiptRecord{9, "HUB100.D08 received: 6 lines, no errors", "07-Jan-2027"};
  st.segments.push_back(hub100);

  SegmentStatus hub200;
  hub200.entry = 2;
  hub200.level = "Hub";
  hub200.number = 200;
  hub200.file = "HUB200";
  hub200.address = "2:3417/200";
  hub200.sysop = "Bjorn Dahl";
  hub200.newest = "master/HUB200.350";
  hub200.day = 350;
  hub200.arrived = "2026-12-16T19:02:11+01:00";
  // From 16 December to 8 January is 15 + 8 = 23 days; the page must say "late, 23 days old". The
  // age in words is set by hand here, not worked out from the days.
  hub200.ageDays = 23;
  hub200.age = "late";
  hub200.nodes = 7;
  // The message ends in a blank of its own and holds angle brackets: the page has to escape the
  // brackets and still put exactly one blank before the value.
  hub200.findings.push_back({"HUB200.350", 6, "2:3417/151", "baud", "CM", "<Invalid Baud Rate> ", true});
  hub200.lastReceipt = ReceiptRecord{4, "HUB200.Z50 received: 7 lines, 1 commented out", "16-Dec-2026"};
  st.segments.push_back(hub200);
  return st;
}

// Builds twelve entries, oldest first: for each of six weeks a test run with status 3 and no
// edition, then a process run. The third week's process run has status 2 and an empty edition
// name, so five editions remain for the chart to count.
std::vector<HistoryEntry> ScriptedHistory() {
  std::vector<HistoryEntry> history;
  const int nodes[] = {15, 16, 16, 18, 17, 19};
  for (int week = 0; week < 6; ++week) {
    // Steps back a week at a time from day 358: the first five weeks get 323, 330, 337, 344 and
    // 351. The last week is set to day 8 further down, to agree with ScriptedWeek's edition.
    const int day = 358 - 7 * (5 - week);
    const int shown = day > 0 ? day : day + 365;
    char name[32];
    std::snprintf(name, sizeof name, "out/NET3417.%03d", week == 5 ? 8 : shown);
    history.push_back({"2026-12-10T06:30:02+01:00", "test", 3, "", 0, 0});
    history.push_back({"2026-12-11T06:30:02+01:00", "process", week == 2 ? 2 : 0, week == 2 ? "" : name,
                       week == 5 ? 8 : shown, nodes[week]});
  }
  return history;
}

// The edition keeps its name, counts and changes from ScriptedWeek and only its state and reason
// differ, so a page that merely looked at whether an edition is present would get this week wrong.
NetStatus FailedWeek() {
  NetStatus st = ScriptedWeek();
  st.status = 2;
  st.statusText = "fatal errors";
  st.edition->state = "failed";
  st.edition->why = "segment HUB200 missing from master/";
  // Cleared as a whole first, so that no file, address or message number of the sent submission is
  // left beside the new state.
  st.submission = {};
  st.submission.state = "not due";
  return st;
}

// The edition itself stays "published" here; only the submission is held up. The page must
// therefore let the submission's state decide its headline, showing PENDING and not PUBLISHED.
NetStatus PendingWeek() {
  NetStatus st = ScriptedWeek();
  st.status = 2;
  st.statusText = "fatal errors";
  st.submission.state = "pending";
  st.submission.since = "08-Jan-2027";
  st.submission.reason = "netmail directory /var/spool/ftn/netmail not writable";
  st.submission.message = 0;
  return st;
}

// Every src=, href= (and the like) in the page's tags, and what it points
// to. Text between tags is escaped, so every "<" starts a tag of ours.
// (A plain scan: std::regex trips a false warning of g++ 12 under ASan.)
std::vector<std::string> References(const std::string& page) {
  // Matched only after a blank, so "href" does not match inside "xlink:href", which is why that
  // name has its own entry.
  static const char* const kNames[] = {"src", "href", "xlink:href", "action", "data", "srcset", "poster"};
  auto lower = [](char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); };
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; };
  std::vector<std::string> found;
  for (std::size_t open = page.find('<'); open != std::string::npos; open = page.find('<', open + 1)) {
    // Passes over closing tags, comments and the doctype, whose "<" is followed by "/" or "!".
    if (open + 1 >= page.size() || !std::isalpha(static_cast<unsigned char>(page[open + 1]))) continue;
    std::size_t close = page.find('>', open);
    if (close == std::string::npos) break;
    const std::string tag = page.substr(open, close - open);
    for (std::size_t i = 1; i < tag.size(); ++i) {
      // An attribute name has to follow a blank. Quotes are not tracked, so a blank and "src="
      // inside a quoted value are reported too; the scan would rather find too much than too
      // little.
      if (!blank(tag[i - 1])) continue;
      for (const char* name : kNames) {
        std::size_t n = std::strlen(name), k = 0;
        while (k < n && i + k < tag.size() && lower(tag[i + k]) == name[k]) ++k;
        // Only a full match counts, and the next character other than blanks must be "=":
        // "data-x=" matches "data" but then meets "-" and is dropped.
        if (k != n) continue;
        std::size_t at = i + n;
        while (at < tag.size() && blank(tag[at])) ++at;
        if (at >= tag.size() || tag[at] != '=') continue;
        ++at;
        while (at < tag.size() && blank(tag[at])) ++at;
        std::string value;
        if (at < tag.size() && (tag[at] == '"' || tag[at] == '\'')) {
          std::size_t end = tag.find(tag[at], at + 1);
          // The value keeps its opening quote. ExpectSelfContained relies on this when it compares
          // the first two characters with a double quote and "#", so an unquoted or single-quoted
          // reference fails there.
          value = tag.substr(at, end == std::string::npos ? std::string::npos : end - at + 1);
        } else {
          std::size_t end = at;
          while (end < tag.size() && !blank(tag[end])) ++end;
          value = tag.substr(at, end - at);
        }
        found.push_back(value);
      }
    }
  }
  return found;
}

bool ValidUtf8(const std::string& text) {
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    // The leading bits give the sequence's length: 0xC3 >> 5 is 6, so two bytes; 0xE2 >> 4 is 14,
    // so three. A continuation byte in the lead place, such as 0x81, matches none of them and gets
    // 0.
    std::size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    // 0xC0 and 0xC1 could only start an overlong form of an ASCII character. The length is checked
    // against the end of the text here, before the loop below reads the following bytes.
    if (n == 0 || (n == 2 && c < 0xC2) || i + n > text.size()) return false;
    for (std::size_t k = 1; k < n; ++k)
      if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
    i += n;
  }
  return true;
}

// What every page must be: one document, no script, nothing from outside,
// valid UTF-8 without control bytes but the line ends.
void ExpectSelfContained(const std::string& page) {
  // Searching backwards from position 0 can only match at the very start, so this asks whether the
  // page begins with the doctype.
  EXPECT_EQ(page.rfind("<!DOCTYPE html>", 0), 0u);
  EXPECT_EQ(page.find("<script"), std::string::npos);
  EXPECT_EQ(page.find("<SCRIPT"), std::string::npos);
  EXPECT_EQ(page.find("url("), std::string::npos);
  EXPECT_EQ(page.find("@import"), std::string::npos);
  // Only references to a place within the page itself, such as "#seg-1", are let through.
  for (const std::string& ref : References(page)) EXPECT_EQ(ref.substr(0, 2), "\"#") << ref;
  EXPECT_TRUE(ValidUtf8(page));
  for (char c : page) {
    const auto byte = static_cast<unsigned char>(c);
    // Stricter than HTML needs: a tab or a carriage return in the page fails as well.
    if (byte != '\n' && (byte < 0x20 || byte == 0x7F)) {
      ADD_FAILURE() << "control byte " << int(byte) << " in the page";
      // One report is enough; a page full of control bytes would otherwise give a failure for
      // each.
      break;
    }
  }
}

// The text of the element with this id, up to its closing tag `end`.
std::string Element(const std::string& page, const std::string& id, const std::string& end) {
  // The closing quote is part of the search, so "seg-1" does not find "seg-10". The result starts
  // at the id attribute, not at the tag's "<", and ends at the first `end` after it, so an inner
  // element with the same closing tag would cut it short.
  std::size_t at = page.find("id=\"" + id + "\"");
  // An element that is not there gives an empty text, in which a check that something is absent
  // passes by itself. Pair such a check with one for a text that must be present.
  if (at == std::string::npos) return "";
  std::size_t stop = page.find(end, at);
  return page.substr(at, stop == std::string::npos ? std::string::npos : stop - at);
}

// Looks for each fact in the section where a reader would seek it, since the same text elsewhere
// on the page would not answer the question.
TEST(PageTest, ScriptedWeekShowsEveryAnswerInItsPlace) {
  const std::string page = RenderPage(ScriptedWeek(), ScriptedHistory());
  ExpectSelfContained(page);
  EXPECT_NE(page.find("prefers-color-scheme:dark"), std::string::npos);
  EXPECT_NE(page.find("name=\"viewport\""), std::string::npos);

  const std::string edition = Element(page, "edition", "</section>");
  for (const char* text : {"PUBLISHED", "out/NET3417.008", "Day 8", "CRC 41234", "19 nodes", "+1 added",
                           "/var/lib/talven/net3417/out/NET3417.Z08", "2:34/0", "11.msg", "archived"})
    EXPECT_NE(edition.find(text), std::string::npos) << text;

  const std::string notSent = Element(page, "not-sent", "</section>");
  EXPECT_NE(notSent.find("Hub 200"), std::string::npos);
  EXPECT_NE(notSent.find("late, 23 days old"), std::string::npos);
  // A hub that sent on time must not be named here; the two checks above make sure the section was
  // found at all.
  EXPECT_EQ(notSent.find("Hub 100"), std::string::npos);

  const std::string wrong = Element(page, "wrong", "</section>");
  EXPECT_NE(wrong.find("1 error"), std::string::npos);
  EXPECT_NE(wrong.find("2:3417/151"), std::string::npos);
  EXPECT_NE(wrong.find("&lt;Invalid Baud Rate&gt;"), std::string::npos);

  const std::string lastRun = Element(page, "last-run", "</section>");
  EXPECT_NE(lastRun.find("status 1: errors, none fatal"), std::string::npos);
  EXPECT_NE(lastRun.find("process"), std::string::npos);

  // The segments table: header cells, the rows in the FILES block's order,
  // age in words, the broken line folded away.
  const std::string table = Element(page, "segments", "</section>");
  EXPECT_NE(table.find("<th scope=\"col\">Age</th>"), std::string::npos);
  const std::size_t row1 = table.find("id=\"seg-1\""), row2 = table.find("id=\"seg-2\"");
  ASSERT_NE(row1, std::string::npos);
  ASSERT_NE(row2, std::string::npos);
  EXPECT_LT(row1, row2);
  // Cutting at the row ids keeps hub 100's checks from being met by hub 200's text. The second
  // piece runs on to the end of the section.
  const std::string hub100 = table.substr(row1, row2 - row1), hub200 = table.substr(row2);
  EXPECT_NE(hub100.find("on time"), std::string::npos);
  EXPECT_NE(hub100.find("9.msg, 07-Jan-2027"), std::string::npos);
  EXPECT_NE(hub200.find("late"), std::string::npos);
  EXPECT_NE(hub200.find("<details>"), std::string::npos);
  EXPECT_NE(hub200.find("line 6"), std::string::npos);
  EXPECT_NE(hub200.find("&lt;Invalid Baud Rate&gt; <code>CM</code>"), std::string::npos) << "one blank before the value";

  const std::string tree = Element(page, "tree", "</section>");
  EXPECT_NE(tree.find("<svg"), std::string::npos);
  EXPECT_NE(tree.find("class=\"seg late\""), std::string::npos);
  EXPECT_NE(tree.find("own lines 6"), std::string::npos);
  EXPECT_NE(tree.find(">7 nodes<"), std::string::npos);

  const std::string changes = Element(page, "changes", "</section>");
  EXPECT_NE(changes.find("added"), std::string::npos);
  EXPECT_NE(changes.find("Hold,103,Old_BBS"), std::string::npos);
  EXPECT_NE(changes.find("33600,CM,V34"), std::string::npos);

  const std::string history = Element(page, "history", "</section>");
  EXPECT_NE(history.find("<polyline"), std::string::npos);
  EXPECT_NE(history.find("5 editions"), std::string::npos);  // the failed week published none
  EXPECT_NE(history.find("2 fatal errors"), std::string::npos);
}

TEST(PageTest, FailedAndPendingEditionsSayWhy) {
  struct Case {
    const char* name;
    NetStatus status;
    std::vector<std::string> texts;
  };
  const std::vector<Case> cases = {
      {"failed", FailedWeek(), {"FAILED", "out/NET3417.008", "segment HUB200 missing from master/"}},
      {"pending", PendingWeek(), {"PENDING", "is not out", "since 08-Jan-2027", "/var/spool/ftn/netmail not writable"}},
      {"no edition yet",
       [] {
         NetStatus st = ScriptedWeek();
         // Both the edition and the submission go, or the page would hold a submission for an
         // edition that does not exist.
         st.edition.reset();
         st.submission = {};
         return st;
       }(),
       {"NO EDITION YET"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string page = RenderPage(c.status, ScriptedHistory());
    ExpectSelfContained(page);
    const std::string edition = Element(page, "edition", "</section>");
    for (const std::string& text : c.texts) EXPECT_NE(edition.find(text), std::string::npos) << text;
    // The section explains its state in lower-case words too, so only the headline in capitals is
    // ruled out.
    EXPECT_EQ(edition.find("PUBLISHED"), std::string::npos);
  }
  const std::string failed = RenderPage(FailedWeek(), {});
  // FailedWeek still carries three changes, so this sentence has to come from the edition's state
  // and not from an empty list.
  EXPECT_NE(Element(failed, "changes", "</section>").find("No edition was published"), std::string::npos);
  EXPECT_NE(Element(failed, "history", "</section>").find("No run is recorded"), std::string::npos);
}

// A text from outside put where each kind of outside text goes.
NetStatus WithHostileText(const std::string& text) {
  // The indexes below lean on ScriptedWeek's shape: two hubs after the own entry, a finding and a
  // receipt at hub 200, and at least one change. Each section named in the test must be reached by
  // at least one of these assignments.
  NetStatus st = ScriptedWeek();
  st.net = text;
  st.segments[1].sysop = text;
  st.segments[1].file = text;
  st.segments[1].level = text;
  st.segments[2].sysop = text;
  st.segments[2].findings[0].value = text;
  st.segments[2].findings[0].address = text;
  st.segments[2].lastReceipt->subject = text;
  st.edition->changes[0].after = text;
  st.submission.file = text;
  st.failures.push_back(text);
  st.notices.push_back(text);
  return st;
}

TEST(PageTest, HostileTextIsShownAsText) {
  struct Case {
    std::string text;
    std::string shown;  // how it must appear in the page
  };
  // Some literals are split in two because a hex escape takes in every hex digit that follows:
  // "\x01b" would be one escape, not a control byte and a "b". Control bytes map to U+2400 plus
  // their value, so 0x1B becomes U+241B, and 0x7F becomes U+2421.
  const std::vector<Case> cases = {
      {"<script>alert(1)</script>", "&lt;script&gt;alert(1)&lt;/script&gt;"},
      {"\"><img src=x onerror=alert(1)>", "&quot;&gt;&lt;img src=x onerror=alert(1)&gt;"},
      {"' onmouseover='alert(1)", "&#39; onmouseover=&#39;alert(1)"},
      {"Smith & Sons &amp; Co", "Smith &amp; Sons &amp;amp; Co"},
      {"a\x01"
       "b\x1b[31m\x7f"
       "c",
       "a\xE2\x90\x81"
       "b\xE2\x90\x9B[31m\xE2\x90\xA1"
       "c"},                                                           // control pictures
      {"M\x81ller \xB0 \xFF", "M\xC3\xBCller \xE2\x96\x91 \xC2\xA0"},  // CP437 bytes
      {"M\xC3\xBCller", "M\xC3\xBCller"},                              // UTF-8 kept
      {"\xC2\x85 \xE2\x80\xAE"
       "evil",
       "\xEF\xBF\xBD \xEF\xBF\xBD"
       "evil"},  // C1 control, direction override
      {"</title></style></textarea><!--", "&lt;/title&gt;&lt;/style&gt;&lt;/textarea&gt;&lt;!--"},
      {"]]><svg onload=alert(1)>", "]]&gt;&lt;svg onload=alert(1)&gt;"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const std::string page = RenderPage(WithHostileText(c.text), ScriptedHistory());
    ExpectSelfContained(page);
    EXPECT_NE(page.find(c.shown), std::string::npos);
    // Text that needs no escaping, like the UTF-8 name, is meant to appear as it came, so the raw
    // form may be ruled out only where the two differ.
    if (c.text != c.shown) {
      EXPECT_EQ(page.find(c.text), std::string::npos);
    }
    // Every place it was put: the title and heading, the tree's SVG, the
    // table, the findings, the changes.
    for (const char* id : {"edition", "not-sent", "wrong", "segments", "tree", "changes"})
      EXPECT_NE(Element(page, id, "</section>").find(c.shown), std::string::npos) << id;
  }
  // A text that would swell the page is cut.
  std::string out;
  // The limit counts bytes of the text going in, not of the output: 100 "<" become 400 bytes of
  // "&lt;", followed by the three bytes of the ellipsis.
  AppendHtmlText(out, std::string(5000, '<'), 100);
  EXPECT_EQ(out, [] {
    std::string s;
    for (int i = 0; i < 100; ++i) s += "&lt;";
    return s + "\xE2\x80\xA6";
  }());
}

// Runs a command, returning its status and putting its output (both
// streams) into `output`.
int RunCommand(const std::string& command, std::string& output) {
  // The redirection is added at the end, so in a pipeline or a list of commands it would apply to
  // the last command only.
  std::string withOutput = command + " 2>&1";
  FILE* pipe = popen(withOutput.c_str(), "r");
  if (!pipe) return -1;
  char buffer[4096];
  output.clear();
  // Appends by the count read, so zero bytes in the output are kept.
  for (std::size_t got; (got = fread(buffer, 1, sizeof buffer, pipe)) > 0;) output.append(buffer, got);
  // This is the wait status, not the bare exit code: an exit code of 1 comes back as 256. Callers
  // should only compare it with 0.
  return pclose(pipe);
}

// Adds to the context fixture a way to store a page under a short name and get back its full path
// under the scratch directory, which outside programs need to open it.
class PageFileTest : public ContextTest {
 protected:
  std::string Save(const std::string& name, const std::string& page) {
    WriteFile(name, page);
    return scratch + "/" + name;
  }
};

TEST_F(PageFileTest, TidyFindsNothingToReport) {
  TALVEN_REQUIRE_TOOLS("tidy");
  struct Case {
    const char* name;
    NetStatus status;
  };
  // Besides the usual weeks, a hostile text with quotes, a control byte and a CP437 byte checks
  // that escaping leaves the markup well formed, and a default status checks the page with nothing
  // filled in.
  const std::vector<Case> cases = {{"week", ScriptedWeek()},
                                   {"failed", FailedWeek()},
                                   {"pending", PendingWeek()},
                                   {"hostile", WithHostileText("<script>alert(\"1\")</script> & \x01\xB0")},
                                   {"empty", NetStatus{}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = Save(std::string(c.name) + ".html", RenderPage(c.status, ScriptedHistory()));
    std::string output;
    // Tidy exits with 1 for warnings and 2 for errors, so 0 means it had neither. With -q and -e
    // it prints only its complaints, which is why the output must be empty as well.
    const int status = RunCommand("tidy -q -e '" + path + "'", output);
    EXPECT_EQ(status, 0) << output;
    EXPECT_EQ(output, "");
  }
}

TEST_F(PageFileTest, WritePageReplacesThePageWhole) {
  ASSERT_TRUE(WritePage(ctx, "index.html", ScriptedWeek(), ScriptedHistory()));
  // Compares with a second rendering, so RenderPage must give the same bytes for the same input; a
  // clock time of its own in the page would break this.
  EXPECT_EQ(ReadFile("index.html"), RenderPage(ScriptedWeek(), ScriptedHistory()));
  EXPECT_FALSE(ctx.fileOperationFailed);
  EXPECT_TRUE(TemporariesIn(".").empty());
}

TEST_F(PageFileTest, AFailedWriteKeepsTheOldPage) {
  WriteFile("index.html", "the old page");
  // One round for each step of writing beside the old page and renaming. The old page is written
  // once, before the loop, so damage done in one round would also show in the next.
  for (FaultOp op : {FaultOp::kOpenForWriting, FaultOp::kWrite, FaultOp::kClose, FaultOp::kRename}) {
    SCOPED_TRACE(static_cast<int>(op));
    FaultPlatform faulty(platform);
    faulty.FailNth(op, 1);
    // A new context for each round, so that the failure mark of an earlier round cannot satisfy
    // the check below.
    RunContext run(faulty, kDosBuild);
    EXPECT_FALSE(WritePage(run, "index.html", ScriptedWeek(), ScriptedHistory()));
    EXPECT_TRUE(run.fileOperationFailed);
    EXPECT_NE(platform.console.find("Critial Error - Can not write index.html <"), std::string::npos);
    // The console belongs to the platform shared by the rounds; left uncleared, the first round's
    // message would pass for the later ones.
    platform.console.clear();
    EXPECT_EQ(ReadFile("index.html"), "the old page");
    EXPECT_TRUE(TemporariesIn(".").empty());
  }
}

// A zone's page stays a few hundred kilobytes however many findings the
// status holds.
TEST(PageTest, AZonePageIsBounded) {
  NetStatus st = ScriptedWeek();
  // Keeps only the net's own entry, which has no findings, so the 300 segments added below are the
  // only source of finding lines.
  st.segments.resize(1);
  for (int i = 1; i <= 300; ++i) {
    SegmentStatus s;
    s.entry = i;
    s.level = "Network";
    s.number = 100 + i;
    s.file = "NET" + std::to_string(100 + i);
    s.ageDays = i % 7 ? 3 : 40;
    s.age = i % 7 ? "on time" : "late";
    s.nodes = 110;
    // With the 40 not listed, each segment has 140 findings, 42,000 in all, against a limit of 400
    // lines on the page. As 400 is more than 300 segments, there is room for a line from each.
    for (int k = 0; k < 100; ++k)
      s.findings.push_back({s.file, k + 1, "2:" + std::to_string(100 + i) + "/" + std::to_string(k), "baud", "CM",
                            "<Invalid Baud Rate> ", true});
    s.findingsNotListed = 40;
    st.segments.push_back(s);
  }
  // Together with the three changes of ScriptedWeek this makes 303, just over the limit of 300
  // lines.
  for (int k = 0; k < 300; ++k)
    st.edition->changes.push_back({"2:101/" + std::to_string(k), ",1,A,B,C,1-2-3,300,CM", ",1,A,B,C,1-2-3,9600,CM"});
  std::vector<HistoryEntry> history;
  // All 400 runs name an edition, so the chart has to draw every one of them within the size
  // limit, while the table stops at the last 14.
  for (int k = 0; k < 400; ++k) history.push_back({"2027-01-08T06:30:02+01:00", "process", 0, "Z2.008", 8, 30000 + k});
  const std::string page = RenderPage(st, history);
  ExpectSelfContained(page);
  EXPECT_LT(page.size(), 512u * 1024) << page.size();
  // Every segment still lists at least one line.
  EXPECT_EQ(Element(page, "seg-300", "</tr>").find("<details>") != std::string::npos, true);
}

// A net of many segments: the tree draws those late first and counts the
// rest in one box; the table still has them all.
TEST(PageTest, TheTreeOfAManySegmentNetShowsTheLateFirst) {
  NetStatus st = ScriptedWeek();
  st.segments.resize(1);
  for (int i = 1; i <= 60; ++i) {
    SegmentStatus s;
    s.entry = i;
    s.level = "Network";
    s.number = 100 + i;
    s.file = "NET" + std::to_string(100 + i);
    // The six late segments, 155 to 160, come last in order. A tree drawn in plain order would
    // stop before them, so finding them proves that they were moved to the front.
    s.ageDays = i > 54 ? 30 : 2;
    s.age = i > 54 ? "late" : "on time";
    s.nodes = 10;
    st.segments.push_back(s);
  }
  const std::string page = RenderPage(st, {});
  const std::string tree = Element(page, "tree", "</section>");
  std::size_t boxes = 0;
  // Stepping one character past each match keeps the search from finding the same box again.
  for (std::size_t at = 0; (at = tree.find("<g class=\"seg", at)) != std::string::npos; ++at) ++boxes;
  EXPECT_EQ(boxes, static_cast<std::size_t>(kPageTreeBoxes));
  for (int late = 155; late <= 160; ++late) EXPECT_NE(tree.find("Network " + std::to_string(late)), std::string::npos);
  EXPECT_EQ(tree.find("Network 154<"), std::string::npos);
  // One of the 48 boxes is the one that counts the rest, which leaves 47 for segments: the 6 late
  // ones and 41 on time, 101 to 141. Of 60 segments 13 remain, and at 10 nodes each they make the
  // 130 looked for below.
  EXPECT_NE(tree.find("and 13 more"), std::string::npos);
  EXPECT_NE(tree.find("130 nodes"), std::string::npos);
  EXPECT_NE(Element(page, "seg-54", "</tr>").find("NET154"), std::string::npos);
}

// ---- the page in a real browser --------------------------------------------

std::string ArtefactDir() {
  // The directory comes from the build and lies outside the test's scratch directory, so the
  // pictures can be looked at after the run. Its files may therefore be left over from an earlier
  // run.
  std::string dir = TALVEN_TEST_ARTEFACTS;
  std::string ignored;
  RunCommand("mkdir -p '" + dir + "'", ignored);
  return dir;
}

// A file that cannot be opened gives an empty text and no error; the caller checks the size.
std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Chromium without a window, network, profile or updates, with a profile
// directory of its own.
std::string Chromium(const std::string& profile) {
  // Ends after the profile option, so callers can append their own options and the address. The
  // time limit stops a hanging browser from holding up the tests.
  std::string command =
      "timeout 120 chromium --headless --disable-gpu --disable-quic --no-first-run "
      "--disable-background-networking --disable-component-update --disable-sync "
      "--hide-scrollbars --user-data-dir='" +
      profile + "'";
  // Chromium refuses to start as root with its sandbox on, which is the usual case in a container.
  if (geteuid() == 0) command += " --no-sandbox";
  return command;
}

TEST_F(PageFileTest, ChromiumShowsTheWeek) {
  TALVEN_REQUIRE_TOOLS("chromium");
  const std::string artefacts = ArtefactDir();
  const std::string page = RenderPage(WithHostileText("<script>alert(1)</script>"), ScriptedHistory());
  const std::string clean = RenderPage(ScriptedWeek(), ScriptedHistory());
  const std::string hostilePath = Save("hostile.html", page);
  const std::string path = artefacts + "/week.html";
  { std::ofstream(path, std::ios::binary) << clean; }
  MakeDir("profile");

  // The DOM as Chromium built it: the texts in their places, the hostile
  // name as text and no element made of it.
  for (const std::string& file : {path, hostilePath}) {
    SCOPED_TRACE(file);
    std::string dom;
    // The dump is the tree written out again after parsing, so markup that had slipped through as
    // an element would show here as a real tag, while text keeps its "&lt;".
    ASSERT_EQ(RunCommand(Chromium(scratch + "/profile") + " --dump-dom 'file://" + file + "' 2>/dev/null", dom), 0)
        << dom;
    EXPECT_EQ(dom.find("<script"), std::string::npos);
    EXPECT_NE(dom.find("<svg"), std::string::npos);
    const std::string edition = Element(dom, "edition", "</section>");
    EXPECT_NE(edition.find("PUBLISHED"), std::string::npos);
    EXPECT_NE(edition.find("19 nodes"), std::string::npos);
    // Holds for the hostile page too: the hostile text replaces the level of hub 100 only, so hub
    // 200 keeps its name.
    EXPECT_NE(Element(dom, "not-sent", "</section>").find("Hub 200"), std::string::npos);
    EXPECT_NE(Element(dom, "seg-2", "</tr>").find("late"), std::string::npos);
    EXPECT_NE(Element(dom, "seg-2", "</tr>").find("<details>"), std::string::npos);
    EXPECT_NE(Element(dom, "changes", "</section>").find("Hold,103,Old_BBS"), std::string::npos);
    if (file == hostilePath) {
      EXPECT_NE(Element(dom, "seg-1", "</tr>").find("&lt;script&gt;alert(1)&lt;/script&gt;"), std::string::npos);
    }
  }

  // Screenshots at a desktop's width and a phone's, and in the dark scheme,
  // kept for a look: not blank.
  // The first screens of a pending and a failed week beside them.
  const std::string pendingPath = artefacts + "/week-pending.html", failedPath = artefacts + "/week-failed.html";
  { std::ofstream(pendingPath, std::ios::binary) << RenderPage(PendingWeek(), ScriptedHistory()); }
  { std::ofstream(failedPath, std::ios::binary) << RenderPage(FailedWeek(), ScriptedHistory()); }
  struct Shot {
    const char* name;
    const char* options;
    std::string page;
  };
  for (const Shot& shot :
       {Shot{"week.png", "--window-size=1280,1400", path}, Shot{"week-360.png", "--window-size=360,2400", path},
        Shot{"week-dark.png", "--window-size=1280,1400 --force-dark-mode", path},
        Shot{"week-pending.png", "--window-size=1280,800", pendingPath},
        Shot{"week-failed.png", "--window-size=1280,800", failedPath}}) {
    SCOPED_TRACE(shot.name);
    const std::string png = artefacts + "/" + shot.name;
    // A picture left by an earlier run would otherwise pass the checks below when the browser
    // writes none.
    std::remove(png.c_str());
    std::string output;
    // The command's status is not looked at; whether a picture came out is judged from the file,
    // and the output is shown if it did not.
    RunCommand(
        Chromium(scratch + "/profile") + " " + shot.options + " --screenshot='" + png + "' 'file://" + shot.page + "'",
        output);
    const std::string image = Slurp(png);
    // Must stop the test here, because taking the characters after the first would throw on an
    // empty text. A PNG file opens with an 8-byte signature whose second to fourth bytes are the
    // letters "PNG".
    ASSERT_GT(image.size(), 8u) << output;
    EXPECT_EQ(image.substr(1, 3), "PNG");
    if (!ToolInstalled("python3")) {
      talven::testing::MissingPart("python3 not installed: the screenshot is not looked into");
      // Without Python the signature check above still counts; only the look for a blank picture
      // is left out, and that is reported.
      continue;
    }
    std::string verdict;
    const int status = RunCommand(
        "python3 '" + std::string(TALVEN_SOURCE_DIR) + "/tests/lib/png_not_blank.py' '" + png + "'", verdict);
    EXPECT_EQ(status, 0) << verdict;
  }
  std::cout << "Screenshots: " << artefacts << "/week.png, week-360.png, week-dark.png, week-pending.png, "
            << "week-failed.png\n";
}

}  // namespace
}  // namespace talven
