// The nodelist merge: a complete nodelist copied with the own part replaced
// by the current edition of the segment.
#include "diff/merge.h"

#include <memory>
#include <optional>
#include <vector>

#include "base/text.h"
#include "core/log.h"
#include "files/file_ops.h"
#include "nodelist/crc.h"
#include "nodelist/nodelist_format.h"

namespace talven {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Reads a nodelist in 512-byte pieces and knows whether the current piece
// begins a line (a piece of a long line that follows another piece does not,
// and is never taken for a Host, Hub or node line).
class PieceReader {
 public:
  explicit PieceReader(File& file) : file_(file) {}
  bool Next() {
    lineStart_ = nextStartsLine_;
    if (!file_.ReadLine(piece_, kNodelistLineCapacity)) {
      piece_.clear();
      return false;
    }
    nextStartsLine_ = piece_.back() == '\n';
    return true;
  }
  const std::string& piece() const { return piece_; }
  bool lineStart() const { return lineStart_; }
  bool Begins(std::string_view text) const { return lineStart_ && BeginsWithEntry(piece_, text); }

 private:
  File& file_;
  std::string piece_;
  bool lineStart_ = true;
  bool nextStartsLine_ = true;
};

// One dot for every 25 lines, the ten dots erased every 250.
class Progress {
 public:
  explicit Progress(RunContext& ctx) : ctx_(ctx) {}
  void Tick() {
    if (count_ < 250) {
      if (count_ % 25 == 0) ctx_.platform.Console(".");
      ++count_;
    } else {
      ctx_.platform.Console("\b\b\b\b\b\b\b\b\b\b          \b\b\b\b\b\b\b\b\b\b");
      count_ = 0;
    }
  }

 private:
  RunContext& ctx_;
  int count_ = 0;
};

void Log(RunContext& ctx, std::string_view text) { LogMessage(ctx, text, 1, Stamp::kYes); }

// The merged list could not be written: said in the log, and the run's
// status must not claim that all went well.
int MergeFailed(RunContext& ctx) {
  Log(ctx, "Can not open output nodelist file! - Disk Space?");
  ctx.fileOperationFailed = true;
  return 1;
}

bool BeginsAnyLevel(const PieceReader& in) { return in.Begins("ZONE") || in.Begins("REGION") || in.Begins("HOST"); }

// True when a line of the nodelist begins with `text`.
bool ListHasLine(RunContext& ctx, const std::string& path, std::string_view text) {
  std::unique_ptr<File> file = ctx.platform.Open(path, OpenMode::kRead, FileForm::kText);
  if (!file) return false;
  PieceReader in(*file);
  bool found = false;
  while (!found && in.Next()) found = in.Begins(text);
  file->Close();
  return found;
}

}  // namespace

bool BeginsWithEntry(std::string_view line, std::string_view text) {
  if (!StartsWithNoCase(line, text)) return false;
  if (text.empty() || !IsDigit(text.back())) return true;
  return line.size() == text.size() || !IsDigit(line[text.size()]);
}

std::string MergedNodelistPath(std::string_view nodelistPath) {
  std::size_t nameStart = nodelistPath.size() - PathFileName(nodelistPath).size();
  std::size_t dot = nodelistPath.find('.', nameStart);
  if (dot == std::string_view::npos) return std::string();
  std::string merged(nodelistPath.substr(0, dot + 1));
  merged += "999";
  if (nodelistPath.size() > dot + 4) merged.append(nodelistPath.substr(dot + 4));
  return merged;
}

