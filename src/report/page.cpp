/*
 * Renders the week's status and the run history as one HTML page with its style sheet and drawings
 * inside, and writes it to disk. WritePage calls RenderPage, which hands one Html buffer through
 * the Append functions in the order the sections stand on the page. SegmentAge and ErrorCount are
 * the common judgement behind the cards, the table and the tree, so the three agree on what is
 * late or faulty. Text from the status and the history goes in through Html::text, which escapes
 * and shortens it; Html::raw adds its argument unchanged and is meant for markup and words built
 * here.
 */
#include "report/page.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>

#include "base/code_page.h"
#include "base/text.h"
#include "core/log.h"
#include "files/file_ops.h"
#include "report/status_file.h"

namespace talven {
namespace {

// Decodes one UTF-8 sequence at text[i]; 0 when it is not a well-formed
// one (overlong forms, surrogates and values above U+10FFFF included).
std::size_t DecodeUtf8(std::string_view text, std::size_t i, std::uint32_t& cp) {
  // The cast matters where char is signed: without it a byte above 127 would be negative and fail
  // the range tests below.
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  unsigned char lead = byte(i);
  std::size_t length;
  std::uint32_t min;
  // The ranges leave out leads that can't start a valid sequence: 0xC0 and 0xC1 would only give
  // overlong ASCII, and 0xF5 upward lies beyond U+10FFFF.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, min = 0x80, cp = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, min = 0x800, cp = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, min = 0x10000, cp = lead & 0x07;
  } else {
    return 0;
  }
  // A sequence cut off by the end of the text is refused before its missing bytes are read.
  if (i + length > text.size()) return 0;
  for (std::size_t k = 1; k < length; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return 0;
    // Each following byte adds six bits. For E2 82 AC the value goes from 0x2 to 0x82 to 0x20AC,
    // the euro sign.
    cp = (cp << 6) | (byte(i + k) & 0x3F);
  }
  // The minimum catches overlong three and four byte forms: E0 80 80 decodes to 0, below 0x800. ED
  // A0 80 gives 0xD800 and fails as a surrogate.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return length;
}

// Pure ASCII and the empty text count as UTF-8. One bad sequence makes the answer false for the
// whole text.
bool IsUtf8(std::string_view text) {
  std::uint32_t cp;
  for (std::size_t i = 0; i < text.size();) {
    if (static_cast<unsigned char>(text[i]) < 0x80) {
      ++i;
    } else if (std::size_t n = DecodeUtf8(text, i, cp)) {
      i += n;
    } else {
      return false;
    }
  }
  return true;
}

// A character a page must not carry as it is: C1 controls, noncharacters
// and the controls that reverse the direction of the text around them.
bool Unshowable(std::uint32_t cp) {
  // The masked test finds the last two code points of every plane: both 0x1FFFE and 0x1FFFF give
  // 0xFFFE under the mask.
  return (cp >= 0x80 && cp <= 0x9F) || (cp >= 0xFDD0 && cp <= 0xFDEF) || (cp & 0xFFFE) == 0xFFFE ||
         (cp >= 0x202A && cp <= 0x202E) || (cp >= 0x2066 && cp <= 0x2069) || cp == 0xFEFF;
}

// Both kinds of quote are escaped as well, so the result also fits inside a quoted attribute.
void AppendChar(std::string& out, std::uint32_t cp) {
  switch (cp) {
    case '&': out += "&amp;"; return;
    case '<': out += "&lt;"; return;
    case '>': out += "&gt;"; return;
    case '"': out += "&quot;"; return;
    case '\'': out += "&#39;"; return;
    default: break;
  }
  if (cp < 0x20) {
    // The pictures stand in the same order as the controls, so ESC, 0x1B, becomes U+241B. Line
    // breaks and tabs are turned into pictures too, so outside text can't break the layout of the
    // markup.
    AppendUtf8(out, 0x2400 + cp);  // the control pictures: NUL as ␀, ESC as ␛
  } else if (cp == 0x7F) {
    AppendUtf8(out, 0x2421);
  } else if (Unshowable(cp)) {
    AppendUtf8(out, 0xFFFD);
  } else {
    AppendUtf8(out, cp);
  }
}

// ---- small pieces of markup ------------------------------------------------

struct Html {
  // The page so far. The methods only append to it and return the object itself, so calls can be
  // chained in the order of the output.
  std::string out;

