/*
 * Runs one data line through the split, the duplicate check and the nodelist line checks, and
 * copies the outcome into a LineVerdict for the reports. The line context lives as long as the
 * checker, so lines must be passed in file order after BeginFile(). The verdict takes its net and
 * line number from that context.
 */
#include "segment/segment_lines.h"

#include "segment/finding_lines.h"

namespace talven {

int ShownNumberOf(const SegmentFileEntry& entry) { return entry.Level <= kLevelHub ? entry.Node : entry.Net; }

SegmentLineChecker::SegmentLineChecker(RunContext& ctx, PassMode mode) : ctx_(ctx), mode_(mode), lines_(ctx) {}

LineVerdict SegmentLineChecker::Check(const std::string& line, const SegmentFileEntry& entry, bool identityKnown) {
  CheckMode mode = mode_ == PassMode::kReceive ? CheckMode::kReceive : CheckMode::kTest;
  SplitNodelistLine(ctx_.settings, lines_, line, nullptr);
  int duplicate = CheckDuplicateAddress(ctx_, lines_, lines_.Entry.LineNumberValue);
  LineFindings found = CheckNodelistLine(ctx_, lines_, entry, mode, duplicate, !identityKnown);

  LineVerdict v;
  if (found.Identity != IdentityError::kNone) {
    v.identity = found.Identity == IdentityError::kType ? LineVerdict::Identity::kType : LineVerdict::Identity::kNumber;
    v.identityMessage = found.IdentityMessages[0];
    v.identityDetail = found.IdentityMessages[1];
    v.identityFields = std::move(found.Fields);
    // A moved-from vector has unspecified contents, so it is emptied before its state decides
    // below whether an address is needed.
    found.Fields.clear();
    // The repeat, without the identity test, replaces the whole first result; the identity error
    // survives only in the verdict.
    if (found.Identity == IdentityError::kNumber && mode_ == PassMode::kReceive)
      found = CheckNodelistLine(ctx_, lines_, entry, mode, duplicate, false);
  }
  if (addresses_) CheckSegmentDuplicate(ctx_, *addresses_, lines_, index_, found);
  v.findings = found.Text.str();
  v.errorCount = found.ErrorCount;
  v.flagError = found.FlagError;
  v.zone = ctx_.settings.OwnZone;
  v.currentNet = lines_.CurrentNet;
  v.lineNumber = lines_.Entry.LineNumberValue;
  if (v.errorCount > 0 || !v.findings.empty()) {
    v.head = RebuiltFirstPiece(lines_.Entry);
    v.tail = RebuiltSecondPiece(lines_.Entry);
    v.rebuilt = RebuiltLine(lines_.Entry);
  }
  if (!found.Fields.empty() || !v.identityFields.empty()) v.address = FindingAddress(ctx_.settings, lines_);
  v.fields = std::move(found.Fields);
  return v;
}

}  // namespace talven
