// The metric records of chain monitoring: one generic record over a value kind (a floating-point
// number or a point in time) with its identity (check, title, subtitle), type, unit, rate,
// threshold and current value behind its own lock, and its line in the generic-metrics spool file.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "chainmonitoring/metrics_units.h"
#include "chainmonitoring/util.h"
#include "pkg/errors/result.h"

namespace chainmonitoring {

// What the registry holds.
class Identifiable {
 public:
  virtual ~Identifiable() = default;
  virtual std::string GetCheck() const = 0;
  virtual std::vector<std::string> GetIdentifier() const = 0;
  virtual std::string GetTitle() const = 0;
};

// What the spool writer renders.
class Lineable {
 public:
  virtual ~Lineable() = default;
  virtual std::vector<std::string> GetLines() const = 0;
};

template <class V>
class Metric : public Identifiable, public Lineable {
 public:
  virtual V GetValue() const = 0;
  virtual void SetValue(V value) = 0;
};

// The format of a metric's line and one argument list per line.
struct LineData {
  std::string format;
  std::vector<std::vector<std::string>> args;
};

// The record behind a SimpleMetric. Identity, type, unit, rate and threshold do not change once
// the metric is registered and are read without the lock; the value is read and written under it.
template <class V>
class GenericMetric {
 public:
  GenericMetric(std::string check, std::string title, std::string subtitle, MetricType type);
  GenericMetric(const GenericMetric&) = delete;
  GenericMetric& operator=(const GenericMetric&) = delete;

  const Metric<V>* metric_ = nullptr;  // the SimpleMetric that wraps this record
  std::string check_;
  std::string title_;
  std::string subtitle_;
  MetricType metricType_;
  V threshold_{};  // unset while zero (a NaN counts as set)
  Unit unit_ = Unit::None;
  UnitRate rate_ = UnitRate::None;

  std::string GetCheck() const { return check_; }
  std::string GetTitle() const;
  std::vector<std::string> GetIdentifier() const;
  bool IsMulti() const { return !subtitle_.empty(); }
  V GetThreshold() const { return threshold_; }
  V GetValue() const;
  void SetValue(V v);
  std::string GetTypeUnit() const;
  LineData GetLineData() const;
  std::vector<std::string> GetLines() const;

 private:
  bool ThresholdSet() const;

  mutable std::mutex mutex_;  // guards value_ and valueSet_
  V value_{};
  bool valueSet_ = false;
};

// The metric handed to callers: the operations of its GenericMetric as its own.
template <class V>
class SimpleMetric final : public Metric<V> {
 public:
  explicit SimpleMetric(std::unique_ptr<GenericMetric<V>> generic);
  SimpleMetric(const SimpleMetric&) = delete;
  SimpleMetric& operator=(const SimpleMetric&) = delete;

  std::string GetCheck() const override { return generic_->GetCheck(); }
  std::vector<std::string> GetIdentifier() const override { return generic_->GetIdentifier(); }
  std::string GetTitle() const override { return generic_->GetTitle(); }
  V GetValue() const override { return generic_->GetValue(); }
  void SetValue(V value) override { generic_->SetValue(value); }
  std::vector<std::string> GetLines() const override { return generic_->GetLines(); }
  bool IsMulti() const { return generic_->IsMulti(); }
  V GetThreshold() const { return generic_->GetThreshold(); }
  std::string GetTypeUnit() const { return generic_->GetTypeUnit(); }
  LineData GetLineData() const { return generic_->GetLineData(); }

  GenericMetric<V>& Generic() { return *generic_; }
  const GenericMetric<V>& Generic() const { return *generic_; }

 private:
  std::unique_ptr<GenericMetric<V>> generic_;
};

inline constexpr const char* kInvalidTitle = "invalid title, contains spaces or special characters";

// A new record, or the error kInvalidTitle when the title, or a non-empty subtitle, is not a valid
// name. The check name is not checked.
template <class V>
errors::Result<std::unique_ptr<GenericMetric<V>>> NewMetric(std::string check, std::string title,
                                                            std::string subtitle, MetricType type);

template <class V>
errors::Result<std::shared_ptr<SimpleMetric<V>>> NewSimpleMetric(std::string check,
                                                                 std::string title,
                                                                 std::string subtitle,
                                                                 MetricType type);

errors::Result<std::shared_ptr<SimpleMetric<double>>> NewGauge(std::string check, std::string title,
                                                               std::string subtitle);
errors::Result<std::shared_ptr<SimpleMetric<Time>>> NewTimestamp(std::string check,
                                                                 std::string title,
                                                                 std::string subtitle);

// "%s" of `format` filled in order from `args`.
std::string FormatLine(const std::string& format, const std::vector<std::string>& args);

// The two value kinds are built once, in metrics.cpp.
extern template class GenericMetric<double>;
extern template class GenericMetric<Time>;
extern template class SimpleMetric<double>;
extern template class SimpleMetric<Time>;

}  // namespace chainmonitoring
