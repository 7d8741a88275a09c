// The store's trace line: one diagnostic line of values in their default text form.
#pragma once

#include <concepts>
#include <exception>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "basekit/Log.h"

// One value of a trace line in its default text form; texts are told apart because only
// neighbours that are both not texts get a blank between them.
struct TracePiece {
  std::string text;
  bool isText = false;
};

std::string TraceNumber(double v);
std::string TraceJoin(const std::vector<TracePiece>& pieces);

template <typename T>
TracePiece TraceRender(const T& v) {
  if constexpr (std::is_convertible_v<const T&, std::string_view>) {
    return {std::string(std::string_view(v)), true};
  } else if constexpr (std::is_base_of_v<std::exception, T>) {
    return {v.what(), false};
  } else if constexpr (std::same_as<T, bool>) {
    return {v ? "true" : "false", false};
  } else if constexpr (std::is_integral_v<T>) {
    return {std::to_string(v), false};
  } else if constexpr (std::is_floating_point_v<T>) {
    return {TraceNumber(v), false};
  } else if constexpr (requires {
                         v.has_value();
                         *v;
                       }) {
    return v.has_value() ? TraceRender(*v) : TracePiece{"<nil>", false};
  } else {
    static_assert(std::is_convertible_v<const T&, std::string_view>, "trace: no text form");
  }
}

// One diagnostic line on standard error: the local date and time, then the values.
template <typename... T>
void trace(const T&... values) {
  LogLine(TraceJoin({TraceRender(values)...}));
}
