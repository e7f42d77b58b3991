/*
 * Turns a NetStatus into JSON text and back, and works out a new NetStatus from the previous one,
 * the record of a run and the configuration. JsonWriter builds the text member by member and
 * Fields takes the same names out of a parsed JsonValue, so each Write function and its Read
 * partner must agree on names and types. StatusConfigOf cuts the configuration down to what
 * UpdateStatus needs, and UpdateStatus itself touches neither disk nor log. Only ReadStatusFile
 * and WriteStatusFile go through the platform, and they log their failures. To carry a status
 * forward, read it, update it, then write it.
 */
#include "report/status_file.h"

#include <algorithm>
#include <climits>
#include <memory>

#include "base/text.h"
#include "core/log.h"
#include "files/file_ops.h"
#include "report/json.h"

namespace talven {

namespace {

// A pretty-printer: one member or item a line, two blanks a level.
class JsonWriter {
 public:
  std::string Take() { return std::move(out_); }

  void OpenObject() { Open('{'); }
  void CloseObject() { Close('}'); }
  void OpenArray() { Open('['); }
  void CloseArray() { Close(']'); }
  // The next member of an object.
  void Key(std::string_view name) {
    // Leaves the line open after the colon, so exactly one value must follow: a scalar, or an
    // OpenObject or OpenArray with its Close.
    Next();
    out_ += JsonString(name);
    out_ += ": ";
  }
  // The next item of an array.
  void Item() { Next(); }

  void String(std::string_view name, std::string_view value) {
    Key(name);
    out_ += JsonString(value);
  }
  void Integer(std::string_view name, long long value) {
    Key(name);
    out_ += std::to_string(value);
  }
  void Boolean(std::string_view name, bool value) {
    Key(name);
    out_ += value ? "true" : "false";
  }
  void Null(std::string_view name) {
    Key(name);
    out_ += "null";
  }
  void Strings(std::string_view name, const std::vector<std::string>& values) {
    Key(name);
    OpenArray();
    for (const std::string& value : values) {
      Item();
      out_ += JsonString(value);
    }
    CloseArray();
  }
  // A list of numbers on one line.
  void Integers(std::string_view name, const std::vector<int>& values) {
    Key(name);
    // The brackets go straight to out_, past Open and Close, so no level is pushed and no line is
    // broken: {6, 6, 7, -1} comes out as [6, 6, 7, -1].
    out_.push_back('[');
    for (std::size_t i = 0; i < values.size(); ++i) {
      if (i) out_ += ", ";
      out_ += std::to_string(values[i]);
    }
    out_.push_back(']');
  }

 private:
  void Open(char c) {
    out_.push_back(c);
    empty_.push_back(true);
  }
  // The level is popped before NewLine, so the closing bracket gets the indentation of the line
  // that opened it. With nothing inside there is no line break, and an empty list is written as
  // [].
  void Close(char c) {
    bool empty = empty_.back();
    empty_.pop_back();
    if (!empty) NewLine();
    out_.push_back(c);
  }
  // Puts the comma before a member rather than after it, so the last one needs no special case. An
  // object or array must be open, since empty_.back() is undefined on an empty vector.
  void Next() {
    if (!empty_.back()) out_.push_back(',');
    empty_.back() = false;
    NewLine();
  }
  void NewLine() {
    out_.push_back('\n');
    out_.append(2 * empty_.size(), ' ');
  }

