#include "netmail/message_writer.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <vector>

#include "base/text.h"
#include "calendar/day_number.h"
#include "core/log.h"
#include "core/run_stop.h"
#include "files/file_ops.h"

namespace talven {

namespace {

// The message is assembled in a buffer of this size: header, control lines
// and as much text as fits. A longer text continues in further messages.
constexpr std::size_t kMessageBufferSize = 50000;
constexpr std::size_t kHeaderSize = 190;

// Header field offsets and sizes of the stored-message layout.
constexpr std::size_t kFromOffset = 0, kFromSize = 36;
constexpr std::size_t kToOffset = 36, kToSize = 36;
constexpr std::size_t kSubjectOffset = 72, kSubjectSize = 72;
constexpr std::size_t kDateOffset = 144, kDateSize = 20;
constexpr std::size_t kDestNodeOffset = 166;
constexpr std::size_t kOrigNodeOffset = 168;
constexpr std::size_t kOrigNetOffset = 172;
constexpr std::size_t kDestNetOffset = 174;
constexpr std::size_t kAttributeOffset = 186;
// The MSGID serial covers the header up to and including this offset.
constexpr std::size_t kSerialSpan = 165;

constexpr std::uint16_t kAttrPrivate = 0x0001;
constexpr std::uint16_t kAttrCrash = 0x0002;
constexpr std::uint16_t kAttrFileAttached = 0x0010;
constexpr std::uint16_t kAttrKillSent = 0x0080;
constexpr std::uint16_t kAttrLocal = 0x0100;
constexpr std::uint16_t kAttrHold = 0x0200;

// Message numbers above this are not counted when choosing the next one: a
// stray name such as 99999999999.MSG must not push every later message into
// numbers no reader expects. Eight digits are what a DOS name can hold.
constexpr long kMaxMessageNumber = 99999999;

// Number 1 is where netmail tools keep their high-water mark, and scanners
// such as crashmail never send 1.msg: the first message of an empty
// directory is therefore 2.msg.
constexpr long kFirstMessageNumber = 2;

// How many names above the chosen one are tried when names appear that the
// directory search did not show (another program writing at the same time).
constexpr int kNumberAttempts = 1000;

const char* DefaultText(MessageKind kind) {
  switch (kind) {
    case MessageKind::kErrors: return "\rLocal segment File Update\rNo Errors detected\r";
    case MessageKind::kSubmit: return "\rSegment update\r\r---\r";
    case MessageKind::kReceipt:
    case MessageKind::kSelf:
    default: return "\rSegment file received \rNo Errors detected\r";
  }
}

struct MessageOptions {
  char crash = 'N';
  char hold = 'N';
  char intl = 'N';
  char normal = 'N';
};

MessageOptions OptionsFor(const ControlSettings& s, MessageKind kind) {
  auto from = [](const NotifyOptions& n) { return MessageOptions{n.crash, n.hold, n.intl, n.normal}; };
  switch (kind) {
    case MessageKind::kReceipt: return from(s.NotifyReceipt);
    case MessageKind::kErrors: return from(s.NotifyErrors);
    case MessageKind::kSelf: return from(s.NotifySelf);
    case MessageKind::kSubmit:
    default: return MessageOptions{s.SubmitCrash, s.SubmitHold, s.SubmitIntl, s.SubmitNormal};
  }
}

std::uint16_t Attributes(const MessageOptions& options, bool fileAttached) {
  std::uint16_t attributes = 0;
  if (options.crash == 'Y') attributes |= kAttrCrash;
  if (options.hold == 'Y') attributes |= kAttrHold;
  if (options.normal == 'Y') attributes = 0;
  attributes |= kAttrPrivate | kAttrKillSent | kAttrLocal;
  if (fileAttached) attributes |= kAttrFileAttached;
  return attributes;
}

// A destination text names a whole node: zone (optional), net and node each
// given as a number, the ':' before the '/'. Anything less would send the
// message to an address nobody configured.
bool AddressIsComplete(std::string_view text) { return IsNodeAddress(text); }

void PutWord(std::string& buffer, std::size_t offset, std::int16_t value) {
  auto v = static_cast<std::uint16_t>(value);
  buffer[offset] = static_cast<char>(v & 0xFF);
  buffer[offset + 1] = static_cast<char>(v >> 8);
}

// Copies at most size-1 characters, leaving the rest of the field NUL.
void PutText(std::string& buffer, std::size_t offset, std::size_t size, std::string_view text) {
  std::size_t n = std::min(text.size(), size - 1);
  std::memcpy(buffer.data() + offset, text.data(), n);
}

struct Destination {
  std::int16_t zone = 0;
  std::int16_t net = 0;
  std::int16_t node = 0;
};

// Where the message goes; false (with the reason logged) when the
// configured address does not name a node.
bool ResolveDestination(RunContext& ctx, int entryIndex, MessageKind kind, Destination& to) {
  const ControlSettings& s = ctx.settings;
  std::string_view addressText;
  if (kind == MessageKind::kSubmit) {
    addressText = s.Submit.view();
  } else {
    if (entryIndex < 0 || entryIndex >= kSegmentTableSize) {
      LogMessage(ctx, Format("Message not written - Invalid address entry %d", entryIndex), 0, Stamp::kYes);
      return false;
    }
    const SegmentFileEntry& entry = ctx.segments[static_cast<std::size_t>(entryIndex)];
    if (entry.NotifyAddress.empty()) {
      to = Destination{entry.Zone, entry.Net, entry.Node};
      return true;
    }
    addressText = entry.NotifyAddress.view();
  }
  if (!AddressIsComplete(addressText) || ParseNodeAddress(ctx, addressText, to.zone, to.net, to.node) != 0) {
    LogMessage(
        ctx,
        Format("Message not written - Invalid address %.*s", static_cast<int>(addressText.size()), addressText.data()),
        0, Stamp::kYes);
    return false;
  }
  return true;
}

// Cuts the text into pieces of at most `capacity` bytes, each ending after a
// CR where the piece holds one, so lines stay whole where they can.
std::vector<std::string_view> SplitText(std::string_view text, std::size_t capacity) {
  std::vector<std::string_view> parts;
  while (text.size() > capacity) {
    std::size_t cut = capacity;
    std::size_t cr = text.rfind('\r', capacity - 1);
    if (cr != std::string_view::npos && cr > 0) cut = cr + 1;
    parts.push_back(text.substr(0, cut));
    text.remove_prefix(cut);
  }
  parts.push_back(text);
  return parts;
}

// True when anything, of any type, answers to `path` (in any letter case).
bool NameTaken(RunContext& ctx, const std::string& path) {
  DosStamp stamp;
  return ctx.platform.GetStamp(path, stamp);
}

// The number to try first for the next message. The directory is searched
// once per run (and again only when a name is found taken): searching it
// for every message made a run with many receipts slow in proportion to
// the square of their number.
long FirstNumberToTry(RunContext& ctx) {
  const std::string directory = ctx.settings.Messages.str();
  if (ctx.nextMessageNumber == 0 || ctx.messageNumberDirectory != directory) {
    ctx.nextMessageNumber = NextMessageNumber(ctx);
    ctx.messageNumberDirectory = directory;
  }
  return ctx.nextMessageNumber;
}

// Stores one message under a free number; false when no file could be made,
// with the path tried and the system error of the call that failed.
bool StoreMessage(RunContext& ctx, std::string_view bytes, std::string& path, int& error) {
  long number = FirstNumberToTry(ctx);
  bool searched = false;
  error = EEXIST;
  for (int attempt = 0; attempt < kNumberAttempts; ++attempt, ++number) {
    path = MessageFilePath(ctx, number);
    bool taken = NameTaken(ctx, path);
    if (taken && !searched) {
      // Another program wrote netmail here since the search: where its
      // numbers end is found by searching again.
      searched = true;
      number = std::max(number, NextMessageNumber(ctx)) - 1;
      continue;
    }
    if (taken) continue;
    ReplacingFile out(ctx.platform, path, FileForm::kBinary);
    if (!out.is_open()) {
      error = out.error();
      return false;
    }
    out.file().Write(bytes);
    // A message that appeared meanwhile under this name (another program
    // writes netmail here too) is never replaced: the rename refuses to,
    // and the message tries the next number.
    if (out.Commit(false)) {
      ctx.nextMessageNumber = number + 1;
      return true;
    }
    error = out.error();
    if (!NameTaken(ctx, path)) return false;
  }
  return false;
}

// What the run record calls a message of this kind. Receipts and the
// clean notices of the test of all segments share a kind; the receipts are
// the ones whose subject says so.
const char* RecordKind(MessageKind kind, std::string_view subject) {
  switch (kind) {
    case MessageKind::kErrors: return "errors";
    case MessageKind::kSelf: return "notice";
    case MessageKind::kSubmit: return "submission";
    case MessageKind::kReceipt:
    default: return subject.starts_with("File Receipt") ? "receipt" : "notice";
  }
}

// One line in the log and one entry in the run record for each message
// stored, so that the coordinator can tell who was told what.
void NoteMessageWritten(RunContext& ctx, long number, const Destination& to, std::string_view toName,
                        std::string_view subject, MessageKind kind, int entryIndex, const LocalTime& now) {
  std::string address = Format("%d:%d/%d", to.zone, to.net, to.node);
  LogMessage(ctx, {Format("Message %ld.msg to ", number), address, " ", toName, ": ", subject}, 1, Stamp::kYes);
  MessageRecord message;
  message.number = number;
  message.to = address;
  message.toName = std::string(toName);
  message.subject = std::string(subject);
  message.kind = RecordKind(kind, subject);
  message.entry = kind == MessageKind::kSubmit ? -1 : entryIndex;
  if (kind == MessageKind::kSubmit) message.carries = std::string(subject);
  message.date = Format("%.2d-%s-%.4d", now.day, MonthAbbreviation(now.month), now.year);
  ctx.record.messages.push_back(std::move(message));
}

std::uint32_t SerialOf(std::string_view data) {
  return static_cast<std::uint32_t>(Crc16Arc(data)) << 16 | Crc16Xmodem(data);
}

// The MSGID serial: the two CRCs of the header. Two messages with the same
// header fields in one second would share it, and a tosser that drops
// duplicates by MSGID would lose the second: a serial already given in this
// run is replaced by the CRCs of header and text, stepped on until unused.
std::uint32_t MessageSerial(RunContext& ctx, std::string_view header, std::string_view text) {
  std::vector<std::uint32_t>& used = ctx.messageSerials;
  auto taken = [&used](std::uint32_t serial) { return std::find(used.begin(), used.end(), serial) != used.end(); };
  std::uint32_t serial = SerialOf(header);
  if (taken(serial)) {
    std::string whole(header);
    whole.append(text);
    serial = SerialOf(whole);
    while (taken(serial)) ++serial;
  }
  used.push_back(serial);
  return serial;
}

}  // namespace

std::string MessageSafeText(std::string_view text) {
  std::string safe(text);
  for (char& c : safe)
    if (static_cast<unsigned char>(c) < 0x20) c = '?';
  return safe;
}

void AppendMessageText(RunContext& ctx, std::string_view line) {
  // The CRs are the callers' own line breaks (and a LF that ends the line);
  // every other control byte is a sender's and becomes '?', so that no text
  // from outside can put a kludge line (0x01 at the start of a line) or an
  // escape sequence into the message.
  // A LF that ends the line is written as DOS text writes it, CR LF.
  std::string& text = ctx.messageText;
  bool endsInLf = !line.empty() && line.back() == '\n';
  if (endsInLf) line.remove_suffix(1);
  std::size_t start = text.size();
  text.append(line);
  for (std::size_t i = start; i < text.size(); ++i) {
    auto byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x20 && byte != '\r') text[i] = '?';
  }
  text.append(endsInLf ? "\r\n\r" : "\r");
}

