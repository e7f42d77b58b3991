// Stored netmail messages: text collected in memory, line by line, then
// written as a numbered message file in the MESSAGES directory.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/run_context.h"

namespace talven {

enum class MessageKind : std::uint8_t { kReceipt = 0, kErrors = 1, kSelf = 2, kSubmit = 3 };

// Appends one line (and a CR) to the pending message text.
// CRs in the line break it where the caller wants (a LF may end it); every
// other byte below 0x20 is written as '?', so that a body line starts with
// 0x01 only where the writer puts a kludge line.
void AppendMessageText(RunContext& ctx, std::string_view line);

// Throws the pending text away.
void DiscardMessageText(RunContext& ctx);

// A text from outside (a file or member name, a sender's line) as a message
// may quote it: every byte below 0x20, CR and LF included, becomes '?', so
// that the text cannot break the line it is quoted in.
std::string MessageSafeText(std::string_view text);

// Writes one message from the pending text (or the kind's default text) to
// the segment entry `entryIndex` (ignored for kSubmit, which goes to the
// SUBMIT address); the pending text is used up by it in any case, so it
// never reaches another addressee. A text longer than one message holds is
// sent as several messages. Without a MESSAGES directory no netmail is
// written at all. True when every message was stored.
bool WriteNetmailMessage(RunContext& ctx, std::string_view subject, int entryIndex, MessageKind kind);

// Reads "zone:net/node" or "net/node" (own zone); 1 when the text holds
// no '/' (neither an address nor a net/node pair), leaving the numbers
// unchanged.
int ParseNodeAddress(RunContext& ctx, std::string_view text, std::int16_t& zone, std::int16_t& net, std::int16_t& node);

// Where older runs kept the pending message text: a leftover is removed at
// start-up.
inline constexpr const char* kMessageTextFile = "MSGTEXT.TMP";

// The two CRC-16 variants of the MSGID serial, both starting from 0.
std::uint16_t Crc16Arc(std::string_view data);
std::uint16_t Crc16Xmodem(std::string_view data);

// The number the next message file in the MESSAGES directory gets: one
// above the highest number any *.MSG name there starts with, and at least 2
// (1.msg is the high-water mark of netmail tools, never sent by them). This
// searches the directory; the writer does so once per run and counts on
// from the number it stored last.
long NextMessageNumber(RunContext& ctx);

// The path of message file `number` in the MESSAGES directory.
std::string MessageFilePath(RunContext& ctx, long number);

}  // namespace talven
