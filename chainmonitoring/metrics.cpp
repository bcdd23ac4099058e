/*
 * Implements the metric records. A GenericMetric holds a metric's identity and, under its own
 * mutex, its value and whether one was ever set. A SimpleMetric owns one record and points the
 * record back at itself. The factories check title and subtitle before building that pair. For the
 * spool writer, the record fills a "%s" format with check, type-and-unit text, title, value and,
 * when non-zero, a threshold through FormatLine.
 */
#include "chainmonitoring/metrics.h"

namespace chainmonitoring {

template <class V>
GenericMetric<V>::GenericMetric(std::string c, std::string t, std::string s, MetricType type)
    : check_(std::move(c)), title_(std::move(t)), subtitle_(std::move(s)), metricType_(type) {}

template <class V>
std::string GenericMetric<V>::GetTitle() const {
  // Example: title "SpeedOverGround" and subtitle "Total" give "SpeedOverGround,Total"; an empty
  // subtitle gives the bare title.
  return subtitle_.empty() ? title_ : title_ + "," + subtitle_;
}

template <class V>
std::vector<std::string> GenericMetric<V>::GetIdentifier() const {
  // The check name comes first, as in the identity FindMetric searches by; an empty subtitle is
  // left out, so it counts as absent.
  std::vector<std::string> id{check_, title_};
  if (!subtitle_.empty()) id.push_back(subtitle_);
  return id;
}

template <class V>
V GenericMetric<V>::GetValue() const {
  std::lock_guard guard(mutex_);
  return value_;
}

template <class V>
void GenericMetric<V>::SetValue(V v) {
  std::lock_guard guard(mutex_);
  value_ = v;
  // GetLines writes nothing until the first SetValue, even when the value set equals the default
  // one.
  valueSet_ = true;
}

template <class V>
bool GenericMetric<V>::ThresholdSet() const {
  if constexpr (std::is_floating_point_v<V>) {
    return !(threshold_ == 0.0);  // a NaN is not equal to 0.0, so it counts as set
  } else {
    return threshold_ != V{};
  }
}

template <class V>
std::string GenericMetric<V>::GetTypeUnit() const {
  // Example: subtitle "Total", type Gauge, no unit gives "multi,gauge"; type Rate, unit Byte, rate
  // PerSecond gives "rate:B/s"; a Timestamp never gets a unit or rate suffix.
  std::string out = IsMulti() ? "multi," : "";
  out += String(metricType_);
  if (metricType_ == MetricType::Gauge || metricType_ == MetricType::Rate) {
    // A rate suffix counts only for the Rate type, so a Gauge with a rate set prints just its
    // unit.
    const bool withRate = metricType_ == MetricType::Rate && rate_ != UnitRate::None;
    if (unit_ != Unit::None || withRate) {
      out += ':';
      out += String(unit_);
    }
    if (withRate) out += String(rate_);
  }
  return out;
}

template <class V>
LineData GenericMetric<V>::GetLineData() const {
  // The value is read through the wrapping metric, under its lock.
  const V current = metric_ ? metric_->GetValue() : GetValue();
  // One argument list, so one line, such as "position multi,gauge SpeedOverGround,Total 87.0".
  LineData data{"%s %s %s %s", {{check_, GetTypeUnit(), GetTitle(), GetValueString(current)}}};
  if (ThresholdSet()) {
    // The threshold becomes a fifth field after the value only when it is set.
    data.format += " %s";
    data.args[0].push_back(GetValueString(threshold_));
  }
  return data;
}

template <class V>
std::vector<std::string> GenericMetric<V>::GetLines() const {
  {
    std::lock_guard guard(mutex_);
    if (!valueSet_) return {};
  }
  const LineData data = GetLineData();
  std::vector<std::string> lines;
  for (const auto& args : data.args) lines.push_back(FormatLine(data.format, args));
  return lines;
}

template <class V>
SimpleMetric<V>::SimpleMetric(std::unique_ptr<GenericMetric<V>> generic)
    : generic_(std::move(generic)) {
  // The back pointer lets GetLineData read through the wrapper; the wrapper owns the record and
  // cannot be copied, so the pointer keeps its target.
  generic_->metric_ = this;
}

template <class V>
errors::Result<std::unique_ptr<GenericMetric<V>>> NewMetric(std::string check, std::string title,
                                                            std::string subtitle, MetricType type) {
  if (!IsValidName(title) || !IsValidName(subtitle)) return errors::Error(kInvalidTitle);
  return std::make_unique<GenericMetric<V>>(std::move(check), std::move(title), std::move(subtitle),
                                            type);
}

template <class V>
errors::Result<std::shared_ptr<SimpleMetric<V>>> NewSimpleMetric(std::string check,
                                                                 std::string title,
                                                                 std::string subtitle,
                                                                 MetricType type) {
  auto generic = NewMetric<V>(std::move(check), std::move(title), std::move(subtitle), type);
  // A refused title comes back as the same error, and no SimpleMetric is made.
  if (!generic) return std::move(generic).error();
  return std::make_shared<SimpleMetric<V>>(std::move(*generic));
}

errors::Result<std::shared_ptr<SimpleMetric<double>>> NewGauge(std::string check, std::string title,
                                                               std::string subtitle) {
  return NewSimpleMetric<double>(std::move(check), std::move(title), std::move(subtitle),
                                 MetricType::Gauge);
}

errors::Result<std::shared_ptr<SimpleMetric<Time>>> NewTimestamp(std::string check,
                                                                 std::string title,
                                                                 std::string subtitle) {
  return NewSimpleMetric<Time>(std::move(check), std::move(title), std::move(subtitle),
                               MetricType::Timestamp);
}

std::string FormatLine(const std::string& format, const std::vector<std::string>& args) {
  std::string out;
  std::size_t next = 0;
  for (std::size_t i = 0; i < format.size(); ++i) {
    // Only "%s" is replaced: a lone "%" is copied, missing arguments become empty and extra ones
    // are ignored, so FormatLine("%s-%s", {"a"}) gives "a-".
    if (format[i] == '%' && i + 1 < format.size() && format[i + 1] == 's') {
      if (next < args.size()) out += args[next++];
      ++i;
    } else {
      out += format[i];
    }
  }
  return out;
}

// The member and factory definitions exist only in this file, so double and Time are the only
// value kinds other files can link against.
template class GenericMetric<double>;
template class GenericMetric<Time>;
template class SimpleMetric<double>;
template class SimpleMetric<Time>;
template errors::Result<std::unique_ptr<GenericMetric<double>>> NewMetric<double>(std::string,
                                                                                  std::string,
                                                                                  std::string,
                                                                                  MetricType);
template errors::Result<std::unique_ptr<GenericMetric<Time>>> NewMetric<Time>(std::string,
                                                                              std::string,
                                                                              std::string,
                                                                              MetricType);
template errors::Result<std::shared_ptr<SimpleMetric<double>>> NewSimpleMetric<double>(std::string,
                                                                                       std::string,
                                                                                       std::string,
                                                                                       MetricType);
template errors::Result<std::shared_ptr<SimpleMetric<Time>>> NewSimpleMetric<Time>(std::string,
                                                                                   std::string,
                                                                                   std::string,
                                                                                   MetricType);

}  // namespace chainmonitoring