void DiscardMessageText(RunContext& ctx) {
  ctx.messageText.clear();
  ctx.messageText.shrink_to_fit();
}

int ParseNodeAddress(RunContext& ctx, std::string_view text, std::int16_t& zone, std::int16_t& net,
                     std::int16_t& node) {
  std::size_t slash = text.find('/');
  if (slash == std::string_view::npos) return 1;
  std::size_t colon = text.find(':');
  if (colon != std::string_view::npos) {
    zone = ParseInt16(text);
    net = ParseInt16(text.substr(colon + 1));
  } else {
    zone = ctx.settings.OwnZone;
    net = ParseInt16(text);
  }
  node = ParseInt16(text.substr(slash + 1));
  return 0;
}

std::uint16_t Crc16Arc(std::string_view data) {
  std::uint16_t crc = 0;
  for (char ch : data) {
    crc ^= static_cast<std::uint8_t>(ch);
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) ? static_cast<std::uint16_t>((crc >> 1) ^ 0xA001) : crc >> 1;
  }
  return crc;
}

std::uint16_t Crc16Xmodem(std::string_view data) {
  std::uint16_t crc = 0;
  for (char ch : data) {
    crc ^= static_cast<std::uint16_t>(static_cast<std::uint8_t>(ch) << 8);
    for (int bit = 0; bit < 8; ++bit)
      crc = (crc & 0x8000) ? static_cast<std::uint16_t>((crc << 1) ^ 0x1021) : static_cast<std::uint16_t>(crc << 1);
  }
  return crc;
}

