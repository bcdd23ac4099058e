#include "chainmonitoring/metrics.h"

namespace chainmonitoring {

template <class V>
GenericMetric<V>::GenericMetric(std::string c, std::string t, std::string s, MetricType type)
    : check(std::move(c)), title(std::move(t)), subtitle(std::move(s)), metricType(type) {}

template <class V>
std::string GenericMetric<V>::GetTitle() const {
  return subtitle.empty() ? title : title + "," + subtitle;
}

template <class V>
std::vector<std::string> GenericMetric<V>::GetIdentifier() const {
  std::vector<std::string> id{check, title};
  if (!subtitle.empty()) id.push_back(subtitle);
  return id;
}

template <class V>
V GenericMetric<V>::GetValue() const {
  std::lock_guard guard(lock);
  return value;
}

template <class V>
void GenericMetric<V>::SetValue(V v) {
  std::lock_guard guard(lock);
  value = v;
  valueSet = true;
}

template <class V>
bool GenericMetric<V>::thresholdSet() const {
  if constexpr (std::is_floating_point_v<V>) {
    return !(threshold == 0.0);  // a NaN is not equal to 0.0, so it counts as set
  } else {
    return threshold != V{};
  }
}

template <class V>
std::string GenericMetric<V>::getTypeUnit() const {
  std::string out = IsMulti() ? "multi," : "";
  out += String(metricType);
  if (metricType == MetricType::Gauge || metricType == MetricType::Rate) {
    const bool withRate = metricType == MetricType::Rate && rate != UnitRate::None;
    if (unit != Unit::None || withRate) {
      out += ':';
      out += String(unit);
    }
    if (withRate) out += String(rate);
  }
  return out;
}

template <class V>
LineData GenericMetric<V>::getLineData() const {
  // The value is read through the wrapping metric, under its lock.
  const V current = metric ? metric->GetValue() : GetValue();
  LineData data{"%s %s %s %s", {{check, getTypeUnit(), GetTitle(), getValueString(current)}}};
  if (thresholdSet()) {
    data.format += " %s";
    data.args[0].push_back(getValueString(threshold));
  }
  return data;
}

template <class V>
std::vector<std::string> GenericMetric<V>::getLines() const {
  {
    std::lock_guard guard(lock);
    if (!valueSet) return {};
  }
  const LineData data = getLineData();
  std::vector<std::string> lines;
  for (const auto& args : data.args) lines.push_back(formatLine(data.format, args));
  return lines;
}

template <class V>
SimpleMetric<V>::SimpleMetric(std::unique_ptr<GenericMetric<V>> generic)
    : generic_(std::move(generic)) {
  generic_->metric = this;
}

template <class V>
errors::Result<std::unique_ptr<GenericMetric<V>>> newMetric(std::string check, std::string title,
                                                            std::string subtitle, MetricType type) {
  if (!IsValidName(title) || !IsValidName(subtitle)) return errors::Error(kInvalidTitle);
  return std::make_unique<GenericMetric<V>>(std::move(check), std::move(title), std::move(subtitle),
                                            type);
}

template <class V>
errors::Result<std::shared_ptr<SimpleMetric<V>>> newSimpleMetric(std::string check,
                                                                 std::string title,
                                                                 std::string subtitle,
                                                                 MetricType type) {
  auto generic = newMetric<V>(std::move(check), std::move(title), std::move(subtitle), type);
  if (!generic) return std::move(generic).error();
  return std::make_shared<SimpleMetric<V>>(std::move(*generic));
}

errors::Result<std::shared_ptr<SimpleMetric<double>>> newGauge(std::string check, std::string title,
                                                               std::string subtitle) {
  return newSimpleMetric<double>(std::move(check), std::move(title), std::move(subtitle),
                                 MetricType::Gauge);
}

errors::Result<std::shared_ptr<SimpleMetric<Time>>> newTimestamp(std::string check,
                                                                 std::string title,
                                                                 std::string subtitle) {
  return newSimpleMetric<Time>(std::move(check), std::move(title), std::move(subtitle),
                               MetricType::Timestamp);
}

std::string formatLine(const std::string& format, const std::vector<std::string>& args) {
  std::string out;
  std::size_t next = 0;
  for (std::size_t i = 0; i < format.size(); ++i) {
    if (format[i] == '%' && i + 1 < format.size() && format[i + 1] == 's') {
      if (next < args.size()) out += args[next++];
      ++i;
    } else {
      out += format[i];
    }
  }
  return out;
}

template class GenericMetric<double>;
template class GenericMetric<Time>;
template class SimpleMetric<double>;
template class SimpleMetric<Time>;
template errors::Result<std::unique_ptr<GenericMetric<double>>> newMetric<double>(std::string,
                                                                                  std::string,
                                                                                  std::string,
                                                                                  MetricType);
template errors::Result<std::unique_ptr<GenericMetric<Time>>> newMetric<Time>(std::string,
                                                                              std::string,
                                                                              std::string,
                                                                              MetricType);
template errors::Result<std::shared_ptr<SimpleMetric<double>>> newSimpleMetric<double>(std::string,
                                                                                       std::string,
                                                                                       std::string,
                                                                                       MetricType);
template errors::Result<std::shared_ptr<SimpleMetric<Time>>> newSimpleMetric<Time>(std::string,
                                                                                   std::string,
                                                                                   std::string,
                                                                                   MetricType);

}  // namespace chainmonitoring
