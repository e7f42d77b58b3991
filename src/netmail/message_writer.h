// Stored netmail messages: text collected in MSGTEXT.TMP, then written as a
// numbered message file in the MESSAGES directory.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "run/run_context.h"

namespace talven {

enum class MessageKind : std::uint8_t { kReceipt = 0, kErrors = 1, kSelf = 2, kSubmit = 3 };

// Appends one line (and a CR) to the pending message text MSGTEXT.TMP.
void AppendMessageText(RunContext& ctx, std::string_view line);

// Writes one message from the pending text (or the kind's default text) to
// the segment entry `entryIndex` (ignored for kSubmit, which goes to the
// SUBMIT address) and removes MSGTEXT.TMP.
void WriteNetmailMessage(RunContext& ctx, std::string_view subject, int entryIndex, MessageKind kind);

// Reads "zone:net/node" or "net/node" (own zone); 1 when the text holds
// neither ':' nor '/', leaving the numbers unchanged.
int ParseNodeAddress(RunContext& ctx, std::string_view text, std::int16_t& zone, std::int16_t& net,
                     std::int16_t& node);

}  // namespace talven