std::string MessageFilePath(RunContext& ctx, long number) {
  std::string path = ctx.settings.Messages.str();
  if (!path.empty() && path.back() != '/' && path.back() != '\\') path.push_back(kPathSeparator);
  // Lower case: netmail tools on this system open only *.msg names.
  return path + Format("%ld.msg", number);
}

long NextMessageNumber(RunContext& ctx) {
  std::string pattern = MessageFilePath(ctx, 0);
  pattern.resize(pattern.size() - std::string_view("0.msg").size());
  pattern += "*.MSG";
  std::vector<long> used;
  long highest = 0;
  for (const DirEntry& entry : ctx.platform.Search(pattern)) {
    std::string_view name(entry.name);
    long long number = ParseLeadingNumber(name.substr(0, name.find('.')));
    if (number < 1 || number > kMaxMessageNumber) continue;
    used.push_back(static_cast<long>(number));
    highest = std::max(highest, static_cast<long>(number));
  }
  if (highest < kMaxMessageNumber) return std::max(highest + 1, kFirstMessageNumber);
  // The top number is taken: the lowest free one is the only choice left.
  std::sort(used.begin(), used.end());
  long candidate = kFirstMessageNumber;
  for (long n : used) {
    if (n > candidate) break;
    if (n == candidate) ++candidate;
  }
  return candidate;
}

