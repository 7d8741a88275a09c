// A visitor made of several lambdas, for std::visit over the SQL layer's value variants.
#pragma once

template <class... F>
struct Overload : F... {
  using F::operator()...;
};
// Spelled out for compilers without deduction for aggregates (clang before 17).
template <class... F>
Overload(F...) -> Overload<F...>;
