#include "archive/archiver_config.h"

#include <algorithm>
#include <array>
#include <memory>

#include "base/text.h"
#include "config/control_file.h"

namespace talven {

namespace {

enum ArchiverKeyword { kAdd, kArchiver, kExtension, kExtract, kIdent, kEnd, kFileName };

constexpr std::array<const char*, 7> kArchiverKeywordList = {"ADD",   "ARCHIVER", "EXTENSION", "EXTRACT",
                                                             "IDENT", "END",      "FILENAME"};

// A command template without its line end and the blanks before a comment.
std::string_view Template(std::string_view value) {
  while (!value.empty() && (value.back() == '\n' || value.back() == '\r' || value.back() == ' ' || value.back() == '\t'))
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
          (exact ? slot.ExtensionLetter == letter : EqualsNoCase(std::string_view(&slot.ExtensionLetter, 1),
                                                                  std::string_view(&letter, 1))))
        return &slot;
  return nullptr;
}

int ReadArchiverConfig(RunContext& ctx) {
  std::unique_ptr<File> file = ctx.platform.Open("COMPRESS.CTL", OpenMode::kRead, FileForm::kText);
  if (!file) return 1;
  int current = 0;
  std::string raw;
  while (file->ReadLine(raw, kArchiverLineCapacity)) {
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
