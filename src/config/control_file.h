// Reads the control file TALVEN.CTL into the settings and the segment table.
//
// Every line is prepared the same way (leading blanks removed, cut at the
// first ';', skipped when fewer than four characters remain) and matched on
// the abbreviations of kStatementTable. A statement's value follows the first
// blank of the line: further blanks are skipped and the value is the run of
// characters above the blank that follows (TokenLength).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/log.h"
#include "core/run_context.h"

namespace talven {

// One row of a keyword table: the word, the abbreviation compared, the code.
struct KeywordRow {
  const char* word;          // nullptr in the end row
  const char* abbreviation;  // nullptr in the end row
  int code;                  // 99 in the end row
};

// The 36 control statements in search order, then the end row.
extern const std::array<KeywordRow, 41> kStatementTable;
// PRIVATE values: NONE 0, HUB 1, HOST 3, REGION 4, ZONE 5, OK 6.
extern const std::array<KeywordRow, 7> kPrivateTable;
// RECEIPT 1, ERRORS 2, SELF 3.
extern const std::array<KeywordRow, 4> kNotifyKindTable;
// CRASH 1, HOLD 2, INTL 3, NORMAL 4 (the full word is searched for).
extern const std::array<KeywordRow, 5> kMessageAttributeTable;

// Physical line buffer of the control file: 255 characters and the line end.
inline constexpr std::size_t kControlLineCapacity = 256;

// 0 when the control file was read to its end; 254 when DATA.TMP or the
// control file cannot be opened (or DATA.TMP could not be written). Statement
// errors do not return: they stop the run with status 255.
int ReadControlFile(RunContext& ctx);

// The fatal stop of the configuration: logs `entry` with the current control
// file line number, then kAbortConfiguration and kRunFinished, closes the log
// and stops the run with status 255.
[[noreturn]] void StatementError(RunContext& ctx, LogEntry entry);

// The number of characters at the start of `text` that are above the blank
// (codes 128-255 included) and are not ';', at most 513.
int TokenLength(std::string_view text);

// The code of the first statement whose abbreviation begins `line` (ASCII
// case ignored), 99 when none does.
int MatchStatement(std::string_view line);

// The index of the first row whose abbreviation begins `text` (ASCII case
// ignored); -1 when none does. The end row is never matched.
template <std::size_t N>
int MatchKeyword(const std::array<KeywordRow, N>& table, std::string_view text);

// The SegmentLevel whose LevelTable abbreviation begins `text`, -1 for none.
int MatchLevel(std::string_view text);
// The weekday row (0 = Sunday) whose abbreviation begins `text`, -1 for none.
int MatchWeekday(std::string_view text);

// The value part of a statement line.
struct StatementValue {
  bool hasBlank = false;   // false when the line holds no blank at all
  std::string_view rest;   // the line after the first blank, blanks skipped
  std::string_view token;  // the first TokenLength characters of `rest`
};
StatementValue ValueOf(std::string_view line);

// The text between the first '<' and the first '>' of `text` when both are
// present in that order, at most 72 characters; empty otherwise.
std::string_view BracketedName(std::string_view text);

// `text` without the submitter name in angle brackets: the span from the
// first '<' to the first '>' after it (or to the end when none follows) is
// removed, so that words inside a person's name are not read as options.
std::string OutsideBrackets(std::string_view text);

// Splits ControlSettings.NetAddress into OwnZone, OwnNet and OwnNode: 0 on
// success, 1 when the text is no address (no ':' or '/', a part that does
// not begin with a digit, or a number beyond 16 bits).
int ParseNetAddress(ControlSettings& settings);

// Turns ControlSettings.BaudRate into the list ControlSettings.BaudRates.
void ParseBaudRates(ControlSettings& settings);

// Sets the NotifyOptions that a NOTIFY line names; flags are only ever set.
void ParseNotify(ControlSettings& settings, std::string_view line);

// Logs an INFO entry completed by its value (one line at level 5).
void LogInfo(RunContext& ctx, LogEntry entry, std::string_view value);

template <std::size_t N>
int MatchKeyword(const std::array<KeywordRow, N>& table, std::string_view text) {
  for (std::size_t i = 0; i < N; ++i) {
    if (table[i].abbreviation == nullptr) break;
    std::string_view abbreviation(table[i].abbreviation);
    if (text.size() < abbreviation.size()) continue;
    bool same = true;
    for (std::size_t k = 0; k < abbreviation.size() && same; ++k) {
      char a = text[k], b = abbreviation[k];
      if (a >= 'a' && a <= 'z') a = static_cast<char>(a - 'a' + 'A');
      if (b >= 'a' && b <= 'z') b = static_cast<char>(b - 'a' + 'A');
      same = a == b;
    }
    if (same) return static_cast<int>(i);
  }
  return -1;
}

}  // namespace talven
