#include "pkg/logging/deduplicator.h"

namespace logging {
namespace {

// At most this many messages are kept; a new one beyond them keeps only the newest ten.
constexpr std::size_t kKeptWhenFull = 10;

// "(repeated <count>x) [arg1 arg2]".
std::string RepeatLine(std::int64_t count, std::vector<Value> args) {
  std::string line = "(repeated " + std::to_string(count) + "x) ";
  Value(List{std::move(args)}).AppendText(line);
  return line;
}

}  // namespace

std::string Sprint(const std::vector<Value>& args) {
  std::string out;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (i > 0 && !args[i - 1].IsText() && !args[i].IsText()) out += ' ';
    args[i].AppendText(out);
  }
  return out;
}

void LogDeduplicator::LogValues(const Entry& entry, const DupliSpec& spec,
                                std::vector<Value> args) {
  std::string newMsg = Sprint(args);
  // Held for the whole call, the log write included, so each call is one indivisible step.
  std::lock_guard lock(lastMsgMutex);

  for (RecordedMsg& rec : lastMsg) {
    if (rec.Msg != newMsg) continue;
    ++rec.RepeatCount;
    if (rec.RepeatCount % rec.RepeatLogTrigger != 0) {
      if (Enabled(Level::Debug)) entry.Debug(RepeatLine(rec.RepeatCount, std::move(args)));
    } else {
      rec.RepeatLogTrigger *= 5;
      if (rec.RepeatCount != 1) {
        entry.Log(spec.LogLevelOfRepeatedOccurrences, RepeatLine(rec.RepeatCount, std::move(args)));
      }
    }
    return;
  }

  std::vector<RecordedMsg> kept;
  kept.reserve(kKeptWhenFull + 1);
  kept.push_back(RecordedMsg{newMsg, 0, 1, spec.RepeatGroup});
  if (lastMsg.size() > kKeptWhenFull) {
    // A full list keeps its newest entries whatever their group.
    kept.insert(kept.end(), std::make_move_iterator(lastMsg.begin()),
                std::make_move_iterator(lastMsg.begin() + kKeptWhenFull));
  } else {
    // A new message forgets those of every other non-empty group.
    for (RecordedMsg& rec : lastMsg) {
      if (rec.RepeatGroup.empty() || rec.RepeatGroup == spec.RepeatGroup) {
        kept.push_back(std::move(rec));
      }
    }
  }
  lastMsg = std::move(kept);
  entry.Log(spec.LogLevelOfFirstOccurrence, newMsg);
}

std::vector<RecordedMsg> LogDeduplicator::Snapshot() const {
  std::lock_guard lock(lastMsgMutex);
  return lastMsg;
}

}  // namespace logging
