// The library's rules for values, in one place: which capacities it takes,
// which sums and negations stay inside their type, and how much flow a set
// of terminal capacities can carry. The building and editing checks of every
// solver ask these, and so do callers that must refuse a value themselves
// (bindings, file readers) before a check would stop the process.
//
// Integers must not wrap; floating values and sums must stay finite; where
// an inequality of computed floating values is checked, a few units in the
// last place of rounding are forgiven. Every
// function is a plain template over the value types, usable for any type a
// client names, and none loops except the flow bounds, which are meant for a
// whole network at once, off the solver loops.
#ifndef MAXFLOW_VALUE_RULES_H
#define MAXFLOW_VALUE_RULES_H

#include <cmath>
#include <cstddef>
#include <limits>
#include <type_traits>

namespace maxflow::values {

/// True unless `value` is an infinite or NaN floating value.
template <class T> bool is_finite(T value)
{
    if constexpr (std::is_floating_point_v<T>) return std::isfinite(value);
    else return true;
}

/// Whether `value` is a capacity the library takes: finite and >= 0 (false for NaN).
template <class T> bool is_capacity(T value)
{
    if constexpr (std::is_floating_point_v<T>) return value >= 0 && value <= std::numeric_limits<T>::max();
    else return value >= 0;
}

/// Whether a + b neither wraps (integers) nor rounds to infinity (floating).
template <class T> bool can_add(T a, T b)
{
    if constexpr (std::is_floating_point_v<T>) return std::isfinite(static_cast<T>(a + b));
    else return b > 0 ? a <= std::numeric_limits<T>::max() - b : a >= std::numeric_limits<T>::lowest() - b;
}

/// Whether a - b neither wraps (integers) nor rounds to infinity (floating).
template <class T> bool can_subtract(T a, T b)
{
    if constexpr (std::is_floating_point_v<T>) return std::isfinite(static_cast<T>(a - b));
    else return b > 0 ? a >= std::numeric_limits<T>::lowest() + b : a <= std::numeric_limits<T>::max() + b;
}

/// Whether -value fits T. An integer type's lowest value has no negation,
/// and the solvers negate every residual to the sink.
template <class T> bool can_negate(T value)
{
    if constexpr (std::is_integral_v<T>) return value != std::numeric_limits<T>::lowest();
    else return true;
}

/// Adds `v` to `total`; false when the sum leaves an integral T (`total` is
/// then wrapped) or is not finite in a floating T.
template <class T, class V> bool add_within(T& total, V v)
{
    if constexpr (std::is_integral_v<T>) {
        return !__builtin_add_overflow(total, v, &total);
    } else {
        total += static_cast<T>(v);
        return std::isfinite(total);
    }
}

/// Subtracts `v` from `total`; false when the difference leaves an integral
/// T (`total` is then wrapped) or is not finite in a floating T.
template <class T, class V> bool subtract_within(T& total, V v)
{
    if constexpr (std::is_integral_v<T>) {
        return !__builtin_sub_overflow(total, v, &total);
    } else {
        total -= static_cast<T>(v);
        return std::isfinite(total);
    }
}

/// a * b into `out` when the product fits an integral T or is finite in a floating T.
template <class T> bool multiply_within(T a, T b, T& out)
{
    if constexpr (std::is_integral_v<T>) {
        return !__builtin_mul_overflow(a, b, &out);
    } else {
        out = a * b;
        return std::isfinite(out);
    }
}

// ---- Rounding ---------------------------------------------------------------------
// A value computed in a floating type carries the rounding of its own
// computation (0.1 * 6 is 0.6000000000000001), and a sum of two such values
// one rounding more: a comparison of the two sides of an inequality that
// holds exactly, such as V's triangle inequality, may fail by a few units
// in the last place. The rules below forgive that much, relative to the
// larger magnitude; integers compare exactly.

/// The units in the last place a comparison of computed floating values forgives.
constexpr int rounding_ulps = 4;

/// Whether a <= b, or for a floating T a exceeds b by at most rounding_ulps
/// units in the last place of the larger magnitude, both finite (false for NaN).
template <class T> bool at_most_up_to_rounding(T a, T b)
{
    if constexpr (std::is_floating_point_v<T>) {
        if (a <= b) return true;
        if (!std::isfinite(a) || !std::isfinite(b)) return false;
        const T larger = std::fabs(a) > std::fabs(b) ? std::fabs(a) : std::fabs(b);
        return a - b <= rounding_ulps * std::numeric_limits<T>::epsilon() * larger;
    } else {
        return a <= b;
    }
}

/// Whether a and b are equal up to rounding, as at_most_up_to_rounding says.
template <class T> bool equal_up_to_rounding(T a, T b)
{
    return at_most_up_to_rounding(a, b) && at_most_up_to_rounding(b, a);
}

// ---- Terminal capacities ----------------------------------------------------------

/// The first sum that netting a node's terminal capacities takes out of its type.
enum class Netting {
    fits,               // every sum fits
    residual_overflow,  // the source (or sink) capacity with the node's residual
    settled_overflow,   // the flow so far with the part that settles, min(source, sink)
    net_overflow,       // the difference that stays, source - sink
    net_unnegatable,    // that difference has no negation
};

/// Nets `source` and `sink` into a node's residual terminal capacity
/// `residual` (> 0 from the source, < 0 to the sink) by add_tweights' rule:
/// the residual is folded back in, the common part settles into `flow`, the
/// difference stays as the new residual, and the solver must be able to
/// negate it. With Netting::fits, `residual` and `flow` are what the call
/// leaves; otherwise neither changes.
template <class T, class F> Netting net_terminal_capacities(T& residual, T source, T sink, F& flow)
{
    if (residual > 0) {
        if (!can_add(source, residual)) return Netting::residual_overflow;
        source += residual;
    } else {
        if (!can_subtract(sink, residual)) return Netting::residual_overflow;
        sink -= residual;
    }
    const F settled = source < sink ? source : sink;
    if (!can_add(flow, settled)) return Netting::settled_overflow;
    if (!can_subtract(source, sink)) return Netting::net_overflow;
    if (!can_negate(static_cast<T>(source - sink))) return Netting::net_unnegatable;
    flow += settled;
    residual = source - sink;
    return Netting::fits;
}

/// The check a solver's add_tweights reports for a netting that does not
/// fit, over the names of its arguments: `residual` is the node's residual
/// the netting left unchanged, whose sign says which capacity it joined.
template <class T> const char* netting_check(Netting result, T residual)
{
    switch (result) {
    case Netting::fits: break;
    case Netting::residual_overflow:
        return residual > 0 ? "can_add(source_cap, residual)" : "can_subtract(sink_cap, residual)";
    case Netting::settled_overflow: return "can_add(total_flow, settled)";
    case Netting::net_overflow: return "can_subtract(source_cap, sink_cap)";
    case Netting::net_unnegatable: return "can_negate(net)";
    }
    return "";
}

// ---- Flow bounds ----------------------------------------------------------------
// Every unit of flow leaves the source and reaches the sink, so a solve can
// add to the flow at most the smaller of the two totals, whichever the paths.

/// Whether every flow a solve can reach fits F, for a network whose flow so
/// far is `flow` and whose terminal links are netted: `residual_at(k)`, of
/// `count`, is > 0 from the source and < 0 to the sink. Integers: exact, one
/// side's total may leave F when the other's fits. Floating: the bound must
/// stay within half the range, since the sum of a solve's paths rounds once
/// per augmentation.
template <class F, class ResidualAt> bool flow_bound_fits(F flow, std::size_t count, ResidualAt residual_at)
{
    if constexpr (std::is_integral_v<F>) {
        F from_source = flow, to_sink = flow;
        bool source_fits = true, sink_fits = true;
        for (std::size_t k = 0; k < count && (source_fits || sink_fits); k++) {
            const F r = residual_at(k);
            if (r > 0) source_fits = source_fits && add_within(from_source, r);
            else if (r < 0) sink_fits = sink_fits && subtract_within(to_sink, r);
        }
        return source_fits || sink_fits;
    } else {
        long double from_source = 0, to_sink = 0;
        for (std::size_t k = 0; k < count; k++) {
            const long double r = residual_at(k);
            if (r > 0) from_source += r;
            else to_sink -= r;
        }
        const long double bound = flow + (from_source < to_sink ? from_source : to_sink);
        return bound <= static_cast<long double>(std::numeric_limits<F>::max()) / 2;
    }
}

/// Whether the flow that `count` pairs of terminal capacities, not netted
/// yet, can carry fits F: the part each pair settles at once, min(source,
/// sink), summed, plus the smaller of the totals that stay from the source
/// and to the sink, each summed in F. `source_at(k)` and `sink_at(k)` are
/// pair k's capacities (>= 0).
template <class F, class SourceAt, class SinkAt>
bool terminal_flow_fits(std::size_t count, SourceAt source_at, SinkAt sink_at)
{
    F settled = 0, from_source = 0, to_sink = 0;
    bool settled_fits = true, source_fits = true, sink_fits = true;
    for (std::size_t k = 0; k < count; k++) {
        const auto s = source_at(k), t = sink_at(k);
        settled_fits = settled_fits && add_within(settled, s < t ? s : t);
        if (s > t) source_fits = source_fits && add_within(from_source, s - t);
        else sink_fits = sink_fits && add_within(to_sink, t - s);
    }
    const F bound = source_fits && (!sink_fits || from_source < to_sink) ? from_source : to_sink;
    F total = settled;
    return settled_fits && (source_fits || sink_fits) && add_within(total, bound);
}

}  // namespace maxflow::values

#ifdef MAXFLOW_GLOBAL_NAMES
// The global names of earlier releases, deprecated (see README.md, "Names").
namespace maxflow_values = maxflow::values;
#endif

#endif
