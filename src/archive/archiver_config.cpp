#include "archive/archiver_config.h"

#include <algorithm>
#include <array>
#include <memory>

#include "base/text.h"
#include "config/control_file.h"
#include "core/log.h"

namespace talven {

namespace {

enum ArchiverKeyword { kAdd, kArchiver, kExtension, kExtract, kIdent, kEnd, kFileName };

constexpr std::array<const char*, 7> kArchiverKeywordList = {"ADD",   "ARCHIVER", "EXTENSION", "EXTRACT",
                                                             "IDENT", "END",      "FILENAME"};

// A command template without its line end and the blanks before a comment.
std::string_view Template(std::string_view value) {
  while (!value.empty() &&
         (value.back() == '\n' || value.back() == '\r' || value.back() == ' ' || value.back() == '\t'))
    value.remove_suffix(1);
  return value;
}

void CarryOut(RunContext& ctx, int keyword, std::string_view value, int& current) {
  ArchiverSlot& slot = ctx.archivers[static_cast<std::size_t>(current)];
  switch (keyword) {
    case kArchiver:
      for (std::size_t i = 0; i < kArchiverNameList.size(); ++i) {
        if (StartsWithNoCase(value, kArchiverNameList[i])) {
          current = static_cast<int>(i);
          ctx.archivers[i].ExtractToMask = 0;
          break;
        }
      }
      break;
    case kAdd: slot.AddCommand = Template(value); break;
    case kExtract: slot.ExtractCommand = Template(value); break;
    case kExtension:
      // Only a letter can tell archives apart; a wildcard would take every
      // numbered edition for an archive.
      if (value.size() >= 3 && value[1] == '?' && value[2] == '?' && static_cast<unsigned char>(value[0]) > ' ' &&
          value[0] != '?' && value[0] != '*')
        slot.ExtensionLetter = value[0];
      break;
    case kIdent: {
      std::size_t comma = value.find(',');
      if (comma == std::string_view::npos) break;
      std::string_view signature = value.substr(comma + 1);
      slot.IdentSignature = signature.substr(0, static_cast<std::size_t>(TokenLength(signature)));
      slot.IdentOffset = ParseInt32(value.substr(0, comma));
      break;
    }
    case kEnd:
      if (slot.AddCommand.empty() || slot.ExtractCommand.empty() || slot.ExtensionLetter == '\0' ||
          slot.IdentSignature.empty())
        ctx.platform.Console("Compressor Config Error\n");
      break;
    case kFileName: slot.ExtractToMask = 1; break;
    default: break;
  }
}

}  // namespace

const ArchiverSlot* ExtractorFor(const RunContext& ctx, char letter) {
  if (letter == '\0') return nullptr;
  // A slot of the exact letter first, then one of the other case.
  for (bool exact : {true, false})
    for (const ArchiverSlot& slot : ctx.archivers)
      if (!slot.ExtractCommand.empty() && slot.ExtensionLetter != '\0' &&
          (exact ? slot.ExtensionLetter == letter
                 : EqualsNoCase(std::string_view(&slot.ExtensionLetter, 1), std::string_view(&letter, 1))))
        return &slot;
  return nullptr;
}

int ReadArchiverConfig(RunContext& ctx) {
  std::unique_ptr<File> file = ctx.platform.Open("COMPRESS.CTL", OpenMode::kRead, FileForm::kText);
  if (!file) return 1;
  int current = 0;
  int lineNumber = 0;
  std::string raw;
  std::string ahead;
  bool haveAhead = false;
  for (;;) {
    if (haveAhead) {
      raw.swap(ahead);
      haveAhead = false;
    } else if (!file->ReadLine(raw, kArchiverLineCapacity)) {
      break;
    }
    if (raw.empty()) continue;
    ++lineNumber;
    // A line longer than one piece: an ADD or EXTRACT template in it does
    // not fit its slot and is refused whole (cut, it would run another
    // command), and the rest of the line is no statement of its own. Any
    // other statement's rest is read as lines of their own.
    if (raw.size() == kArchiverLineCapacity - 1 && raw.back() != '\n' && file->ReadLine(ahead, kArchiverLineCapacity)) {
      haveAhead = ahead != "\n";
      std::string_view start(raw);
      start.remove_prefix(std::min(start.size(), start.find_first_not_of(' ')));
      const bool add = StartsWithNoCase(start, "ADD");
      const bool isTemplate = add || StartsWithNoCase(start, "EXTRACT");
      // A template that ends in a comment within the piece is whole: the
      // rest of the line is comment.
      const bool whole = start.find(';') != std::string_view::npos;
      const bool continued = haveAhead;
      if (continued && isTemplate) {
        haveAhead = false;
        while (ahead.back() != '\n' && file->ReadLine(ahead, kArchiverLineCapacity)) {
        }
      }
      if (isTemplate && !whole && continued) {
        ArchiverSlot& slot = ctx.archivers[static_cast<std::size_t>(current)];
        (add ? slot.AddCommand : slot.ExtractCommand).Clear();
        LogMessage(ctx,
                   Format("COMPRESS.CTL line %d: %s template longer than %zu characters refused", lineNumber,
                          add ? "ADD" : "EXTRACT", kArchiverLineCapacity - 1),
                   0, Stamp::kYes);
        continue;
      }
    }
    std::string_view line(raw);
    // A NUL byte ends the line, as it ends the text of a line buffer.
    line = line.substr(0, line.find('\0'));
    std::size_t start = line.find_first_not_of(' ');
    if (start == std::string_view::npos) continue;
    line.remove_prefix(start);
    line = line.substr(0, line.find(';'));
    if (line.empty()) continue;
    for (std::size_t k = 0; k < kArchiverKeywordList.size(); ++k) {
      std::string_view keyword(kArchiverKeywordList[k]);
      if (!StartsWithNoCase(line, keyword)) continue;
      std::string_view value = line.substr(keyword.size());
      value.remove_prefix(std::min(value.size(), value.find_first_not_of(' ')));
      CarryOut(ctx, static_cast<int>(k), value, current);
      break;
    }
  }
  file->Close();
  return 0;
}

}  // namespace talven