bool WriteNetmailMessage(RunContext& ctx, std::string_view subject, int entryIndex, MessageKind kind) {
  const ControlSettings& s = ctx.settings;
  // The configuration announced that no netmail goes out: the text is not
  // left in the current directory as stray message files.
  if (s.Messages.empty()) {
    DiscardMessageText(ctx);
    return false;
  }
  MessageOptions options = OptionsFor(s, kind);

  std::string_view toName;
  if (kind == MessageKind::kSubmit) {
    toName = s.SubmitName.view();
  } else if (entryIndex >= 0 && entryIndex < kSegmentTableSize) {
    toName = ctx.segments[static_cast<std::size_t>(entryIndex)].SubmitterName.view();
  }
  if (toName.empty()) toName = "Coordinator";

  LocalTime now = ctx.platform.Now();

  Destination to;
  if (!ResolveDestination(ctx, entryIndex, kind, to)) {
    DiscardMessageText(ctx);
    return false;
  }

  std::string buffer;
  try {
    buffer.assign(kMessageBufferSize, '\0');
  } catch (const std::bad_alloc&) {
    ctx.platform.Console("malloc error\n");
    throw RunStop{254};
  }
  // The text collected for this message is taken over (and so no longer
  // pending); without one the kind's default text goes.
  std::string text = std::move(ctx.messageText);
  DiscardMessageText(ctx);
  if (text.empty()) text = DefaultText(kind);

  int year = now.year < 2000 ? now.year - 1900 : (now.year - 2000) % 100;
  std::string date = Format("%.2d %s %.2d  ", now.day, MonthAbbreviation(now.month), year) +
                     Format("%.2d:%.2d:%.2d", now.hour, now.minute, now.second);

  // Mail to another zone always names the zones: without the INTL line a
  // tosser takes its own zone and delivers to the same net/node there. (An
  // entry without a zone of its own, zone 0, is taken to be in the own zone.)
  std::string intlLine;
  if (options.intl == 'Y' || (to.zone != 0 && to.zone != s.OwnZone))
    intlLine = Format("\001INTL %d:%d/%d %d:%d/%d\r", to.zone, to.net, to.node, s.OwnZone, s.OwnNet, s.OwnNode);
  // The MSGID line has the same length whatever the serial.
  std::size_t msgidLength = Format("\001MSGID: %d:%d/%d %.4X%.4X\r", s.OwnZone, s.OwnNet, s.OwnNode, 0u, 0u).size();
  std::size_t capacity = kMessageBufferSize - kHeaderSize - msgidLength - intlLine.size();

  std::vector<std::string_view> parts = SplitText(text, capacity);
  for (std::size_t part = 0; part < parts.size(); ++part) {
    std::string partSubject(subject);
    if (part > 0) {
      // Continuations get their own subject, and so their own MSGID serial,
      // and carry no second copy of an attached file.
      std::string suffix = Format(" (%zu)", part + 1);
      partSubject = std::string(subject.substr(0, std::min(subject.size(), kSubjectSize - 1 - suffix.size()))) + suffix;
    }
    bool fileAttached = kind == MessageKind::kSubmit && part == 0;

    std::fill(buffer.begin(), buffer.end(), '\0');
    PutText(buffer, kFromOffset, kFromSize, ctx.variant.versionLine);
    PutText(buffer, kToOffset, kToSize, toName);
    PutText(buffer, kSubjectOffset, kSubjectSize, partSubject);
    PutText(buffer, kDateOffset, kDateSize, date);
    PutWord(buffer, kDestNodeOffset, to.node);
    PutWord(buffer, kOrigNodeOffset, s.OwnNode);
    PutWord(buffer, kOrigNetOffset, s.OwnNet);
    PutWord(buffer, kDestNetOffset, to.net);
    PutWord(buffer, kAttributeOffset, static_cast<std::int16_t>(Attributes(options, fileAttached)));

    std::uint32_t serial = MessageSerial(ctx, std::string_view(buffer.data(), kSerialSpan), parts[part]);
    std::string body = Format("\001MSGID: %d:%d/%d %.8X\r", s.OwnZone, s.OwnNet, s.OwnNode, serial);
    body += intlLine;
    std::size_t used = kHeaderSize;
    std::memcpy(buffer.data() + used, body.data(), body.size());
    used += body.size();
    std::memcpy(buffer.data() + used, parts[part].data(), parts[part].size());
    used += parts[part].size();

    std::string path;
    int error = 0;
    if (!StoreMessage(ctx, std::string_view(buffer.data(), used), path, error)) {
      // "Not found" only when the directory is not there; a full or
      // read-only one says why.
      if (error == ENOENT || error == ENOTDIR)
        LogMessage(ctx, "Message path not found ", 1, Stamp::kYes);
      else
        LogMessage(ctx,
                   Format("Can not write message %s",
                          Format("%s <%s>", path.c_str(), ctx.platform.ErrorText(error).c_str()).c_str()),
                   1, Stamp::kYes);
      ctx.fileOperationFailed = true;
      return false;
    }
    // The store counts on from the number it took.
    NoteMessageWritten(ctx, ctx.nextMessageNumber - 1, to, toName, partSubject, kind, entryIndex, now);
  }
  return true;
}

}  // namespace talven
