#include "pkg/logging/deduplicator.h"

namespace logging {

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
  std::lock_guard lock(lastMsgMutex);
  for (auto& rec : lastMsg) {
    if (rec.Msg != newMsg) continue;
    ++rec.RepeatCount;
    std::string line = "(repeated " + std::to_string(rec.RepeatCount) + "x) " +
                       Value(List{std::move(args)}).Text();
    if (rec.RepeatCount % rec.RepeatLogTrigger != 0) {
      entry.Log(Level::Debug, line);
    } else {
      rec.RepeatLogTrigger *= 5;
      if (rec.RepeatCount != 1) entry.Log(spec.LogLevelOfRepeatedOccurrences, line);
    }
    return;
  }
  std::vector<RecordedMsg> kept;
  if (lastMsg.size() > 10) {
    kept.assign(lastMsg.begin(), lastMsg.begin() + 10);
  } else {
    for (auto& rec : lastMsg) {
      if (rec.RepeatGroup.empty() || rec.RepeatGroup == spec.RepeatGroup) kept.push_back(rec);
    }
  }
  kept.insert(kept.begin(), RecordedMsg{newMsg, 0, 1, spec.RepeatGroup});
  lastMsg = std::move(kept);
  entry.Log(spec.LogLevelOfFirstOccurrence, newMsg);
}

std::vector<RecordedMsg> LogDeduplicator::Snapshot() const {
  std::lock_guard lock(lastMsgMutex);
  return lastMsg;
}

}  // namespace logging