int MergeSegmentIntoNodelist(RunContext& ctx, const std::string& nodelistPath) {
  ControlSettings& s = ctx.settings;
  int level = s.MakeLevel == kLevelNetwork ? static_cast<int>(kLevelHost) : static_cast<int>(s.MakeLevel);
  if (level == kLevelComposite) return 1;
  bool hubOrNode = level == kLevelNode || level == kLevelHub;
  const char* levelName =
      kLevelTable[static_cast<std::size_t>(level < 8 ? level : static_cast<int>(kLevelUnknown))].name;

  std::string mergedPath = MergedNodelistPath(nodelistPath);
  std::unique_ptr<File> input = OpenDataFile(ctx, nodelistPath, FileForm::kText);
  if (mergedPath.empty() || !input) {
    Log(ctx, "Can not find nodelist file specified in MERGE statment!");
    return 1;
  }
  // Mid-week this week's edition is not made yet: nothing to merge, and
  // the list merged on the last process day stays as it is.
  if (ctx.platform.Search(s.OutFile.str()).empty()) {
    LogMessage(ctx, Format("Nodelist merge - no edition %s to merge yet", s.OutFile.c_str()), 2, Stamp::kYes);
    return 1;
  }
  s.Merge = mergedPath;
  bool mergedIsInput = EqualsNoCase(NativePath(mergedPath), NativePath(nodelistPath));

  // The merged list is built under a temporary name; an existing NAME.999
  // is replaced only by a complete one with its CRC.
  ReplacingFile merged(ctx.platform, mergedPath, FileForm::kText);
  std::unique_ptr<File> segment = ctx.platform.Open(s.OutFile.str(), OpenMode::kRead, FileForm::kText);
  if (!merged.is_open() || !segment) {
    merged.Discard();
    if (!mergedIsInput) RemoveFile(ctx, mergedPath);
    return MergeFailed(ctx);
  }
  File& out = merged.file();
  PieceReader in(*input);
  Progress progress(ctx);

  Log(ctx, "Nodelist merge - Looking for US in the nodelist");
  ctx.platform.Console("Merge <Be Patient> ");

  // Up to the own Host, Region or Zone line, or for a hub or node the own
  // net's Host line, which stays. Net and region numbers repeat from zone to
  // zone in a world nodelist: when the list holds the own Zone line, the own
  // part is looked for inside the own zone only, and one the zone does not
  // list goes at the zone's end.
  std::string ownStart = hubOrNode ? Format("Host,%d", s.OwnNet) : Format("%s,%d", levelName, s.MakeNumber);
  std::string zoneStart = Format("Zone,%d", s.OwnZone);
  bool withinZone = level != kLevelZone && ListHasLine(ctx, nodelistPath, zoneStart);
  bool inZone = !withinZone;
  bool foundStart = false;
  bool stoppedAtZone = false;  // stopped at the next zone's line instead
  while (in.Next()) {
    if (inZone && in.Begins(ownStart)) {
      foundStart = true;
      if (hubOrNode) out.Write(in.piece());
      break;
    }
    if (withinZone && !inZone) {
      inZone = in.Begins(zoneStart);
    } else if (withinZone && in.Begins("ZONE")) {
      stoppedAtZone = true;
      break;
    }
    out.Write(in.piece());
    progress.Tick();
  }

  // A hub or node: on through the net to its own Hub or node line.
  bool foundOwn = false;        // stopped at the own Hub or node line
  bool stoppedAtLevel = false;  // stopped at the next Zone, Region or Host line instead
  if (hubOrNode && foundStart) {
    std::string own = level == kLevelHub ? Format("%s,%d", levelName, s.MakeNumber) : Format(",%d", s.OwnNode);
    // A node may stand in the list as Pvt, Hold or Down: its line is the
    // one to replace all the same, or the merged list would hold it twice.
    std::vector<std::string> ownAlso;
    if (level == kLevelNode)
      for (const char* keyword : {"Pvt", "Hold", "Down"}) ownAlso.push_back(keyword + own);
    auto isOwn = [&] {
      if (in.Begins(own)) return true;
      for (const std::string& text : ownAlso)
        if (in.Begins(text)) return true;
      return false;
    };
    while (in.Next()) {
      if (BeginsAnyLevel(in)) {
        stoppedAtLevel = true;
        break;
      }
      if (isOwn()) {
        foundOwn = true;
        break;
      }
      out.Write(in.piece());
      progress.Tick();
    }
  }

  Log(ctx, "Nodelist merge - inserting current segment in to nodelist");
  {
    PieceReader seg(*segment);
    bool droppingComment = false;
    while (seg.Next()) {
      progress.Tick();
      const std::string& piece = seg.piece();
      // Comments (the header among them) stay out; a line of ';' alone is
      // kept as a separator. The rest of a long comment line goes with it.
      if (seg.lineStart()) droppingComment = piece[0] == ';' && piece.size() >= 3;
      if (droppingComment) continue;
      out.Write(piece);
    }
  }
  segment->Close();

  if (!hubOrNode && stoppedAtZone) {
    out.Write(";\n");
    out.Write(in.piece());
  } else if (!hubOrNode) {
    out.Write(";\n");
    std::string sameLevel = Format("%s,", levelName);
    std::vector<const char*> higher;
    if (level == kLevelHost) higher = {"REGION", "ZONE"};
    if (level == kLevelRegion) higher = {"ZONE"};
    while (in.Next()) {
      bool stop = in.Begins(sameLevel);
      for (const char* name : higher) stop = stop || in.Begins(name);
      if (stop) {
        out.Write(in.piece());
        break;
      }
      progress.Tick();
    }
  }

  Log(ctx, "Nodelist merge - Finding next HUB/HOST/REGION/ZONE to copy");
  if (stoppedAtLevel || (hubOrNode && stoppedAtZone)) {
    // The own hub or node is not in its net (or the net not in its zone):
    // the segment now ends the net (or zone), and the next line and
    // everything after it stay.
    out.Write(in.piece());
  } else if (foundOwn && level == kLevelHub) {
    // The hub's own nodes are replaced up to the next Hub, Host, Region or Zone line.
    while (in.Next()) {
      if (BeginsAnyLevel(in) || in.Begins("Hub,")) {
        out.Write(in.piece());
        break;
      }
      progress.Tick();
    }
  }
  // A node replaces its own line only; the nodes after it stay.

  Log(ctx, "Nodelist merge - Assembling the rest of the nodelist");
  while (in.Next()) {
    out.Write(in.piece());
    progress.Tick();
  }
  input->Close();

  bool stored = merged.Close();
  ctx.platform.Console("\nMerge <End> ");
  if (!stored) return MergeFailed(ctx);
  Log(ctx, "Nodelist merge - Updating CRC");
  const std::string& staged = merged.temporaryPath();
  // A merged list that cannot be read back gets no CRC and is not kept.
  int headerLength = HeaderLength(ctx, staged);
  std::optional<std::uint16_t> crc;
  if (headerLength >= 0) crc = ComputeNodelistCrc(ctx, staged, headerLength);
  if (!crc || !WriteHeaderCrc(ctx, *crc, staged) || !merged.Commit()) {
    merged.Discard();
    return MergeFailed(ctx);
  }
  Log(ctx, "Nodelist merge - End!");
  return 0;
}

}  // namespace talven