  std::string out_;
  std::vector<bool> empty_;  // per open object or array: nothing in it yet
};

// Writes the object only; the caller has placed it with Item. A name changed here but not in
// ReadFinding would read back as an absent field, without an error.
void WriteFinding(JsonWriter& w, const LineFinding& f) {
  w.OpenObject();
  w.String("file", f.file);
  w.Integer("line", f.line);
  w.String("address", f.address);
  w.String("field", f.field);
  w.String("value", f.value);
  w.String("text", f.text);
  w.Boolean("error", f.error);
  w.CloseObject();
}

void WriteEdition(JsonWriter& w, const EditionRecord& e) {
  w.OpenObject();
  w.String("name", e.name);
  w.Integer("day", e.day);
  w.Integer("crc", e.crc);
  w.Integer("nodes", e.nodes);
  w.Integer("added", e.added);
  w.Integer("removed", e.removed);
  w.Integer("changed", e.changed);
  w.Key("changes");
  w.OpenArray();
  for (const LineChange& c : e.changes) {
    w.Item();
    w.OpenObject();
    w.String("address", c.address);
    w.String("before", c.before);
    w.String("after", c.after);
    w.CloseObject();
  }
  w.CloseArray();
  w.String("state", e.state);
  w.String("why", e.why);
  w.Integers("entryNodes", e.entryNodes);
  w.CloseObject();
}

// Written even when there is no submission: the state is then an empty text, which UpdateStatus
// treats as none made.
void WriteSubmission(JsonWriter& w, const SubmissionRecordOfRun& s) {
  w.OpenObject();
  w.String("state", s.state);
  w.String("edition", s.edition);
  w.String("form", s.form);
  w.String("file", s.file);
  w.String("to", s.to);
  w.Integer("message", s.message);
  w.String("since", s.since);
  w.String("reason", s.reason);
  w.CloseObject();
}

void WriteSegment(JsonWriter& w, const SegmentStatus& s) {
  w.OpenObject();
  w.Integer("entry", s.entry);
  w.String("level", s.level);
  w.Integer("number", s.number);
  w.String("file", s.file);
  w.String("address", s.address);
  w.String("sysop", s.sysop);
  w.String("newest", s.newest);
  w.Integer("day", s.day);
  w.String("arrived", s.arrived);
  w.Integer("ageDays", s.ageDays);
  w.String("age", s.age);
  w.Integer("nodes", s.nodes);
  w.Key("findings");
  w.OpenArray();
  for (const LineFinding& f : s.findings) {
    w.Item();
    WriteFinding(w, f);
  }
  w.CloseArray();
  w.Integer("findingsNotListed", s.findingsNotListed);
  // Null is written rather than the member left out, so the name stands in each segment;
  // ReadSegment takes null and absence alike.
  if (s.lastReceipt) {
    w.Key("lastReceipt");
    w.OpenObject();
    w.Integer("number", s.lastReceipt->number);
    w.String("subject", s.lastReceipt->subject);
    w.String("date", s.lastReceipt->date);
    w.CloseObject();
  } else {
    w.Null("lastReceipt");
  }
  w.CloseObject();
}

// Reads the members of one object into fields; any member of the wrong type
// makes the whole object unusable.
class Fields {
 public:
  // Keeps a reference, so the JsonValue must outlive this reader. A value that is no object starts
  // out failed, and Get then never looks into it.
  explicit Fields(const JsonValue& object) : object_(object), ok_(object.kind == JsonValue::Kind::kObject) {}
  bool ok() const { return ok_; }

  void String(std::string_view name, std::string& out) {
    if (const JsonValue* v = Get(name)) {
      if (v->kind == JsonValue::Kind::kString) {
        out = v->text;
      } else {
        ok_ = false;
      }
    }
  }
  // The bounds are what lets the cast to T keep the value, so they must lie within T's range. A
  // number outside them fails the object just as a wrong type does.
  template <typename T>
  void Integer(std::string_view name, T& out, long long minimum = INT_MIN, long long maximum = INT_MAX) {
    if (const JsonValue* v = Get(name)) {
      long long number = 0;
      if (JsonInteger(*v, minimum, maximum, number)) {
        out = static_cast<T>(number);
      } else {
        ok_ = false;
      }
    }
  }
  void Boolean(std::string_view name, bool& out) {
    if (const JsonValue* v = Get(name)) {
      if (v->kind == JsonValue::Kind::kBool) {
        out = v->boolean;
      } else {
        ok_ = false;
      }
    }
  }
  // The array under `name`, nullptr when absent or null; wrong types fail.
  const JsonValue* Array(std::string_view name) { return Typed(name, JsonValue::Kind::kArray); }
  const JsonValue* Object(std::string_view name) { return Typed(name, JsonValue::Kind::kObject); }
  void Strings(std::string_view name, std::vector<std::string>& out) {
    if (const JsonValue* a = Array(name)) {
      for (const JsonValue& item : a->items) {
        // Items before the bad one are already in `out`, so the caller has to drop the result when
        // ok() is false.
        if (item.kind != JsonValue::Kind::kString) return void(ok_ = false);
        out.push_back(item.text);
      }
    }
  }
  void Integers(std::string_view name, std::vector<int>& out) {
    if (const JsonValue* a = Array(name)) {
      for (const JsonValue& item : a->items) {
        long long number = 0;
        if (!JsonInteger(item, INT_MIN, INT_MAX, number)) return void(ok_ = false);
        out.push_back(static_cast<int>(number));
      }
    }
  }
  void Fail() { ok_ = false; }

