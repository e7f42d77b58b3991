// Compiling FLAGS.CTL into QUICK.LST.
//
// FLAGS  CM MO XA ...      known flags
// UFLAGS ISDN NC ...       known user flags (entered with a leading U)
// RFLAGS V32B <V32>        the flags in brackets are redundant next to V32B
// OFLAGS V32T <V32B>       V32T is to be replaced by V32B
#include <string>
#include <string_view>
#include <unordered_set>

#include "base/text.h"
#include "core/log.h"
#include "files/file_ops.h"
#include "flags/flag_lookup.h"

namespace talven {

namespace {

// A NUL would end the list text it got into, so it separates like a blank.
bool IsControlSeparator(char c) { return c == ' ' || c == ',' || c == '\r' || c == '\n' || c == '\0'; }

// One token of a FLAGS.CTL line and where its separator stands.
struct Token {
  std::string_view text;
  std::size_t end = 0;  // index just past the token
};

bool NextToken(std::string_view line, std::size_t& at, Token& token) {
  while (at < line.size() && IsControlSeparator(line[at])) ++at;
  if (at >= line.size()) return false;
  std::size_t start = at;
  while (at < line.size() && !IsControlSeparator(line[at])) ++at;
  token.text = line.substr(start, at - start);
  token.end = at;
  return true;
}

// One list being compiled: its text, the entries already in it, and whether
// an entry was dropped because the list was full.
struct CompileList {
  std::string text = ",";
  std::unordered_set<std::string> names;
  std::size_t limit = kFlagListLimit;
  bool full = false;
};

// Appends an entry when it fits whole; otherwise notes the list as full.
bool AppendWhole(RunContext& ctx, CompileList& list, std::string_view entry, const char* what, int line) {
  if (list.text.size() + entry.size() > list.limit) {
    if (!list.full)
      LogMessage(ctx, Format("FLAGS.CTL line %d: %s list full, further entries ignored", line, what), 1, Stamp::kYes);
    list.full = true;
    return false;
  }
  list.text.append(entry);
  return true;
}

void EnterFlag(RunContext& ctx, CompileList& known, std::string_view flag, bool user, int line) {
  std::string name = Concat({user ? "U" : "", flag});
  if (known.names.count(name)) {
    ctx.platform.Console(
        Format("Ignoring duplicate flag <%.*s> on line %d", static_cast<int>(flag.size()), flag.data(), line));
    return;
  }
  if (flag.size() > kFlagNameLimit) return;
  if (AppendWhole(ctx, known, Concat({name, ","}), "known flags", line)) known.names.insert(std::move(name));
}

// The bracketed text after a rule's flag: from the first character that is
// not a blank, '<' or '>' up to the next '<', '>', line end or NUL,
// trailing blanks dropped.
std::string_view RuleText(std::string_view line, std::size_t afterFlag) {
  if (afterFlag >= line.size()) return {};
  std::string_view rest = line.substr(afterFlag + 1);
  std::size_t start = rest.find_first_not_of(" <>");
  if (start == std::string_view::npos) return {};
  rest = rest.substr(start);
  rest = rest.substr(0, rest.find_first_of(std::string_view("<>\r\n\0", 5)));
  while (!rest.empty() && rest.back() == ' ') rest.remove_suffix(1);
  return rest;
}

void EnterRule(RunContext& ctx, CompileList& list, std::string_view line, const Token& flag, bool replacement,
               int number) {
  std::string name(flag.text);
  if (list.names.count(name)) {
    const char* form = replacement ? "Ignoring duplicate replacement flag <%s> on line %d"
                                   : "Ignoring duplicate redundant flag <%s> on line %d";
    ctx.platform.Console(Format(form, name.c_str(), number));
    return;
  }
  std::string_view text = RuleText(line, flag.end);
  if (text.empty()) return;  // a rule without anything in brackets says nothing
  if (replacement && text.size() > kReplacementLimit) text = {};
  std::string entry = name + ",<" + std::string(text) + ">,";
  if (AppendWhole(ctx, list, entry, replacement ? "replacement" : "redundancy", number))
    list.names.insert(std::move(name));
}

bool WriteBlock(File& file, const std::string& text) {
  std::string block(kFlagBlockSize, '\0');
  block.replace(0, text.size(), text);
  return file.Write(block);
}

}  // namespace

void CompileFlagList(RunContext& ctx, const std::string& path) {
  auto control = ctx.platform.Open(path, OpenMode::kRead, FileForm::kText);
  if (!control) {
    LogMessage(ctx, "Unable to open FLAGS.CTL, flag lookup file not compiled.", 1, Stamp::kYes);
    return;
  }
  CompileList known;
  known.limit = kFlagListLimit - 1;  // room for the extra comma of the written block
  CompileList redundancy;
  CompileList replacements;

  std::string line;
  int number = 0;
  while (control->ReadLine(line, kFlagControlLineLimit + 1)) {
    ++number;
    if (line.empty() || line[0] == ';') continue;
    std::size_t at = 0;
    Token keyword;
    if (!NextToken(line, at, keyword)) continue;
    Token token;
    if (StartsWithNoCase(keyword.text, "FLAGS")) {
      while (NextToken(line, at, token)) EnterFlag(ctx, known, token.text, false, number);
    } else if (StartsWithNoCase(keyword.text, "UFLAGS")) {
      while (NextToken(line, at, token)) EnterFlag(ctx, known, token.text, true, number);
    } else if (StartsWithNoCase(keyword.text, "RFLAGS")) {
      if (NextToken(line, at, token)) EnterRule(ctx, redundancy, line, token, false, number);
    } else if (StartsWithNoCase(keyword.text, "OFLAGS")) {
      if (NextToken(line, at, token)) EnterRule(ctx, replacements, line, token, true, number);
    }
  }
  control->Close();

  known.text.push_back(',');
  ReplacingFile quick(ctx.platform, kQuickListFile, FileForm::kBinary);
  bool written = quick.is_open() && WriteBlock(quick.file(), known.text) && WriteBlock(quick.file(), redundancy.text) &&
                 WriteBlock(quick.file(), replacements.text);
  if (!written || !quick.Commit()) {
    quick.Discard();
    LogMessage(ctx, "Unable to write QUICK.LST", 1, Stamp::kYes);
    ctx.fileOperationFailed = true;
  }
}

}  // namespace talven
