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
bool GenericMetric<V>::ThresholdSet() const {
  if constexpr (std::is_floating_point_v<V>) {
    return !(threshold == 0.0);  // a NaN is not equal to 0.0, so it counts as set
  } else {
    return threshold != V{};
  }
}

template <class V>
std::string GenericMetric<V>::GetTypeUnit() const {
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
LineData GenericMetric<V>::GetLineData() const {
  // The value is read through the wrapping metric, under its lock.
  const V current = metric ? metric->GetValue() : GetValue();
  LineData data{"%s %s %s %s", {{check, GetTypeUnit(), GetTitle(), GetValueString(current)}}};
  if (ThresholdSet()) {
    data.format += " %s";
    data.args[0].push_back(GetValueString(threshold));
  }
  return data;
}

template <class V>
std::vector<std::string> GenericMetric<V>::GetLines() const {
  {
    std::lock_guard guard(lock);
    if (!valueSet) return {};
  }
  const LineData data = GetLineData();
  std::vector<std::string> lines;
  for (const auto& args : data.args) lines.push_back(FormatLine(data.format, args));
  return lines;
}

template <class V>
SimpleMetric<V>::SimpleMetric(std::unique_ptr<GenericMetric<V>> generic)
    : generic_(std::move(generic)) {
  generic_->metric = this;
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
