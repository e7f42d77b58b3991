// A stop of the run: thrown where the run must end at once (a configuration
// error, a critical I/O failure) and caught only by the run driver, which
// turns it into the exit status. Whatever must be logged is logged before.
#pragma once

namespace talven {

struct RunStop {
  int status;  // the exit status: 254 or 255 in practice
};

}  // namespace talven