  // Nothing is escaped here. Pass only literals, or strings such as those from Plural and
  // FindingSummary that hold nothing but numbers and fixed words.
  Html& raw(std::string_view markup) {
    out.append(markup);
    return *this;
  }
  // The limit counts the bytes that come in, before escaping, so the text added may be longer: one
  // ampersand becomes five characters.
  Html& text(std::string_view outside, std::size_t maxBytes = 400) {
    AppendHtmlText(out, outside, maxBytes);
    return *this;
  }
  Html& num(long value) {
    out += std::to_string(value);
    return *this;
  }
};

// The class of a state: ok (green), warn (amber), bad (red), none (grey).
const char* RunClass(int status) {
  // 0 and 3 are green, 1 and 4 amber; all other codes, 254 and 255 among them, fall to red, so an
  // unknown status is not shown as a good one.
  switch (status) {
    case 0:
    case 3: return "ok";
    case 1:
    case 4: return "warn";
    default: return "bad";
  }
}

// The status in words, as the status file has them, but for the stops,
// which the page tells apart.
const char* RunWords(int status) {
  switch (status) {
    case 254: return "I/O problem or run lock held";
    case 255: return "configuration or command-line error";
    // StatusWords is asked only for 0 to 5; a number outside that range, perhaps from an old
    // history entry, gets the fixed words.
    default: return status >= 0 && status <= 5 ? StatusWords(status) : "unknown status";
  }
}

// Only exactly 1 takes the singular, so 0 gives "0 nodes".
std::string Plural(long count, const char* one, const char* many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

// "2027-01-04T06:30:00+01:00" shown as "2027-01-04 06:30 +01:00".
std::string ShowTime(const std::string& iso) {
  // Sixteen characters reach to the end of the minutes. Text without that shape is returned as it
  // is, so the result is still outside text and has to go through Html::text.
  if (iso.size() >= 16 && iso[10] == 'T') {
    std::string shown = iso.substr(0, 10) + " " + iso.substr(11, 5);
    // The search starts behind the seconds, at 19, so that the dashes of the date are not taken
    // for the sign of the zone. In a shorter text it finds nothing and no zone is added.
    std::size_t zone = iso.find_first_of("+-Z", 19);
    if (zone != std::string::npos) shown += " " + iso.substr(zone);
    return shown;
  }
  return iso;
}

// The age of a segment in words and its class.
struct AgeView {
  std::string words;
  const char* cls;
};

// Gives the words and the colour for one segment. Words already recorded in the status win; only
// when there are none is the age worked out from ageDays, where a negative number means nothing
// was ever received. A maxAge of 0 or less switches lateness off. With maxAge 14 and ageDays 20
// the result is "late, 20 days old" in amber.
AgeView SegmentAge(const SegmentStatus& s, int maxAge) {
  std::string age = s.age;
  if (age.empty()) {
    if (s.entry == 0) return {"own lines", "none"};
    if (s.ageDays < 0) {
      age = "never received";
    } else {
      age = (maxAge > 0 && s.ageDays > maxAge) ? "late" : "on time";
    }
  }
  // The class is chosen before the number of days is added, because it depends on the exact words.
  // Words other than "on time" and "late" come out red.
  const char* cls = age == "on time" ? "ok" : age == "late" ? "warn" : "bad";
  if (age == "late" && s.ageDays >= 0) age += ", " + Plural(s.ageDays, "day", "days") + " old";
  return {age, cls};
}

// Compared as string views because cls is a plain pointer; comparing the pointers would not
// compare the words.
bool AgeProblem(const SegmentStatus& s, int maxAge) {
  const AgeView age = SegmentAge(s, maxAge);
  return std::string_view(age.cls) == "warn" || std::string_view(age.cls) == "bad";
}

// Counts the findings held here plus those the status only gives a number for. ErrorCount below
// can look only at the ones held.
int FindingCount(const SegmentStatus& s) { return static_cast<int>(s.findings.size()) + s.findingsNotListed; }

int ErrorCount(const SegmentStatus& s) {
  return static_cast<int>(
      std::count_if(s.findings.begin(), s.findings.end(), [](const LineFinding& f) { return f.error; }));
}

// "Hub 200", "Network 3417"; the coordinator's own lines for entry 0.
void AppendSegmentName(Html& h, const SegmentStatus& s) {
  if (s.entry == 0) {
    h.raw("Own lines");
    return;
  }
  // A segment with no level recorded is named by its entry number instead, so it can still be told
  // apart.
  if (s.level.empty()) {
    h.raw("Entry ").num(s.entry);
  } else {
    h.text(s.level, 40).raw(" ").num(s.number);
  }
}

// "2 errors, 1 warning", with those not listed.
std::string FindingSummary(const SegmentStatus& s) {
  // The parts are joined with commas only where there is something before them, as in "2 errors, 1
  // warning, 4 more not listed". With no findings the result is empty, so callers check
  // FindingCount first.
  const int errors = ErrorCount(s);
  const int warnings = static_cast<int>(s.findings.size()) - errors;
  std::string words;
  if (errors) words = Plural(errors, "error", "errors");
  if (warnings) words += (words.empty() ? "" : ", ") + Plural(warnings, "warning", "warnings");
  if (s.findingsNotListed)
    words += (words.empty() ? "" : ", ") + std::to_string(s.findingsNotListed) + " more not listed";
  return words;
}

void AppendFinding(Html& h, const LineFinding& f) {
  // Each choice carries the class, the end of the attribute and the visible word in one piece, so
  // colour and word can't come apart.
  h.raw("<li><span class=\"tag ").raw(f.error ? "bad\">error" : "warn\">warning").raw("</span> ");
  if (!f.file.empty()) h.text(f.file, 80).raw(" ");
  h.raw("line ").num(f.line);
  if (!f.address.empty()) h.raw(", <b>").text(f.address, 40).raw("</b>");
  // The finding's text ends in the blank the log puts before the value.
  h.raw(": ").text(TrimRight(f.text), 120);
  if (!f.value.empty() || !f.field.empty()) {
    h.raw(" <code>").text(f.value, 160).raw("</code>");
    if (!f.field.empty()) h.raw(" <span class=\"muted\">(").text(f.field, 40).raw(")</span>");
  }
  h.raw("</li>");
}

// ---- the style sheet ---------------------------------------------------------

constexpr std::string_view kStyle =
    ":root{color-scheme:light dark;--bg:#fff;--fg:#1c2128;--muted:#59636e;--line:#d1d9e0;--card:#f6f8fa;"
    "--ok:#116329;--okbg:#dafbe1;--warn:#7d4e00;--warnbg:#fff1c2;--bad:#b3141f;--badbg:#ffe2e0;"
    "--none:#59636e;--nonebg:#eef1f4;--accent:#0757ba}"
    "@media (prefers-color-scheme:dark){:root{--bg:#0d1117;--fg:#e6edf3;--muted:#9aa4af;--line:#3d444d;"
    "--card:#151b23;--ok:#56d364;--okbg:#0f2a1a;--warn:#e3b341;--warnbg:#2e2410;--bad:#ff7b72;"
    "--badbg:#3a1619;--none:#9aa4af;--nonebg:#212830;--accent:#58a6ff}}"
    "*{box-sizing:border-box}"
    "body{margin:0 auto;max-width:76rem;padding:.8rem;font:15px/1.45 system-ui,-apple-system,'Segoe UI',"
    "Roboto,sans-serif;background:var(--bg);color:var(--fg);overflow-wrap:break-word}"
    "h1{font-size:1.45rem;margin:.2rem 0 .1rem}h2{font-size:1.15rem;margin:1.6rem 0 .5rem;"
    "border-bottom:1px solid var(--line);padding-bottom:.2rem}h3{font-size:1rem;margin:0 0 .35rem}"
    "p{margin:.3rem 0}a{color:var(--accent)}.muted{color:var(--muted)}"
    "code{font:13px/1.35 ui-monospace,'DejaVu Sans Mono',monospace;word-break:break-all}"
    ".sub{color:var(--muted);margin:0 0 .8rem}"
    ".verdict{border:1px solid var(--line);border-left:.5rem solid;border-radius:.5rem;padding:.7rem .9rem;"
    "margin:.6rem 0}.verdict .big{font-size:1.2rem;font-weight:700}"
    ".glance{display:grid;grid-template-columns:repeat(auto-fit,minmax(17rem,1fr));gap:.7rem}"
    ".card{border:1px solid var(--line);border-top:.3rem solid;border-radius:.5rem;padding:.6rem .8rem;"
    "background:var(--card)}.card ul{margin:.2rem 0;padding-left:1.1rem}.card li{margin:.15rem 0}"
    ".ok{border-color:var(--ok)}.warn{border-color:var(--warn)}.bad{border-color:var(--bad)}"
    ".none{border-color:var(--none)}"
    ".verdict.ok{background:var(--okbg)}.verdict.warn{background:var(--warnbg)}"
    ".verdict.bad{background:var(--badbg)}.verdict.none{background:var(--nonebg)}"
    ".card.ok,.card.warn,.card.bad,.card.none{border-left-color:var(--line);border-right-color:var(--line);"
    "border-bottom-color:var(--line)}"
    ".tag{display:inline-block;padding:0 .4em;border-radius:.3em;font-weight:650;font-size:.85em;"
    "border:1px solid;white-space:nowrap}"
    ".tag.ok{color:var(--ok);background:var(--okbg)}.tag.warn{color:var(--warn);background:var(--warnbg)}"
    ".tag.bad{color:var(--bad);background:var(--badbg)}.tag.none{color:var(--none);background:var(--nonebg)}"
    ".scroll{overflow-x:auto}"
    "table{border-collapse:collapse;width:100%;font-size:.93rem}"
    "th,td{border-bottom:1px solid var(--line);padding:.35rem .5rem;text-align:left;vertical-align:top}"
    "thead th{background:var(--card);white-space:nowrap}tbody th{font-weight:600;white-space:nowrap}"
    "td.n{text-align:right;font-variant-numeric:tabular-nums}"
    "details summary{cursor:pointer;color:var(--accent)}details ul{margin:.3rem 0;padding-left:1.1rem}"
    "svg{max-width:100%;height:auto;display:block}"
    "svg text{fill:var(--fg);font:14px system-ui,sans-serif}svg .m{fill:var(--muted)}"
    "svg .box{fill:var(--card);stroke:var(--line);stroke-width:1.5}"
    "svg .root .box{stroke:var(--accent);stroke-width:2}"
    "svg .late .box{stroke:var(--warn);stroke-width:2.5;stroke-dasharray:6 3}"
    "svg .never .box{stroke:var(--bad);stroke-width:2.5;stroke-dasharray:2 3}"
    "svg .err .box{stroke:var(--bad);stroke-width:2.5}"
    "svg .late .s{fill:var(--warn)}svg .never .s,svg .err .s{fill:var(--bad)}"
    "svg .link{stroke:var(--line);stroke-width:1.5;fill:none}"
    "svg .axis{stroke:var(--muted);stroke-width:1;fill:none}svg .plot{stroke:var(--accent);stroke-width:2.5;fill:none}"
    "svg .dot{fill:var(--accent)}"
    "footer{margin:2rem 0 .5rem;color:var(--muted);font-size:.85rem}"
    // On a narrow screen each row of a wide table becomes a block of its
    // own, every cell named by its column.
    "@media (max-width:40rem){body{padding:.5rem;font-size:14px}"
    ".stack thead{display:none}.stack,.stack tbody,.stack tr,.stack th,.stack td{display:block;width:auto}"
    ".stack tr{border:1px solid var(--line);border-radius:.4rem;margin:.5rem 0;padding:.3rem .5rem}"
    ".stack th,.stack td{border:none;padding:.12rem 0;white-space:normal}"
    ".stack td.n{text-align:left}"
    ".stack td::before{content:attr(data-label) \": \";font-weight:600;color:var(--muted)}}";

// ---- the sections --------------------------------------------------------------

void AppendHead(Html& h, const NetStatus& st) {
  // Leaves the body element open; RenderPage closes it after the footer. The style sheet goes in
  // raw, as escaping would spoil its quotes.
  h.raw("<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n")
      .raw("<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n")
      .raw("<meta name=\"color-scheme\" content=\"light dark\">\n<title>")
      .text(st.net.empty() ? std::string("TALVEN") : st.net, 80);
  if (!st.address.empty()) h.raw(" ").text(st.address, 40);
  h.raw(": the week at a glance</title>\n<style>").raw(kStyle).raw("</style>\n</head>\n<body>\n");
}

// The headline: is this week's segment out?
void AppendVerdict(Html& h, const NetStatus& st) {
  const SubmissionRecordOfRun& sub = st.submission;
  const EditionRecord* ed = st.edition ? &*st.edition : nullptr;
  const char* cls = "none";
  const char* tag = "NO EDITION YET";
  // A pending submission is tested first, so it heads the page even when an edition was made or
  // has failed. The chain that writes the text below tests in the same order; change both
  // together, or the tag and the sentence will disagree.
  if (sub.state == "pending") {
    cls = "warn", tag = "PENDING";
  } else if (ed && ed->state == "failed") {
    cls = "bad", tag = "FAILED";
  } else if (ed) {
    cls = "ok", tag = "PUBLISHED";
  }
  h.raw("<section id=\"edition\" class=\"verdict ")
      .raw(cls)
      .raw("\">\n<p class=\"big\"><span class=\"tag ")
      .raw(cls)
      .raw("\">")
      .raw(tag)
      .raw("</span> ");
  if (sub.state == "pending") {
    // The submission's own edition name is used when it has one. The current edition's name stands
    // in only when that is empty and an edition exists.
    h.raw("This week&#39;s segment is not out: the submission of ")
        .text(sub.edition.empty() && ed ? ed->name : sub.edition, 120)
        .raw(" is pending");
    if (!sub.since.empty()) h.raw(" since ").text(sub.since, 20);
    h.raw("</p>\n<p>Reason: ").text(sub.reason.empty() ? std::string("not given") : sub.reason, 300).raw("</p>\n");
  } else if (ed && ed->state == "failed") {
    h.raw("This week&#39;s edition ")
        .text(ed->name, 120)
        .raw(" failed</p>\n<p>Reason: ")
        .text(ed->why.empty() ? std::string("not given") : ed->why, 300)
        .raw("</p>\n");
  } else if (ed) {
    h.raw("This week&#39;s segment is out: <b>")
        .text(ed->name, 120)
        .raw("</b></p>\n<p>Day ")
        .num(ed->day)
        .raw(", CRC ")
        .num(ed->crc)
        .raw(", <b>")
        .raw(Plural(ed->nodes, "node", "nodes"))
        .raw("</b> (+")
        .num(ed->added)
        .raw(" added, &minus;")
        .num(ed->removed)
        .raw(" removed, ~")
        .num(ed->changed)
        .raw(" changed).</p>\n<p>");
    // The states known here get a sentence of their own. Another state is shown word for word, and
    // an empty one as "not recorded".
    if (sub.state == "sent") {
      h.raw("Sent ");
      if (!sub.form.empty()) h.text(sub.form, 40).raw(" ");
      h.raw("as <b>")
          .text(sub.file, 160)
          .raw("</b> to <b>")
          .text(sub.to, 40)
          .raw("</b> in message ")
          .num(sub.message)
          .raw(".msg.");
    } else if (sub.state == "not due") {
      h.raw("Not sent: it is the same as the edition last submitted.");
    } else if (sub.state == "none") {
      h.raw("Not sent: no SUBMIT address is set.");
    } else {
      h.raw("Submission: ").text(sub.state.empty() ? std::string("not recorded") : sub.state, 60).raw(".");
    }
    h.raw("</p>\n");
  } else {
    h.raw("No edition has been made yet</p>\n<p>The next process run makes one.</p>\n");
  }
  h.raw("</section>\n");
}

void AppendGlance(Html& h, const NetStatus& st) {
  h.raw("<div class=\"glance\">\n");

  // Who has not sent.
  std::vector<const SegmentStatus*> missing;
  // Entry 0 is left out because it is the coordinator's own lines, which nobody has to send. The
  // pointers stay valid because st is const and outlives the list.
  for (const SegmentStatus& s : st.segments)
    if (s.entry != 0 && AgeProblem(s, st.maxAge)) missing.push_back(&s);
  h.raw("<section id=\"not-sent\" class=\"card ").raw(missing.empty() ? "ok" : "warn").raw("\">\n<h3>");
  if (missing.empty()) {
    h.raw("Every segment is on time</h3>\n<p>None is older than ").num(st.maxAge).raw(" days (MAXAGE).</p>\n");
  } else {
    h.raw("Not sent in time: ").num(static_cast<long>(missing.size())).raw("</h3>\n<ul>\n");
    std::size_t shown = 0;
    for (const SegmentStatus* s : missing) {
      // At most twelve are listed, and the line after the loop gives the rest: with 15 missing it
      // says "and 3 more below".
      if (++shown > 12) break;
      const AgeView age = SegmentAge(*s, st.maxAge);
      // The link leads to the table row whose id AppendSegments builds from the same entry number,
      // so the two forms must stay alike.
      h.raw("<li><a href=\"#seg-").num(s->entry).raw("\">");
      AppendSegmentName(h, *s);
      h.raw("</a> ")
          .text(s->file, 80)
          .raw(" <span class=\"tag ")
          .raw(age.cls)
          .raw("\">")
          .text(age.words)
          .raw("</span>");
      if (!s->sysop.empty()) h.raw(" <span class=\"muted\">").text(s->sysop, 60).raw("</span>");
      h.raw("</li>\n");
    }
    if (missing.size() > 12) h.raw("<li>and ").num(static_cast<long>(missing.size() - 12)).raw(" more below</li>\n");
    h.raw("</ul>\n<p class=\"muted\">MAXAGE is ").num(st.maxAge).raw(" days.</p>\n");
  }
  h.raw("</section>\n");

  // What is wrong and where.
  std::vector<const SegmentStatus*> faulty;
  // Entry 0 does count here, unlike in the card above, since the coordinator's own lines can hold
  // mistakes too.
  for (const SegmentStatus& s : st.segments)
    if (FindingCount(s) > 0) faulty.push_back(&s);
  const bool anyError = !st.failures.empty() || std::any_of(faulty.begin(), faulty.end(),
                                                            [](const SegmentStatus* s) { return ErrorCount(*s) > 0; });
  // Red needs a failure of our own or a listed error. Warnings, findings not listed and
  // configuration notices alone give amber.
  const char* cls = anyError ? "bad" : (faulty.empty() && st.notices.empty()) ? "ok" : "warn";
  h.raw("<section id=\"wrong\" class=\"card ").raw(cls).raw("\">\n<h3>");
  if (faulty.empty() && st.failures.empty() && st.notices.empty()) {
    h.raw("Nothing is wrong</h3>\n<p>No findings in any segment.</p>\n");
  } else {
    h.raw("What is wrong</h3>\n<ul>\n");
    std::size_t shownFailures = 0;
    // Failures come before the segments and notices after them. Each group has its own cap, so a
    // long list of one kind doesn't push the others off the card.
    for (const std::string& failure : st.failures) {
      if (++shownFailures > 5) break;
      h.raw("<li><span class=\"tag bad\">our failure</span> ").text(failure, 300).raw("</li>\n");
    }
    std::size_t shown = 0;
    for (const SegmentStatus* s : faulty) {
      if (++shown > 8) break;
      h.raw("<li><a href=\"#seg-").num(s->entry).raw("\">");
      AppendSegmentName(h, *s);
      h.raw("</a> ").text(s->file, 80).raw(": ").raw(FindingSummary(*s));
      if (!s->findings.empty()) {
        // Only the first finding is shown as a sample; the full row is one click away through the
        // link.
        const LineFinding& f = s->findings.front();
        h.raw("<br><span class=\"muted\">line ").num(f.line);
        if (!f.address.empty()) h.raw(", ").text(f.address, 40);
        h.raw(":</span> ").text(f.text, 100);
        if (!f.value.empty()) h.raw(" <code>").text(f.value, 80).raw("</code>");
      }
      h.raw("</li>\n");
    }
    if (faulty.size() > 8)
      h.raw("<li>and ").num(static_cast<long>(faulty.size() - 8)).raw(" more segments below</li>\n");
    std::size_t shownNotices = 0;
    for (const std::string& notice : st.notices) {
      if (++shownNotices > 5) break;
      h.raw("<li><span class=\"tag warn\">configuration</span> ").text(notice, 300).raw("</li>\n");
    }
    h.raw("</ul>\n");
  }
  h.raw("</section>\n");

  // The last run.
  h.raw("<section id=\"last-run\" class=\"card ")
      .raw(RunClass(st.status))
      .raw("\">\n<h3>Last run: ")
      .text(st.mode.empty() ? std::string("none yet") : st.mode, 40)
      .raw("</h3>\n<p><span class=\"tag ")
      .raw(RunClass(st.status))
      .raw("\">status ")
      .num(st.status)
      .raw(": ")
      .text(st.statusText.empty() ? std::string(RunWords(st.status)) : st.statusText, 60)
      .raw("</span></p>\n");
  // A run without an end time shows its start instead, and with neither the line is left out.
  if (!st.end.empty() || !st.start.empty())
    h.raw("<p>").text(ShowTime(st.end.empty() ? st.start : st.end), 40).raw("</p>\n");
  h.raw("<p>")
      .raw(Plural(st.filesTaken, "file", "files"))
      .raw(" taken, ")
      .num(st.filesRejected)
      .raw(" rejected, ")
      .raw(Plural(st.messagesWritten, "message", "messages"))
      .raw(" written.</p>\n</section>\n");

  h.raw("</div>\n");
}

void AppendSegments(Html& h, const NetStatus& st) {
  h.raw("<section id=\"segments\">\n<h2>Segments</h2>\n");
  if (st.segments.empty()) {
    h.raw("<p>The FILES block names no segment.</p>\n</section>\n");
    return;
  }
  // Each segment lists its share of the page's finding lines: an equal
  // share of what is left, so one segment full of errors leaves room for
  // the others.
  int withFindings = 0;
  // Counts only segments that have findings to list. A segment with nothing but a number of
  // unlisted ones needs no share.
  for (const SegmentStatus& s : st.segments)
    if (!s.findings.empty()) ++withFindings;
  int budget = kPageFindingLines;

  // On a narrow screen the style sheet hides the head of a table of class stack and puts each
  // cell's data-label before it. A new or renamed column therefore needs its data-label changed in
  // the rows below as well.
  h.raw(
       "<div class=\"scroll\"><table class=\"stack\">\n<thead><tr><th scope=\"col\">Segment</th><th "
       "scope=\"col\">File</th>")
      .raw("<th scope=\"col\">Newest</th><th scope=\"col\">Arrived</th><th scope=\"col\">Age</th>")
      .raw("<th scope=\"col\">Nodes</th><th scope=\"col\">Findings</th><th scope=\"col\">Last receipt</th>")
      .raw("</tr></thead>\n<tbody>\n");
  for (const SegmentStatus& s : st.segments) {
    const AgeView age = SegmentAge(s, st.maxAge);
    // This id is the target of the links in both cards of AppendGlance.
    h.raw("<tr id=\"seg-").num(s.entry).raw("\"><th scope=\"row\">");
    AppendSegmentName(h, s);
    h.raw("</th><td data-label=\"File\">").text(s.file, 80);
    if (!s.sysop.empty() || !s.address.empty()) {
      h.raw("<br><span class=\"muted\">").text(s.sysop, 60);
      if (!s.sysop.empty() && !s.address.empty()) h.raw(", ");
      h.text(s.address, 40).raw("</span>");
    }
    h.raw("</td><td data-label=\"Newest\">");
    if (s.newest.empty()) {
      h.raw("none");
    } else {
      h.text(s.newest, 120);
      // Day 0 stands for no day number and is not shown.
      if (s.day) h.raw("<br><span class=\"muted\">day ").num(s.day).raw("</span>");
    }
    h.raw("</td><td data-label=\"Arrived\">");
    if (s.arrived.empty()) {
      h.raw("&mdash;");
    } else {
      h.text(ShowTime(s.arrived), 40);
    }
    h.raw("</td><td data-label=\"Age\"><span class=\"tag ")
        .raw(age.cls)
        .raw("\">")
        .text(age.words)
        .raw("</span></td><td class=\"n\" data-label=\"Nodes\">")
        .num(s.nodes)
        .raw("</td><td data-label=\"Findings\">");
    const int count = FindingCount(s);
    if (count == 0) {
      h.raw("none");
    } else {
      // The colour follows the listed errors; a segment whose findings are all warnings or
      // unlisted stays amber.
      h.raw("<span class=\"tag ").raw(ErrorCount(s) ? "bad" : "warn").raw("\">").raw(FindingSummary(s)).raw("</span>");
      if (!s.findings.empty()) {
        // Room a segment doesn't use passes to those after it. With 100 lines for segments of 10,
        // 80 and 80 findings, the first lists 10 of its 33, the second gets 90 / 2 = 45 and the
        // third 45. The lower bound of 1 gives each segment at least one line even when the budget
        // is used up, so the total can go a little over it.
        const int share = std::max(1, budget / std::max(1, withFindings));
        const int listed = std::min<int>(static_cast<int>(s.findings.size()), share);
        budget -= listed;
        // Must go down once for each segment that took a share, or the later ones would divide by
        // too many.
        --withFindings;
        h.raw("<details><summary>the ")
            .raw(listed == 1 ? "line" : Plural(listed, "line", "lines"))
            .raw("</summary><ul>");
        for (int i = 0; i < listed; ++i) AppendFinding(h, s.findings[static_cast<std::size_t>(i)]);
        h.raw("</ul>");
        // Counts only findings held in the status that did not fit here. Those never listed are
        // already named in the summary above.
        if (listed < static_cast<int>(s.findings.size()))
          h.raw("<p class=\"muted\">")
              .num(static_cast<long>(s.findings.size()) - listed)
              .raw(" more in TALVEN.JSON.</p>");
        h.raw("</details>");
      }
    }
    h.raw("</td><td data-label=\"Last receipt\">");
    if (s.lastReceipt) {
      h.num(s.lastReceipt->number)
          .raw(".msg, ")
          .text(s.lastReceipt->date, 20)
          .raw("<br><span class=\"muted\">")
          .text(s.lastReceipt->subject, 100)
          .raw("</span>");
    } else {
      h.raw("none");
    }
    h.raw("</td></tr>\n");
  }
  h.raw("</tbody>\n</table></div>\n</section>\n");
}

// The net's tree: the coordinator's segment on top, its entries below in
// rows, each with its node count and its state in words.
void AppendTree(Html& h, const NetStatus& st) {
  h.raw("<section id=\"tree\">\n<h2>The net</h2>\n");
  std::vector<const SegmentStatus*> children;
  const SegmentStatus* own = nullptr;
  // Entry 0 becomes the root of the drawing; the other entries are boxes below it.
  for (const SegmentStatus& s : st.segments) {
    if (s.entry == 0) {
      own = &s;
    } else {
      children.push_back(&s);
    }
  }
  // Counted over all the children before any are folded together, so segments without a box of
  // their own are included.
  int late = 0, errors = 0;
  for (const SegmentStatus* s : children) {
    if (AgeProblem(*s, st.maxAge)) ++late;
    if (ErrorCount(*s)) ++errors;
  }
  // A net of many segments shows those late or with errors first; the
  // rest share one box.
  std::vector<const SegmentStatus*> boxes = children;
  int foldedCount = 0, foldedNodes = 0, foldedLate = 0, foldedErrors = 0;
  if (static_cast<int>(boxes.size()) > kPageTreeBoxes) {
    // The stable form keeps the entries in their given order within both groups. A plain partition
    // could shuffle the boxes.
    std::stable_partition(boxes.begin(), boxes.end(),
                          [&](const SegmentStatus* s) { return AgeProblem(*s, st.maxAge) || ErrorCount(*s) > 0; });
    // One place is kept for the shared box: with a limit of 24 and 30 segments, 23 get their own
    // box and 7 are folded. When more than 23 are in trouble some of those are folded too, which
    // is why late ones and errors are counted here.
    for (std::size_t i = kPageTreeBoxes - 1; i < boxes.size(); ++i) {
      ++foldedCount;
      foldedNodes += boxes[i]->nodes;
      if (AgeProblem(*boxes[i], st.maxAge)) ++foldedLate;
      if (ErrorCount(*boxes[i])) ++foldedErrors;
    }
    // Only after the loop, which still needs the entries being cut off.
    boxes.resize(kPageTreeBoxes - 1);
  }
  const int n = static_cast<int>(boxes.size()) + (foldedCount ? 1 : 0);
  // At most four boxes in a row. The lower bound of 1 keeps the division for the rows valid when
  // there are no boxes.
  const int cols = std::clamp(n, 1, 4);
  constexpr int kBoxW = 200, kBoxH = 62, kGapX = 12, kGapY = 30, kMargin = 12, kRootH = 52;
  // Four columns need 4 * 200 + 3 * 12 + 2 * 12 = 860. One column would need only 224, so the
  // minimum of 300 applies and leaves room for the root's text.
  const int width = std::max(300, cols * kBoxW + (cols - 1) * kGapX + 2 * kMargin);
  // Rounded up, so a last row that is not full counts: 9 boxes in 4 columns make 3 rows.
  const int rows = (n + cols - 1) / cols;
  // The first row starts one gap below the root box, at 12 + 52 + 30 = 94; the connecting lines
  // run through that gap.
  const int top = kMargin + kRootH + kGapY;
  const int height = top + rows * (kBoxH + kGapY) - kGapY + kMargin + (n == 0 ? -kGapY : 0);
  const int rootW = std::min(width - 2 * kMargin, 300);
  const int rootX = (width - rootW) / 2;
  const int trunkX = width / 2;

  int ownNodes = own ? own->nodes : 0;
  // When the status has no segment for entry 0, the node count comes from the first place of the
  // edition's list, if there is one.
  if (!own && st.edition && !st.edition->entryNodes.empty()) ownNodes = st.edition->entryNodes[0];
  h.raw("<div class=\"scroll\"><svg xmlns=\"http://www.w3.org/2000/svg\" role=\"img\" viewBox=\"0 0 ")
      .num(width)
      .raw(" ")
      .num(height)
      .raw("\" width=\"")
      .num(width)
      .raw("\" height=\"")
      .num(height)
      .raw("\" aria-label=\"The net: ")
      .num(n)
      .raw(" segments, ")
      .num(late)
      .raw(" late or never received, ")
      .num(errors)
      .raw(" with errors\">\n");
  // The root.
  h.raw("<g class=\"root\"><rect class=\"box\" x=\"")
      .num(rootX)
      .raw("\" y=\"")
      .num(kMargin)
      .raw("\" width=\"")
      .num(rootW)
      .raw("\" height=\"")
      .num(kRootH)
      .raw("\" rx=\"8\"/><text x=\"")
      .num(trunkX)
      .raw("\" y=\"")
      .num(kMargin + 21)
      .raw("\" text-anchor=\"middle\" font-weight=\"700\">")
      .text(st.net.empty() ? std::string("this net") : st.net, 40);
  if (!st.address.empty()) h.raw(" ").text(st.address, 30);
  h.raw("</text><text class=\"m\" x=\"").num(trunkX).raw("\" y=\"").num(kMargin + 40).raw("\" text-anchor=\"middle\">");
  if (!st.level.empty()) h.text(st.level, 30).raw(" ").num(st.number).raw(" &#183; ");
  h.raw("own lines ").num(ownNodes);
  if (st.edition) h.raw(" &#183; in all ").num(st.edition->nodes);
  h.raw("</text></g>\n");
  if (n > 0) {
    // The trunk down to the last row's rail.
    const int lastRail = top + (rows - 1) * (kBoxH + kGapY) - kGapY / 2;
    // The lines form a single path: one trunk from the foot of the root down to the lowest rail,
    // then a rail for each row with short drops to its boxes.
    h.raw("<path class=\"link\" d=\"M").num(trunkX).raw(" ").num(kMargin + kRootH).raw("V").num(lastRail);
    for (int r = 0; r < rows; ++r) {
      // The rail lies in the middle of the gap above its row: 94 - 15 = 79 for the first row and
      // 171 for the second.
      const int rail = top + r * (kBoxH + kGapY) - kGapY / 2;
      // The last row may hold fewer boxes: with 9 boxes in 4 columns, row 2 has min(4, 9 - 8) = 1.
      const int inRow = std::min(cols, n - r * cols);
      const int rowW = inRow * kBoxW + (inRow - 1) * kGapX;
      // The centre of the row's first box. A single box in a drawing 860 wide gives 330 + 100 =
      // 430, right under the trunk.
      const int x0 = (width - rowW) / 2 + kBoxW / 2;
      const int x1 = x0 + (inRow - 1) * (kBoxW + kGapX);
      // Stretched to the trunk on either side, so that the rail meets it whatever the width of the
      // row.
      h.raw("M").num(std::min(x0, trunkX)).raw(" ").num(rail).raw("H").num(std::max(x1, trunkX));
      for (int c = 0; c < inRow; ++c)
        h.raw("M").num(x0 + c * (kBoxW + kGapX)).raw(" ").num(rail).raw("v").num(kGapY / 2);
    }
    h.raw("\"/>\n");
  }
  // The top left corner of box i. It repeats the centring arithmetic of the rails above; if one is
  // changed without the other, the lines miss the boxes.
  const auto boxAt = [&](int i, int& x, int& y) {
    const int r = i / cols, c = i % cols;
    const int inRow = std::min(cols, n - r * cols);
    const int rowW = inRow * kBoxW + (inRow - 1) * kGapX;
    x = (width - rowW) / 2 + c * (kBoxW + kGapX);
    y = top + r * (kBoxH + kGapY);
  };
  for (int i = 0; i < static_cast<int>(boxes.size()); ++i) {
    const SegmentStatus& s = *boxes[static_cast<std::size_t>(i)];
    int x, y;
    boxAt(i, x, y);
    const AgeView age = SegmentAge(s, st.maxAge);
    const int errs = ErrorCount(s);
    // One frame per box, with age before errors. A late segment with errors keeps the late frame,
    // and its errors are still told in words at the foot of the box.
    const char* mark = std::string_view(age.cls) == "bad"    ? " never"
                       : std::string_view(age.cls) == "warn" ? " late"
                       : errs                                ? " err"
                                                             : "";
    // Text in an SVG does not wrap, so the file name and the state are held to short limits to
    // suit the fixed width of the box.
    h.raw("<g class=\"seg")
        .raw(mark)
        .raw("\"><rect class=\"box\" x=\"")
        .num(x)
        .raw("\" y=\"")
        .num(y)
        .raw("\" width=\"")
        .num(kBoxW)
        .raw("\" height=\"")
        .num(kBoxH)
        .raw("\" rx=\"6\"/><text x=\"")
        .num(x + 9)
        .raw("\" y=\"")
        .num(y + 19)
        .raw("\" font-weight=\"700\">");
    AppendSegmentName(h, s);
    h.raw("</text><text x=\"")
        .num(x + kBoxW - 9)
        .raw("\" y=\"")
        .num(y + 19)
        .raw("\" text-anchor=\"end\">")
        .raw(Plural(s.nodes, "node", "nodes"))
        .raw("</text><text class=\"m\" x=\"")
        .num(x + 9)
        .raw("\" y=\"")
        .num(y + 37)
        .raw("\">")
        .text(s.file, 24)
        .raw("</text><text class=\"s\" x=\"")
        .num(x + 9)
        .raw("\" y=\"")
        .num(y + 55)
        .raw("\">")
        .text(age.words, 40);
    if (errs) h.raw(", ").raw(Plural(errs, "error", "errors"));
    h.raw("</text></g>\n");
  }
  if (foldedCount) {
    int x, y;
    // The shared box takes the last place. It was counted in n, so its row is centred with it
    // included.
    boxAt(n - 1, x, y);
    h.raw("<g class=\"seg").raw(foldedLate ? " late" : foldedErrors ? " err" : "").raw("\"><rect class=\"box\" x=\"");
    h.num(x).raw("\" y=\"").num(y).raw("\" width=\"").num(kBoxW).raw("\" height=\"").num(kBoxH);
    h.raw("\" rx=\"6\"/><text x=\"").num(x + 9).raw("\" y=\"").num(y + 19).raw("\" font-weight=\"700\">and ");
    h.num(foldedCount).raw(" more</text><text x=\"").num(x + kBoxW - 9).raw("\" y=\"").num(y + 19);
    h.raw("\" text-anchor=\"end\">").raw(Plural(foldedNodes, "node", "nodes")).raw("</text><text class=\"m\" x=\"");
    h.num(x + 9).raw("\" y=\"").num(y + 37).raw("\">listed under Segments</text><text class=\"s\" x=\"");
    h.num(x + 9).raw("\" y=\"").num(y + 55).raw("\">").num(foldedLate).raw(" late, ").num(foldedErrors);
    h.raw(" with errors</text></g>\n");
  }
  // These words describe the late, never and err rules of the style sheet; a change of colour or
  // dash there has to be made here too.
  h.raw("</svg></div>\n<p class=\"muted\">A solid red frame: errors; dashed amber: late; dotted red: never received.")
      .raw("</p>\n</section>\n");
}

void AppendChanges(Html& h, const NetStatus& st) {
  h.raw("<section id=\"changes\">\n<h2>This week&#39;s changes</h2>\n");
  // Ends here before the edition is read, so the reference below is taken only when there is one.
  if (!st.edition || st.edition->state == "failed") {
    h.raw("<p>No edition was published this week.</p>\n</section>\n");
    return;
  }
  const EditionRecord& ed = *st.edition;
  h.raw("<p>")
      .raw(Plural(ed.added, "node", "nodes"))
      .raw(" added, ")
      .num(ed.removed)
      .raw(" removed, ")
      .num(ed.changed)
      .raw(" changed against the previous edition.</p>\n");
  // Without recorded lines the sentence with the three counts is all there is, and no empty table
  // is written.
  if (ed.changes.empty()) {
    h.raw("</section>\n");
    return;
  }
  h.raw(
       "<div class=\"scroll\"><table class=\"stack\">\n<thead><tr><th scope=\"col\">Change</th><th "
       "scope=\"col\">Node</th>")
      .raw("<th scope=\"col\">Before</th><th scope=\"col\">After</th></tr></thead>\n<tbody>\n");
  int listed = 0;
  for (const LineChange& c : ed.changes) {
    // The counter goes up even on the turn that leaves the loop, so after a cut it stands one
    // above the limit. The min further down corrects for that.
    if (listed++ == kPageChangeLines) break;
    // An empty side tells the kind: no line before means added, no line after means removed.
    const bool added = c.before.empty(), removed = c.after.empty();
    const char* kind = added ? "ok\">added" : removed ? "bad\">removed" : "warn\">changed";
    h.raw("<tr><td data-label=\"Change\"><span class=\"tag ")
        .raw(kind)
        .raw("</span></td><th scope=\"row\">")
        .text(c.address, 40)
        .raw("</th><td data-label=\"Before\">");
    if (added) {
      h.raw("&mdash;");
    } else {
      h.raw("<code>").text(c.before, 200).raw("</code>");
    }
    h.raw("</td><td data-label=\"After\">");
    if (removed) {
      h.raw("&mdash;");
    } else {
      h.raw("<code>").text(c.after, 200).raw("</code>");
    }
    h.raw("</td></tr>\n");
  }
  h.raw("</tbody>\n</table></div>\n");
  // Measured against the edition's own totals rather than the stored lines, so changes that were
  // left out of the record count as well. With 500 changes in all and 100 shown it says 400 more.
  const long unlisted = static_cast<long>(ed.added + ed.removed + ed.changed) - std::min(listed, kPageChangeLines);
  if (unlisted > 0) h.raw("<p class=\"muted\">").num(unlisted).raw(" more changes not listed.</p>\n");
  h.raw("</section>\n");
}

// The node count of each published edition as a line chart.
void AppendChart(Html& h, const std::vector<const HistoryEntry*>& editions) {
  constexpr int kW = 640, kH = 230, kLeft = 52, kRight = 16, kTop = 14, kBottom = 40;
  // Needs at least one edition, because front and back are read without a check; AppendHistory
  // calls this only with a list that is not empty.
  int lo = editions.front()->nodes, hi = lo;
  for (const HistoryEntry* e : editions) lo = std::min(lo, e->nodes), hi = std::max(hi, e->nodes);
  // A little room above and below, at least one node either way.
  const int pad = std::max(1, (hi - lo) / 10);
  // Counts from 100 to 150 give a pad of 5 and a scale from 95 to 155. When all are 100 the scale
  // is 99 to 101, so hi is always above lo and yAt never divides by zero.
  lo = std::max(0, lo - pad), hi += pad;
  const int count = static_cast<int>(editions.size());
  // Spreads the points from 52 at the left axis to 624 at the right end. A single edition stands
  // in the middle, at 338, which also avoids a division by count - 1 = 0.
  const auto xAt = [&](int i) {
    return count == 1 ? kLeft + (kW - kLeft - kRight) / 2 : kLeft + i * (kW - kLeft - kRight) / (count - 1);
  };
  // In an SVG y grows downward, so the highest count maps to 14 and the lowest to 190, the level
  // of the bottom axis. The product is formed in long long so that a large count can't overflow
  // it.
  const auto yAt = [&](int nodes) {
    return kTop + static_cast<int>(static_cast<long long>(hi - nodes) * (kH - kTop - kBottom) / (hi - lo));
  };
  h.raw("<svg xmlns=\"http://www.w3.org/2000/svg\" role=\"img\" viewBox=\"0 0 ")
      .num(kW)
      .raw(" ")
      .num(kH)
      .raw("\" width=\"")
      .num(kW)
      .raw("\" height=\"")
      .num(kH)
      .raw("\" aria-label=\"Nodes per published edition, from ")
      .num(editions.front()->nodes)
      .raw(" to ")
      .num(editions.back()->nodes)
      .raw("\">\n");
  // Axes with three ticks of the node count.
  h.raw("<path class=\"axis\" d=\"M")
      .num(kLeft)
      .raw(" ")
      .num(kTop)
      .raw("V")
      .num(kH - kBottom)
      .raw("H")
      .num(kW - kRight)
      .raw("\"/>\n");
  // The ticks stand at the bottom, the middle and the top of the scale: 95, 125 and 155 in a chart
  // from 95 to 155.
  for (int t = 0; t < 3; ++t) {
    const int value = lo + (hi - lo) * t / 2;
    const int y = yAt(value);
    h.raw("<text class=\"m\" x=\"")
        .num(kLeft - 6)
        .raw("\" y=\"")
        .num(y + 4)
        .raw("\" text-anchor=\"end\">")
        .num(value)
        .raw("</text><path class=\"axis\" d=\"M")
        .num(kLeft)
        .raw(" ")
        .num(y)
        .raw("h-4\"/>\n");
  }
  // Day numbers under the first, the last and a few between.
  const int step = std::max(1, count / 6);
  for (int i = 0; i < count; i += step) {
    // Leaves out a label that would run into the last one. With 20 editions the step is 3, and i =
    // 18 is only 1 from the end, below 3 / 2 + 1 = 2, so it is skipped. The first label is kept in
    // any case.
    if (i != count - 1 && count - 1 - i < step / 2 + 1 && i != 0) continue;
    h.raw("<text class=\"m\" x=\"")
        .num(xAt(i))
        .raw("\" y=\"")
        .num(kH - kBottom + 18)
        .raw("\" text-anchor=\"middle\">")
        .num(editions[static_cast<std::size_t>(i)]->day)
        .raw("</text>\n");
  }
  // The last edition gets its label here unless the loop has already reached it; without this test
  // it would be written twice.
  if ((count - 1) % step != 0)
    h.raw("<text class=\"m\" x=\"")
        .num(xAt(count - 1))
        .raw("\" y=\"")
        .num(kH - kBottom + 18)
        .raw("\" text-anchor=\"middle\">")
        .num(editions.back()->day)
        .raw("</text>\n");
  h.raw("<text class=\"m\" x=\"")
      .num((kLeft + kW - kRight) / 2)
      .raw("\" y=\"")
      .num(kH - 6)
      .raw("\" text-anchor=\"middle\">edition (day number)</text>\n");
  // A line needs two points; a single edition is shown by its dot alone.
  if (count > 1) {
    h.raw("<polyline class=\"plot\" points=\"");
    for (int i = 0; i < count; ++i) {
      if (i) h.raw(" ");
      h.num(xAt(i)).raw(",").num(yAt(editions[static_cast<std::size_t>(i)]->nodes));
    }
    h.raw("\"/>\n");
  }
  // Drawn after the line so that the dots lie on top of it. The title inside each circle is what a
  // browser shows when the pointer rests there.
  for (int i = 0; i < count; ++i) {
    const HistoryEntry& e = *editions[static_cast<std::size_t>(i)];
    h.raw("<circle class=\"dot\" cx=\"")
        .num(xAt(i))
        .raw("\" cy=\"")
        .num(yAt(e.nodes))
        .raw("\" r=\"3.5\"><title>")
        .text(e.edition, 80)
        .raw(": ")
        .raw(Plural(e.nodes, "node", "nodes"))
        .raw("</title></circle>\n");
  }
  h.raw("</svg>\n");
}

void AppendHistory(Html& h, const std::vector<HistoryEntry>& history) {
  h.raw("<section id=\"history\">\n<h2>History</h2>\n");
  if (history.empty()) {
    h.raw("<p>No run is recorded yet.</p>\n</section>\n");
    return;
  }
  std::vector<const HistoryEntry*> editions;
  // Runs without an edition name published nothing and would only add false points to the chart.
  // They still appear in the table of runs.
  for (const HistoryEntry& e : history)
    if (!e.edition.empty()) editions.push_back(&e);
  h.raw("<h3>Nodes per published edition</h3>\n");
  if (editions.empty()) {
    h.raw("<p>No edition is recorded as published yet.</p>\n");
  } else {
    h.raw("<div class=\"scroll\">");
    AppendChart(h, editions);
    h.raw("</div>\n<p class=\"muted\">")
        .raw(Plural(static_cast<long>(editions.size()), "edition", "editions"))
        .raw(": from ")
        .raw(Plural(editions.front()->nodes, "node", "nodes"))
        .raw(" (day ")
        .num(editions.front()->day)
        .raw(") to ")
        .raw(Plural(editions.back()->nodes, "node", "nodes"))
        .raw(" (day ")
        .num(editions.back()->day)
        .raw(").</p>\n");
  }
  h.raw("<h3>The last runs</h3>\n<div class=\"scroll\"><table>\n<thead><tr><th scope=\"col\">Ended</th>")
      .raw("<th scope=\"col\">Mode</th><th scope=\"col\">Status</th><th scope=\"col\">Edition</th></tr></thead>\n")
      .raw("<tbody>\n");
  // The size is compared before subtracting because it is unsigned; a short history would
  // otherwise wrap to a huge start.
  const std::size_t first = history.size() > kPageHistoryRuns ? history.size() - kPageHistoryRuns : 0;
  // Goes from the end backwards, so the run stored last comes first. The test compares and then
  // steps down: with 30 runs and a limit of 20 it visits 29 to 10 and stops without i falling
  // below zero.
  for (std::size_t i = history.size(); i-- > first;) {
    const HistoryEntry& e = history[i];
    h.raw("<tr><th scope=\"row\">")
        .text(ShowTime(e.end), 40)
        .raw("</th><td>")
        .text(e.mode, 40)
        .raw("</td><td><span class=\"tag ")
        .raw(RunClass(e.status))
        .raw("\">")
        .num(e.status)
        .raw(" ")
        .raw(RunWords(e.status))
        .raw("</span></td><td>");
    if (e.edition.empty()) {
      h.raw("&mdash;");
    } else {
      h.text(e.edition, 120).raw(", ").raw(Plural(e.nodes, "node", "nodes"));
    }
    h.raw("</td></tr>\n");
  }
  h.raw("</tbody>\n</table></div>\n</section>\n");
}

}  // namespace

void AppendHtmlText(std::string& out, std::string_view text, std::size_t maxBytes) {
  bool cut = false;
  if (text.size() > maxBytes) {
    text = text.substr(0, maxBytes);
    cut = true;
  }
  // The whole text is judged before anything is added, so the two character sets are not mixed
  // within one text.
  if (IsUtf8(text)) {
    std::uint32_t cp;
    for (std::size_t i = 0; i < text.size();) {
      const auto byte = static_cast<unsigned char>(text[i]);
      if (byte < 0x80) {
        AppendChar(out, byte);
        ++i;
      } else {
        // Can't be 0 here, since IsUtf8 has decoded the same bytes in the same steps. A 0 would
        // keep the loop in place for ever.
        i += DecodeUtf8(text, i, cp);
        AppendChar(out, cp);
      }
    }
  } else {
    // Not UTF-8: a nodelist's own bytes, in code page 437.
    for (char c : text) {
      const auto byte = static_cast<unsigned char>(c);
      AppendChar(out, byte < 0x80 ? byte : kCodePage437High[byte - 0x80]);
    }
  }
  // The ellipsis, U+2026 in UTF-8, shows that something was cut off. It comes on top of maxBytes.
  if (cut) out += "\xE2\x80\xA6";
}

std::string RenderPage(const NetStatus& status, const std::vector<HistoryEntry>& history) {
  Html h;
  // Only saves repeated growing of the string; a longer page still fits.
  h.out.reserve(64 * 1024);
  AppendHead(h, status);
  h.raw("<header>\n<h1>").text(status.net.empty() ? std::string("TALVEN") : status.net, 80);
  if (!status.address.empty()) h.raw(" <span class=\"muted\">").text(status.address, 40).raw("</span>");
  h.raw("</h1>\n<p class=\"sub\">");
  if (!status.level.empty()) h.text(status.level, 40).raw(" ").num(status.number).raw(" &#183; ");
  // The end of the run, or its start when no end is recorded, as in the footer and the last run
  // card.
  h.raw("the week at a glance &#183; last run ")
      .text(ShowTime(status.end.empty() ? status.start : status.end), 40)
      .raw("</p>\n</header>\n<main>\n");
  AppendVerdict(h, status);
  AppendGlance(h, status);
  AppendSegments(h, status);
  AppendTree(h, status);
  AppendChanges(h, status);
  AppendHistory(h, history);
  h.raw("</main>\n<footer>Written by TALVEN at the end of the run of ")
      .text(ShowTime(status.end.empty() ? status.start : status.end), 40)
      .raw(". The status file TALVEN.JSON holds the same in full.</footer>\n</body>\n</html>\n");
  // The move has to be written out: out is a member of h, not a local variable, so a plain return
  // would copy the whole page.
  return std::move(h.out);
}

bool WritePage(RunContext& ctx, const std::string& path, const NetStatus& status,
               const std::vector<HistoryEntry>& history) {
  // Rendered in full before the file is opened, so no half-made page is being written while the
  // sections are built.
  const std::string page = RenderPage(status, history);
  ReplacingFile out(ctx.platform, path, FileForm::kBinary);
  if (out.is_open()) {
    out.file().Write(page);
    // Returning true depends on Commit. A file that did not open and a commit that failed both
    // fall through to the same message.
    if (out.Commit()) return true;
  }
  LogMessage(ctx,
             Format("Critial Error - Can not write %s <%s>", path.c_str(), ctx.platform.ErrorText(out.error()).c_str()),
             0, Stamp::kYes);
  // Besides the return value the failure is noted in the run's context, so it is kept even if a
  // caller ignores the result.
  ctx.fileOperationFailed = true;
  return false;
}

}  // namespace talven
