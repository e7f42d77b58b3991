// The program's entry: the real platform and the build's variant.
#include <string>
#include <vector>

#include "platform/posix_platform.h"
#include "run/driver.h"

int main(int argc, char** argv) {
#ifdef TALVEN_OS2_BUILD
  constexpr talven::BuildVariant kVariant = talven::kOs2Build;
#else
  constexpr talven::BuildVariant kVariant = talven::kDosBuild;
#endif
  talven::PosixPlatform platform;
  // Ctrl-C, `timeout` or a hang-up stop the run at its next step, so that
  // it puts back what it was writing and ends the archiver it waits for.
  platform.CatchStopSignals();
  std::vector<std::string> args(argv, argv + argc);
  return talven::RunMain(platform, kVariant, args);
}
