// Stand-in until the message writer is built: collects nothing, writes nothing.
#include "netmail/message_writer.h"

namespace talven {

void AppendMessageText(RunContext&, std::string_view) {}
void WriteNetmailMessage(RunContext&, std::string_view, int, MessageKind) {}
int ParseNodeAddress(RunContext&, std::string_view, std::int16_t&, std::int16_t&, std::int16_t&) { return 1; }

}  // namespace talven