 private:
  // After the first failure each lookup finds nothing, so the remaining reads do nothing and ok()
  // can be asked once at the end.
  const JsonValue* Get(std::string_view name) { return ok_ ? object_.Find(name) : nullptr; }
  const JsonValue* Typed(std::string_view name, JsonValue::Kind kind) {
    const JsonValue* v = Get(name);
    // This brings the nulls of edition and lastReceipt back as empty optionals. The scalar readers
    // use Get instead, and for them a null is a wrong type.
    if (!v || v->kind == JsonValue::Kind::kNull) return nullptr;
    if (v->kind != kind) {
      ok_ = false;
      return nullptr;
    }
    return v;
  }

  const JsonValue& object_;
  bool ok_;
};

bool ReadFinding(const JsonValue& value, LineFinding& f) {
  Fields in(value);
  in.String("file", f.file);
  in.Integer("line", f.line);
  in.String("address", f.address);
  in.String("field", f.field);
  in.String("value", f.value);
  in.String("text", f.text);
  in.Boolean("error", f.error);
  return in.ok();
}

bool ReadEdition(const JsonValue& value, EditionRecord& e) {
  Fields in(value);
  in.String("name", e.name);
  in.Integer("day", e.day);
  // Narrower than the default bounds: the value must fit 16 unsigned bits, so 65535 passes and
  // 65536 fails the edition.
  in.Integer("crc", e.crc, 0, 0xFFFF);
  in.Integer("nodes", e.nodes);
  in.Integer("added", e.added);
  in.Integer("removed", e.removed);
  in.Integer("changed", e.changed);
  if (const JsonValue* changes = in.Array("changes")) {
    for (const JsonValue& item : changes->items) {
      LineChange c;
      Fields change(item);
      change.String("address", c.address);
      change.String("before", c.before);
      change.String("after", c.after);
      // The reader of an inner object has its own ok state, which the outer one does not see, so
      // it must be checked here.
      if (!change.ok()) return false;
      e.changes.push_back(std::move(c));
    }
  }
  in.String("state", e.state);
  in.String("why", e.why);
  in.Integers("entryNodes", e.entryNodes);
  return in.ok();
}

bool ReadSubmission(const JsonValue& value, SubmissionRecordOfRun& s) {
  Fields in(value);
  in.String("state", s.state);
  in.String("edition", s.edition);
  in.String("form", s.form);
  in.String("file", s.file);
  in.String("to", s.to);
  in.Integer("message", s.message, LONG_MIN, LONG_MAX);
  in.String("since", s.since);
  in.String("reason", s.reason);
  return in.ok();
}

bool ReadSegment(const JsonValue& value, SegmentStatus& s) {
  Fields in(value);
  in.Integer("entry", s.entry);
  in.String("level", s.level);
  in.Integer("number", s.number);
  in.String("file", s.file);
  in.String("address", s.address);
  in.String("sysop", s.sysop);
  in.String("newest", s.newest);
  in.Integer("day", s.day);
  in.String("arrived", s.arrived);
  in.Integer("ageDays", s.ageDays);
  in.String("age", s.age);
  in.Integer("nodes", s.nodes);
  if (const JsonValue* findings = in.Array("findings")) {
    for (const JsonValue& item : findings->items) {
      LineFinding f;
      if (!ReadFinding(item, f)) return false;
      s.findings.push_back(std::move(f));
    }
  }
  in.Integer("findingsNotListed", s.findingsNotListed);
  if (const JsonValue* receipt = in.Object("lastReceipt")) {
    ReceiptRecord r;
    Fields rf(*receipt);
    rf.Integer("number", r.number, LONG_MIN, LONG_MAX);
    rf.String("subject", r.subject);
    rf.String("date", r.date);
    if (!rf.ok()) return false;
    // Set only after the receipt was read in full, so a segment never carries half of one.
    s.lastReceipt = std::move(r);
  }
  return in.ok();
}

}  // namespace

// The order of calls is the order of members in the file; the reader looks members up by name and
// does not depend on it.
std::string StatusJson(const NetStatus& s) {
  JsonWriter w;
  w.OpenObject();
  w.Integer("format", s.format);
  w.String("net", s.net);
  w.String("address", s.address);
  w.String("level", s.level);
  w.Integer("number", s.number);
  w.Integer("maxAge", s.maxAge);
  w.String("mode", s.mode);
  w.String("start", s.start);
  w.String("end", s.end);
  w.Integer("status", s.status);
  w.String("statusText", s.statusText);
  w.Integer("filesTaken", s.filesTaken);
  w.Integer("filesRejected", s.filesRejected);
  w.Integer("messagesWritten", s.messagesWritten);
  if (s.edition) {
    w.Key("edition");
    WriteEdition(w, *s.edition);
  } else {
    w.Null("edition");
  }
  w.Key("submission");
  WriteSubmission(w, s.submission);
  w.Key("segments");
  w.OpenArray();
  for (const SegmentStatus& segment : s.segments) {
    w.Item();
    WriteSegment(w, segment);
  }
  w.CloseArray();
  w.Strings("failures", s.failures);
  w.Strings("notices", s.notices);
  w.CloseObject();
  std::string text = w.Take();
  text.push_back('\n');
  return text;
}

// An inner failure returns at once, while in.ok() at the end gathers those of the top-level
// fields. One wrong value in one finding thus costs the whole status, and no half-read status gets
// out.
std::optional<NetStatus> ParseStatusJson(std::string_view text) {
  std::optional<JsonValue> document = ParseJson(text);
  if (!document || document->kind != JsonValue::Kind::kObject) return std::nullopt;
  NetStatus s;
  Fields in(*document);
  // The one field that must be present. It is looked up directly because Fields would pass over
  // its absence, and it is checked first so that a text of another format is never read by these
  // rules.
  long long format = 0;
  const JsonValue* formatValue = document->Find("format");
  if (!formatValue || !JsonInteger(*formatValue, 0, INT_MAX, format) || format != kStatusFormat) return std::nullopt;
  in.String("net", s.net);
  in.String("address", s.address);
  in.String("level", s.level);
  in.Integer("number", s.number);
  in.Integer("maxAge", s.maxAge);
  in.String("mode", s.mode);
  in.String("start", s.start);
  in.String("end", s.end);
  in.Integer("status", s.status);
  in.String("statusText", s.statusText);
  in.Integer("filesTaken", s.filesTaken);
  in.Integer("filesRejected", s.filesRejected);
  in.Integer("messagesWritten", s.messagesWritten);
  if (const JsonValue* edition = in.Object("edition")) {
    EditionRecord e;
    if (!ReadEdition(*edition, e)) return std::nullopt;
    s.edition = std::move(e);
  }
  if (const JsonValue* submission = in.Object("submission")) {
    if (!ReadSubmission(*submission, s.submission)) return std::nullopt;
  }
  if (const JsonValue* segments = in.Array("segments")) {
    for (const JsonValue& item : segments->items) {
      SegmentStatus segment;
      if (!ReadSegment(item, segment)) return std::nullopt;
      s.segments.push_back(std::move(segment));
    }
  }
  in.Strings("failures", s.failures);
  in.Strings("notices", s.notices);
  if (!in.ok()) return std::nullopt;
  return s;
}

StatusConfig StatusConfigOf(const RunContext& ctx) {
  const ControlSettings& s = ctx.settings;
  StatusConfig config;
  config.net = std::string(s.Name.view());
  config.address = std::string(s.NetAddress.view());
  config.level = LevelName(s.MakeLevel);
  config.number = s.MakeNumber;
  config.maxAge = s.MaxAge;
  config.errorList = s.ErrorList;
  int last = std::min<int>(s.SegmentCount, kMaxSegmentEntry);
  for (int i = 1; i <= last; ++i) {
    const SegmentFileEntry& e = ctx.segments[static_cast<std::size_t>(i)];
    // A nameless entry is left out without renumbering: with entries 1 and 3 named, the list holds
    // the entry values 1 and 3. UpdateStatus needs the table index to find the run's records.
    if (e.FileName.empty()) continue;
    // A hub with net 3417 and node 100 gets number 100; a host with net 34 gets 34. UpdateStatus
    // uses the number to recognise a segment.
    bool byNode = e.Level == kLevelNode || e.Level == kLevelHub;
    config.files.push_back(StatusConfig::Entry{i, std::string(e.FileName.view()), LevelName(e.Level),
                                               byNode ? e.Node : e.Net, std::string(e.NotifyAddress.view()),
                                               std::string(e.SubmitterName.view())});
  }
  return config;
}

// Status 3, 4 and 5 share the words of 0, 1 and 2, and any other value, a negative one included,
// says stopped. The texts are literals, so the pointer stays valid.
const char* StatusWords(int status) {
  switch (status) {
    case 0:
    case 3: return "no errors";
    case 1:
    case 4: return "errors, none fatal";
    case 2:
    case 5: return "fatal errors";
    default: return "stopped";
  }
}

NetStatus UpdateStatus(const NetStatus& previous, const RunRecord& run, const StatusConfig& config) {
  NetStatus s;
  s.net = config.net;
  s.address = config.address;
  s.level = config.level;
  s.number = config.number;
  s.maxAge = config.maxAge;
  s.mode = run.mode;
  s.start = run.start;
  s.end = run.end;
  s.status = run.status;
  s.statusText = StatusWords(run.status);
  for (const FileRecord& file : run.files) {
    if (file.outcome == "taken") ++s.filesTaken;
    if (file.outcome == "rejected") ++s.filesRejected;
  }
  s.messagesWritten = static_cast<int>(run.messages.size());
  // Any edition the run made replaces the old one, a failed one too; only the node counts further
  // down ask for a published one.
  s.edition = run.edition ? run.edition : previous.edition;
  s.submission = run.submission.state.empty() ? previous.submission : run.submission;
  s.failures = run.failures;
  s.notices = run.notices;

  const bool published = run.edition && run.edition->state == "published";
  // A negative errorList must not reach the cast, where it would become a huge limit. With a cap
  // of 0 no finding is listed and each one is counted in findingsNotListed.
  const std::size_t cap = config.errorList > 0 ? static_cast<std::size_t>(config.errorList) : 0;
  for (const StatusConfig::Entry& entry : config.files) {
    SegmentStatus segment;
    for (const SegmentStatus& old : previous.segments) {
      // The entry index is not compared, so a segment that moved within the block keeps its
      // history. Without a match the segment starts from its initial values.
      if (EqualsNoCase(old.file, entry.file) && old.level == entry.level && old.number == entry.number) {
        segment = old;
        break;
      }
    }
    segment.entry = entry.entry;
    segment.file = entry.file;
    segment.level = entry.level;
    segment.number = entry.number;
    segment.address = entry.address;
    segment.sysop = entry.sysop;

    for (const SegmentAgeRecord& age : run.ages) {
      if (age.entry != entry.entry) continue;
      segment.newest = age.newest;
      segment.day = age.day;
      segment.arrived = age.arrived;
      segment.ageDays = age.ageDays;
      // The sign is tested before `late`: a record with ageDays -1 and late false would otherwise
      // read as on time.
      segment.age = age.ageDays < 0 ? "never received" : age.late ? "late" : "on time";
    }

    // Tells a checked file without findings, which clears the old ones, from no checked file at
    // all, which leaves them.
    bool checked = false;
    std::vector<LineFinding> findings;
    int notListed = 0;
    for (const FileRecord& file : run.files) {
      if (file.entry != entry.entry) continue;
      if (file.outcome != "taken" && file.outcome != "rejected" && file.outcome != "kept") continue;
      checked = true;
      for (const LineFinding& finding : file.findings) {
        // The cap runs over all files of the entry together. With a cap of 3, two files with two
        // findings each and 1 and 5 already unlisted give three listed and 1 + 1 + 5 = 7 not
        // listed.
        if (findings.size() < cap) {
          findings.push_back(finding);
        } else {
          ++notListed;
        }
      }
      notListed += file.findingsNotListed;
    }
    if (checked) {
      segment.findings = std::move(findings);
      segment.findingsNotListed = notListed;
    }

    // entryNodes is indexed by table entry. When it has no element for this one, the old count
    // stays. The sign is tested first because the cast would turn a negative entry into a large
    // index.
    if (published && entry.entry >= 0 && static_cast<std::size_t>(entry.entry) < run.edition->entryNodes.size())
      segment.nodes = run.edition->entryNodes[static_cast<std::size_t>(entry.entry)];

    // There is no break on a match: the messages are gone through in order, and the last of the
    // two kinds stays.
    for (const MessageRecord& message : run.messages) {
      if (message.entry != entry.entry || (message.kind != "receipt" && message.kind != "errors")) continue;
      segment.lastReceipt = ReceiptRecord{message.number, message.subject, message.date};
    }
    s.segments.push_back(std::move(segment));
  }
  return s;
}

bool WriteStatusFile(RunContext& ctx, const NetStatus& status) {
  ReplacingFile out(ctx.platform, kStatusFile, FileForm::kBinary);
  // A failed open and a failed Commit both fall through to the one log line below, which takes its
  // reason from out.error().
  if (out.is_open()) {
    out.file().Write(StatusJson(status));
    if (out.Commit()) return true;
  }
  LogMessage(ctx,
             Format("Critial Error - Can not write %s <%s>", kStatusFile, ctx.platform.ErrorText(out.error()).c_str()),
             0, Stamp::kYes);
  return false;
}

std::optional<NetStatus> ReadStatusFile(RunContext& ctx) {
  // Having no file yet is an ordinary start and stays silent; the failures below are logged.
  if (ctx.platform.KindOf(kStatusFile) == EntryKind::kMissing) return std::nullopt;
  std::unique_ptr<File> in = ctx.platform.Open(kStatusFile, OpenMode::kRead, FileForm::kBinary);
  if (!in) {
    LogMessage(ctx,
               Format("Error Can not read %s <%s> - the status starts afresh", kStatusFile,
                      ctx.platform.ErrorText(ctx.platform.LastError()).c_str()),
               1, Stamp::kYes);
    return std::nullopt;
  }
  std::string text;
  char buffer[1 << 14];
  bool tooLong = false;
  for (std::size_t got; (got = in->Read(buffer, sizeof buffer)) > 0;) {
    // Checked before the append, so text never grows past kJsonMaxText bytes; exactly that many
    // are still accepted.
    if (text.size() + got > kJsonMaxText) {
      tooLong = true;
      break;
    }
    text.append(buffer, got);
  }
  in->Close();
  // An oversized file is not parsed, since text holds only its beginning. It is logged as damaged,
  // like a text the parser refuses.
  std::optional<NetStatus> status = tooLong ? std::nullopt : ParseStatusJson(text);
  if (!status) LogMessage(ctx, Format("Error %s is damaged - the status starts afresh", kStatusFile), 1, Stamp::kYes);
  return status;
}

}  // namespace talven
