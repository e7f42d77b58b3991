#include "segment/line_context.h"

namespace talven {

LineContext::LineContext(RunContext& ctx, bool checkFlags) : DuplicateCapacity(ctx.variant.duplicateCapacity) {
  if (checkFlags && (ctx.settings.Flags == 'Y' || ctx.settings.AutoFlag == 'Y'))
    flagChecker_ = std::make_unique<FlagChecker>(ctx);
  // The duplicate table grows as keys come: a file holds far fewer
  // addresses than the capacity, and memory not used is never touched.
}

LineContext::~LineContext() = default;

void LineContext::StartFile(std::string_view name) {
  SegmentLevelOfFile = 0;
  Duplicates.clear();
  FileName = name;
  DuplicatesFullReported = false;
}

}  // namespace talven
