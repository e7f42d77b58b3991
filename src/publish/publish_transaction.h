// The files one publication writes, put back as they were when it fails.
#pragma once

#include <string>
#include <vector>

#include "core/run_context.h"

namespace talven {

// Before the publish stage writes a file (the edition, its archive or
// nodediff, OUTDIFF, SUBMIT.DAT) it protects the name: an existing file is
// given a second name beside it (a link, or a copy where no link can be
// made), a missing one is noted as missing. Rollback() then puts every
// protected name back as it was: the saved file renamed over whatever is
// there now, a name that did not exist removed. Keep() accepts what is
// there and drops the saved files. A transaction that is neither kept nor
// rolled back is rolled back when it ends.
//
// The saved file is a second link where one can be made, so a protected
// name must be replaced (a rename over it, or a removal and a new file),
// never written in place: every writer of the publish stage does so.
//
// The saved files carry the temporary-file suffix: a run killed in between
// leaves them as leftovers, which the next run removes. What that run then
// finds is either the state before (nothing was replaced yet) or the new
// edition with its submission still due in SUBMIT.DAT.
class PublishTransaction {
 public:
  explicit PublishTransaction(RunContext& ctx) : ctx_(ctx) {}
  ~PublishTransaction();
  PublishTransaction(const PublishTransaction&) = delete;
  PublishTransaction& operator=(const PublishTransaction&) = delete;

  // False (logged) when an existing file could not be saved, or the name is
  // not a regular file: the caller must then not write it.
  bool Protect(const std::string& path);
  void Rollback();
  void Keep();
  // Where the file protected under `path` was saved; empty when it did
  // not exist or is not protected.
  std::string SavedCopy(const std::string& path) const;

 private:
  struct Saved {
    std::string path;
    std::string copy;  // empty: the name did not exist
  };
  RunContext& ctx_;
  std::vector<Saved> saved_;
};

}  // namespace talven
