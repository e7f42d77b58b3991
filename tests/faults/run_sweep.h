// Helpers for sweeping a whole run over injected faults: the files of the
// scratch directory as a snapshot, the fault kinds, and checks of the files
// a run leaves behind.
#pragma once

#include <gtest/gtest.h>

#include <cerrno>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/run_context.h"
#include "fault_platform.h"

namespace talven::testing {

// Every file below the current directory, by relative path, with its bytes;
// an empty directory as its path with a final '/'.
using Tree = std::map<std::string, std::string>;
Tree Snapshot();
// Empties the current directory and writes the files of `tree`.
void Restore(const Tree& tree);

struct FaultCase {
  const char* name;
  FaultOp op;
  WriteFault write;
  int error;
  CloseFault close = CloseFault::kKeepsBytes;
};

// The faults every sweep goes through: a full disk (writes that store
// nothing or half, a close that loses what was still buffered), an I/O
// error on close, a create that fails, a rename that fails, a remove that
// fails, an open for reading that fails and a read that delivers half of
// what was asked.
extern const std::vector<FaultCase> kFaultCases;

// True for faults whose failure loses something the run was to produce,
// so that the run must not end as if all went well.
bool LosesOutput(const FaultCase& fault);

// For every fault of kFaultCases and its 1st, 2nd, ... call: restores
// `before`, lets `run` work on a platform over `base` on which that call
// fails, and hands the result to `check`, until a run no longer reaches the
// call. `check` (fault, call number, platform, result) may use gtest's
// assertions; the sweep ends at the first failure.
template <typename Run, typename Check>
void SweepFaults(Platform& base, const Tree& before, Run run, Check check) {
  for (const FaultCase& fault : kFaultCases) {
    for (int nth = 1;; ++nth) {
      Restore(before);
      FaultPlatform faulty(base);
      faulty.FailNth(fault.op, nth, fault.error);
      faulty.SetWriteFault(fault.write);
      faulty.SetCloseFault(fault.close);
      int result = run(faulty);
      if (faulty.FaultsHit() == 0) break;
      check(fault, nth, faulty, result);
      if (::testing::Test::HasFailure()) return;
    }
  }
}

// The lines of `text` (split at line ends, CRs dropped).
std::set<std::string> LinesOf(const std::string& text);

// "" when `path` is a complete edition: its header CRC set and right, the
// end mark at its end; else what is wrong with it.
std::string EditionProblem(RunContext& ctx, const std::string& path, const std::string& bytes);

// The names in `tree` that hold `needle` in their path.
std::vector<std::string> NamesWith(const Tree& tree, const std::string& needle);

}  // namespace talven::testing
