// Reads COMPRESS.CTL into the archiver table.
//
// Each archiver is described by ARCHIVER name, EXTENSION X??, ADD template,
// EXTRACT template, IDENT offset,signature, FILENAME and END statements; the
// statements fill the slot that the last ARCHIVER statement chose (slot 0,
// ARC, before any).
#pragma once

#include <string>

#include "core/run_context.h"

namespace talven {

// Physical line buffer of COMPRESS.CTL: 253 characters at a time.
inline constexpr std::size_t kArchiverLineCapacity = 254;

// 1 when COMPRESS.CTL cannot be opened, else 0.
int ReadArchiverConfig(RunContext& ctx);

// The slot that unpacks archives whose extension begins with `letter` (in
// either letter case, as received names come in any): the first with that
// letter and an EXTRACT template. nullptr when no slot serves it.
const ArchiverSlot* ExtractorFor(const RunContext& ctx, char letter);

}  // namespace talven
