#include "shared/logging/deduplicator.h"

namespace position::logging {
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
  syncutil::MutexLock lock(mutex_);

  for (RecordedMsg& rec : recent_) {
    if (rec.msg != newMsg) continue;
    ++rec.repeatCount;
    if (rec.repeatCount % rec.repeatLogTrigger != 0) {
      if (Enabled(Level::Debug)) entry.Debug(RepeatLine(rec.repeatCount, std::move(args)));
    } else {
      rec.repeatLogTrigger *= 5;
      if (rec.repeatCount != 1) {
        entry.Log(spec.logLevelOfRepeatedOccurrences, RepeatLine(rec.repeatCount, std::move(args)));
      }
    }
    return;
  }

  std::vector<RecordedMsg> kept;
  kept.reserve(kKeptWhenFull + 1);
  kept.push_back(RecordedMsg{newMsg, 0, 1, spec.repeatGroup});
  if (recent_.size() > kKeptWhenFull) {
    // A full list keeps its newest entries whatever their group.
    kept.insert(kept.end(), std::make_move_iterator(recent_.begin()),
                std::make_move_iterator(recent_.begin() + kKeptWhenFull));
  } else {
    // A new message forgets those of every other non-empty group.
    for (RecordedMsg& rec : recent_) {
      if (rec.repeatGroup.empty() || rec.repeatGroup == spec.repeatGroup) {
        kept.push_back(std::move(rec));
      }
    }
  }
  recent_ = std::move(kept);
  entry.Log(spec.logLevelOfFirstOccurrence, newMsg);
}

std::vector<RecordedMsg> LogDeduplicator::Snapshot() const {
  syncutil::MutexLock lock(mutex_);
  return recent_;
}

}  // namespace position::logging
