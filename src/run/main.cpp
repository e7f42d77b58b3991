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
  std::vector<std::string> args(argv, argv + argc);
  return talven::RunMain(platform, kVariant, args);
}
