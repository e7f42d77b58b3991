// Produces the nodediff between last week's and this week's edition, as a
// process run does: nodediff_bench_driver THIS_WEEK_EDITION NODEDIFF
// (last week's edition lies beside it, numbered seven days earlier).
#include <cstdio>

#include "config/settings.h"
#include "core/build_variant.h"
#include "core/run_context.h"
#include "diff/nodediff_producer.h"
#include "platform/posix_platform.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s THIS_WEEK_EDITION NODEDIFF\n", argv[0]);
    return 2;
  }
  talven::PosixPlatform platform;
  talven::RunContext ctx(platform, talven::kDosBuild);
  talven::ResetSettings(ctx.settings, ctx.segments);
  ctx.settings.Publish = "Friday";
  ctx.settings.OutFile = argv[1];
  return talven::ProduceNodediff(ctx, argv[2]);
}
