// The library's value rules at the edges of their types: the sums, negations
// and products that just fit and those that just do not, the floating values
// that are not finite, and the flow bounds where one total leaves the flow
// type and the other does not. Every check of the solvers and every refusal
// of the bindings and the file reader rests on these answers.
#include <gtest/gtest.h>

#include <climits>
#include <cstddef>
#include <limits>
#include <string>
#include <vector>

#include "maxflow/value_rules.h"

namespace {

using namespace maxflow::values;

// Asks each rule one question per table row and compares the answer with the one in the row. Rows
// pair a name with a lambda and the expected answer, and one parameterised test per answer type
// runs them: bool for the plain rules and flow bounds, Netting for the folding of terminal
// capacities. Small helpers wrap the rules that update their arguments or take accessors, so that
// most rows stay a single expression. The edge values here are namespace constants because the
// lambdas capture nothing.
const float float_max = std::numeric_limits<float>::max();
const float float_nan = std::numeric_limits<float>::quiet_NaN();
const float float_infinity = std::numeric_limits<float>::infinity();
const double double_max = std::numeric_limits<double>::max();
const double double_nan = std::numeric_limits<double>::quiet_NaN();
const double double_infinity = std::numeric_limits<double>::infinity();

// A question to a rule and the answer it must give.
template <class Answer> struct Case {
    const char* name;
    // A plain function pointer, so a row's lambda must not capture. Anything it needs is a
    // literal, a local of its own or a constant at namespace scope.
    Answer (*ask)();
    Answer answer;
};

// GoogleTest builds the test's name from this, so row names must be unique within a table and hold
// only letters, digits and underscores.
template <class Answer> std::string case_name(const testing::TestParamInfo<Case<Answer>>& info)
{
    return info.param.name;
}

typedef Case<bool> RuleCase;
// Instantiated twice, for the value rules and for the flow bounds, since both answer with a bool.
class ValueRule : public testing::TestWithParam<RuleCase> {};

TEST_P(ValueRule, AnswersAtTheEdgeOfItsType)
{
    EXPECT_EQ(GetParam().ask(), GetParam().answer);
}

// `total` plus each of `values` in turn, by add_within; whether every sum fit.
template <class T, class V> bool adds_within(T total, std::vector<V> values)
{
    // Stops adding at the first sum that does not fit, so a later value cannot bring the total
    // back into range and hide the failure. The total is the helper's own copy.
    bool fits = true;
    for (V v : values) fits = fits && add_within(total, v);
    return fits;
}

const RuleCase value_cases[] = {
    {"IntMaxPlusOneWraps", [] { return can_add(INT_MAX, 1); }, false},
    {"IntMaxPlusZeroFits", [] { return can_add(INT_MAX, 0); }, true},
    {"IntMinPlusMinusOneWraps", [] { return can_add(INT_MIN, -1); }, false},
    {"IntMinPlusIntMaxFits", [] { return can_add(INT_MIN, INT_MAX); }, true},
    // short sums are computed in int: the rule must still judge them in short.
    {"ShortMaxPlusOneWraps", [] { return can_add<short>(SHRT_MAX, 1); }, false},
    {"ShortHalvesFit", [] { return can_add<short>(16383, 16384); }, true},
    {"ShortMinMinusOneWraps", [] { return can_subtract<short>(SHRT_MIN, 1); }, false},
    {"LongLongMinMinusOneWraps", [] { return can_subtract(LLONG_MIN, 1LL); }, false},
    {"LongLongMaxMinusMinusOneWraps", [] { return can_subtract(LLONG_MAX, -1LL); }, false},
    {"ZeroMinusLongLongMinWraps", [] { return can_subtract(0LL, LLONG_MIN); }, false},
    {"MinusOneMinusLongLongMinFits", [] { return can_subtract(-1LL, LLONG_MIN); }, true},
    {"LongLongMinPlusLongLongMaxFits", [] { return can_add(LLONG_MIN, LLONG_MAX); }, true},

    {"IntMinHasNoNegation", [] { return can_negate(INT_MIN); }, false},
    {"IntMinPlusOneNegates", [] { return can_negate(INT_MIN + 1); }, true},
    {"ShortMinHasNoNegation", [] { return can_negate<short>(SHRT_MIN); }, false},
    {"LongLongMinHasNoNegation", [] { return can_negate(LLONG_MIN); }, false},
    {"FloatLowestNegates", [] { return can_negate(-float_max); }, true},

    {"FloatNaNIsNotFinite", [] { return is_finite(float_nan); }, false},
    {"FloatInfinityIsNotFinite", [] { return is_finite(float_infinity); }, false},
    {"DoubleNaNIsNotFinite", [] { return is_finite(double_nan); }, false},
    {"DoubleMinusInfinityIsNotFinite", [] { return is_finite(-double_infinity); }, false},
    {"DoubleMaxIsFinite", [] { return is_finite(double_max); }, true},
    {"IntMinIsFinite", [] { return is_finite(INT_MIN); }, true},

    {"FloatMaxTwiceIsInfinite", [] { return can_add(float_max, float_max); }, false},
    // The sum rounds back to the largest float: finite, so it fits.
    {"FloatMaxPlusOneRoundsBack", [] { return can_add(float_max, 1.0f); }, true},
    {"FloatPlusNaNIsNotFinite", [] { return can_add(1.0f, float_nan); }, false},
    {"DoubleMaxMinusItselfFits", [] { return can_add(double_max, -double_max); }, true},
    {"DoubleLowestMinusMaxIsInfinite", [] { return can_subtract(-double_max, double_max); }, false},
    {"DoubleMinusInfinityIsInfinite", [] { return can_subtract(0.0, double_infinity); }, false},

    {"NegativeIntIsNoCapacity", [] { return is_capacity(-1); }, false},
    {"IntMaxIsACapacity", [] { return is_capacity(INT_MAX); }, true},
    {"FloatNaNIsNoCapacity", [] { return is_capacity(float_nan); }, false},
    {"DoubleInfinityIsNoCapacity", [] { return is_capacity(double_infinity); }, false},
    {"DoubleMaxIsACapacity", [] { return is_capacity(double_max); }, true},
    {"NegativeZeroIsACapacity", [] { return is_capacity(-0.0); }, true},

    {"IntAddedUpToItsMaxFits", [] { return adds_within(INT_MAX - 2, std::vector<int>{1, 1}); }, true},
    {"IntAddedPastItsMaxWraps", [] { return adds_within(INT_MAX - 2, std::vector<int>{1, 1, 1}); }, false},
    // The sum is judged in the total's type, not the value's.
    {"IntMaxTwiceFitsALongLongTotal", [] { return adds_within(0LL, std::vector<int>{INT_MAX, INT_MAX}); }, true},
    {"LongLongTotalTakesANegativeInt", [] { return adds_within(LLONG_MIN + 1, std::vector<int>{-1}); }, true},
    {"LongLongTotalBelowItsLowestWraps", [] { return adds_within(LLONG_MIN, std::vector<int>{-1}); }, false},
    {"FloatTotalPastItsMaxIsInfinite", [] { return adds_within(float_max, std::vector<float>{float_max}); }, false},
    {"FloatMaxTwiceFitsADoubleTotal", [] { return adds_within(0.0, std::vector<float>{float_max, float_max}); }, true},
    {"LongLongLowestLessOneWraps",
     [] {
         // The rule updates its first argument, so it needs a variable. The 1 is an int, yet the
         // difference is judged in long long, the type of the total.
         long long total = LLONG_MIN;
         return subtract_within(total, 1);
     },
     false},
    {"IntTotalLessIntMinWraps",
     [] {
         // 0 - INT_MIN is 2147483648, one past INT_MAX. Negating the int first would itself
         // overflow, so the rule has to judge the subtraction as a whole.
         int total = 0;
         return subtract_within(total, INT_MIN);
     },
     false},

    {"IntProductPastMaxWraps",
     [] {
         // 46341 is the first int whose square does not fit: 2147488281 against a maximum of
         // 2147483647. The square of 46340 is 2147395600 and would fit.
         int out;
         return multiply_within(46341, 46341, out);
     },
     false},
    {"IntProductAtMaxFits",
     [] {
         // Also checks that the product is stored. `out` starts without a value and is read only
         // when the rule has answered true.
         int out;
         return multiply_within(INT_MAX, 1, out) && out == INT_MAX;
     },
     true},
    {"ShortProductPastMaxWraps",
     [] {
         // 182 * 181 = 32942 fits the int that shorts are multiplied in but passes the short
         // maximum of 32767, so the answer must follow the result type.
         short out;
         return multiply_within<short>(182, 181, out);
     },
     false},
    {"DoubleProductPastMaxIsInfinite",
     [] {
         // The product rounds to infinity, which counts as not fitting although the multiplication
         // itself is well defined.
         double out;
         return multiply_within(double_max, 2.0, out);
     },
     false},

    // 0.1 * 6 rounds up, 0.1 * 1 + 0.1 * 5 to 0.6: a triangle that holds exactly.
    {"TenthsForgiveTheirRounding", [] { return at_most_up_to_rounding(0.1 * 6, 0.1 * 1 + 0.1 * 5); }, true},
    {"FloatTenthsForgiveTheirRounding",
     [] { return at_most_up_to_rounding(0.1f * 9, 0.1f * 2 + 0.1f * 7); }, true},
    {"TwoUlpsAreForgiven",
     [] { return at_most_up_to_rounding(1.0 + 2 * std::numeric_limits<double>::epsilon(), 1.0); }, true},
    {"EightUlpsAreNot",
     [] { return at_most_up_to_rounding(1.0 + 8 * std::numeric_limits<double>::epsilon(), 1.0); }, false},
    // Relative: what a few ulps of a large value forgive, a small one does not.
    {"UlpsOfLargeValuesScale", [] { return at_most_up_to_rounding(1e20 + 32768.0, 1e20); }, true},
    {"NaNIsNeverAtMost", [] { return at_most_up_to_rounding(double_nan, 1.0); }, false},
    {"InfinityIsNotForgiven", [] { return at_most_up_to_rounding(double_infinity, double_max); }, false},
    {"IntegersCompareExactly", [] { return at_most_up_to_rounding(1000000000000000001LL, 1000000000000000000LL); },
     false},
    {"AsymmetryWithinRoundingIsEqual", [] { return equal_up_to_rounding(0.1 * 3, 0.3); }, true},
    {"AsymmetryBeyondRoundingIsNot", [] { return equal_up_to_rounding(0.3001, 0.3); }, false},
};
INSTANTIATE_TEST_SUITE_P(Values, ValueRule, testing::ValuesIn(value_cases), case_name<bool>);

typedef Case<Netting> NettingCase;
// Kept apart from ValueRule because the answer names which of the sums failed, not just whether
// one did.
class TerminalNetting : public testing::TestWithParam<NettingCase> {};

TEST_P(TerminalNetting, NamesTheFirstSumBeyondTheType)
{
    EXPECT_EQ(GetParam().ask(), GetParam().answer);
}

// Nets (source, sink) into `residual` with the flow so far `flow`; the
// residual and the flow must be as the call leaves them: changed only when
// every sum fits.
template <class T, class F> Netting net(T residual, T source, T sink, F flow, T new_residual, F new_flow)
{
    // Works on this helper's copies, which the two checks below then inspect. For residual -3,
    // source 5, sink 1 and flow 7, the 3 joins the sink side to make 4. Then min(5, 4) = 4
    // settles, the flow becomes 11 and the residual 5 - 4 = 1.
    const Netting result = net_terminal_capacities(residual, source, sink, flow);
    EXPECT_EQ(residual, new_residual);
    EXPECT_EQ(flow, new_flow);
    return result;
}

const NettingCase netting_cases[] = {
    {"FoldsAResidualToTheSinkIn", [] { return net(-3, 5, 1, 7, 1, 11); }, Netting::fits},
    {"FoldsAResidualFromTheSourceIn", [] { return net(3, 0, 5, 7LL, -2, 10LL); }, Netting::fits},
    {"SourceWithTheResidualBeyondInt", [] { return net(10, INT_MAX - 5, 0, 0, 10, 0); }, Netting::residual_overflow},
    {"SinkWithTheResidualBeyondInt", [] { return net(-10, 0, INT_MAX - 5, 0, -10, 0); }, Netting::residual_overflow},
    {"SettledPartBeyondTheIntFlow", [] { return net(0, 10, 10, INT_MAX - 5, 0, INT_MAX - 5); },
     Netting::settled_overflow},
    {"SettledPartWithinALongLongFlow",
     [] { return net(0, 10, 10, static_cast<long long>(INT_MAX), 0, static_cast<long long>(INT_MAX) + 10); },
     Netting::fits},
    {"DifferenceBeyondInt", [] { return net(0, INT_MAX, -1, 0, 0, 0); }, Netting::net_overflow},
    {"DifferenceWithoutNegation", [] { return net(0, INT_MIN, 0, 0, 0, 0); }, Netting::net_unnegatable},
    {"FloatSourceWithTheResidualIsInfinite",
     [] { return net(float_max, float_max, 0.0f, 0.0, float_max, 0.0); }, Netting::residual_overflow},
    {"FloatSettledPartBeyondAFloatFlow",
     [] { return net(0.0f, float_max, float_max, float_max, 0.0f, float_max); }, Netting::settled_overflow},
    {"FloatSettledPartWithinADoubleFlow",
     [] { return net(0.0f, float_max, float_max, double(float_max), 0.0f, 2.0 * float_max); }, Netting::fits},
};
INSTANTIATE_TEST_SUITE_P(Values, TerminalNetting, testing::ValuesIn(netting_cases), case_name<Netting>);

// The flow bound of pairs of terminal capacities (source[k], sink[k]),
// summed in F.
template <class F, class T> bool terminal_bound_fits(const std::vector<T>& source, const std::vector<T>& sink)
{
    // The flow type has to be named by the caller, since the accessors only reveal the capacity
    // type. Both vectors need the same length, as the source's size sets the count for both.
    return terminal_flow_fits<F>(
        source.size(), [&source](std::size_t k) { return source[k]; }, [&sink](std::size_t k) { return sink[k]; });
}

// The flow bound of a netted network: the flow so far and its residuals.
template <class F, class T> bool residual_bound_fits(F flow, const std::vector<T>& residuals)
{
    return flow_bound_fits(flow, residuals.size(), [&residuals](std::size_t k) { return residuals[k]; });
}

// 1073741824, so that two of them make 2147483648, just one more than INT_MAX.
const int half_int = INT_MAX / 2 + 1;

// The bound is the settled part plus the smaller of the two remaining totals, as no flow can pass
// the lesser side. Settled INT_MAX - 10 with 10 left on both sides reaches INT_MAX and fits; with
// 11 it is one too many. One total beyond the type does no harm while the other is small. With
// residuals the sign picks the side: a flow of INT_MAX - 5 with 10 and -3 is bounded by INT_MAX -
// 2.
const RuleCase bound_cases[] = {
    // Terminal capacities as given: min(source, sink) settles at once.
    {"SettledSumBeyondInt",
     [] { return terminal_bound_fits<int>(std::vector<int>{half_int, half_int}, {half_int, half_int}); }, false},
    {"SettledSumBeyondIntFitsLongLong",
     [] { return terminal_bound_fits<long long>(std::vector<int>{half_int, half_int}, {half_int, half_int}); }, true},
    {"SourceTotalBeyondIntWithNothingToTheSink",
     [] { return terminal_bound_fits<int>(std::vector<int>{INT_MAX, INT_MAX}, {0, 0}); }, true},
    {"SinkTotalBeyondIntWithLittleFromTheSource",
     [] { return terminal_bound_fits<int>(std::vector<int>{5, 0, 0}, {0, INT_MAX, INT_MAX}); }, true},
    {"BothTotalsBeyondInt",
     [] { return terminal_bound_fits<int>(std::vector<int>{INT_MAX, INT_MAX, 0, 0}, {0, 0, INT_MAX, INT_MAX}); },
     false},
    {"SettledPlusTheSmallerTotalReachesIntMax",
     [] { return terminal_bound_fits<int>(std::vector<int>{INT_MAX - 10, 10, 0}, {INT_MAX - 10, 0, 10}); }, true},
    {"SettledPlusTheSmallerTotalPassesIntMax",
     [] { return terminal_bound_fits<int>(std::vector<int>{INT_MAX - 10, 11, 0}, {INT_MAX - 10, 0, 11}); }, false},
    // The sink's total leaves int, so the source's is the bound, and with the
    // settled part it leaves int too.
    {"SettledPlusTheOnlyFittingTotalPassesIntMax",
     [] {
         // The source has 11 left after the settled INT_MAX - 10, which makes INT_MAX + 1.
         return terminal_bound_fits<int>(std::vector<int>{INT_MAX - 10, 11, 0, 0}, {INT_MAX - 10, 0, INT_MAX, INT_MAX});
     },
     false},
    {"LongLongTotalsBothBeyondTheType",
     [] {
         // Each side adds up to LLONG_MAX + 1, so there is no smaller total that fits to fall back
         // on.
         return terminal_bound_fits<long long>(std::vector<long long>{LLONG_MAX, 1, 0, 0}, {0, 0, LLONG_MAX, 1});
     },
     false},
    {"FloatSettledSumIsInfinite",
     [] { return terminal_bound_fits<float>(std::vector<float>(2, float_max), std::vector<float>(2, float_max)); },
     false},
    {"FloatSettledSumFitsADoubleFlow",
     [] { return terminal_bound_fits<double>(std::vector<float>(2, float_max), std::vector<float>(2, float_max)); },
     true},
    {"FloatTotalsOnOppositeSidesFit",
     [] { return terminal_bound_fits<float>(std::vector<float>{float_max, 0}, {0, float_max}); }, true},
    {"FloatTotalsBothInfinite",
     [] {
         // Nothing settles here, and both totals are infinite in float, so neither side bounds the
         // flow.
         return terminal_bound_fits<float>(std::vector<float>{float_max, float_max, 0, 0},
                                           {0, 0, float_max, float_max});
     },
     false},

    // Netted residuals on top of the flow so far: exact for integers.
    {"ResidualFromTheSourceBeyondIntButNotToTheSink",
     [] { return residual_bound_fits(INT_MAX - 5, std::vector<int>{10, -3}); }, true},
    {"ResidualsBothWaysBeyondInt", [] { return residual_bound_fits(INT_MAX - 5, std::vector<int>{10, -10}); }, false},
    {"ResidualToTheSinkOfAlmostIntMin", [] { return residual_bound_fits(0, std::vector<int>{INT_MIN + 1}); }, true},
    {"IntResidualsSumInALongLongFlow",
     [] { return residual_bound_fits(0LL, std::vector<int>{INT_MAX, INT_MAX, -INT_MAX, -INT_MAX}); }, true},
    {"LongLongResidualsBothWaysBeyondTheType",
     [] { return residual_bound_fits(1LL, std::vector<long long>{LLONG_MAX, -LLONG_MAX}); }, false},
    // Floating: within half the range, since the solve rounds per path.
    {"DoubleResidualsWithinHalfTheRange",
     [] { return residual_bound_fits(0.0, std::vector<double>{double_max / 2, -double_max / 2}); }, true},
    {"DoubleResidualsBeyondHalfTheRange",
     [] { return residual_bound_fits(0.0, std::vector<double>{double_max * 0.75, -double_max * 0.75}); }, false},
    {"DoubleResidualFromTheSourceAloneIsLarge",
     [] { return residual_bound_fits(0.0, std::vector<double>{double_max, -1.0}); }, true},
    {"FloatFlowAndResidualsPastHalfTheRange",
     [] { return residual_bound_fits(float_max / 4, std::vector<float>{float_max / 2, -float_max / 2}); }, false},
    {"FloatFlowAndResidualsAtHalfTheRange",
     [] { return residual_bound_fits(float_max / 4, std::vector<float>{float_max / 4, -float_max / 4}); }, true},
};
// The prefix must differ from the first instantiation of ValueRule, or the two sets of tests would
// clash.
INSTANTIATE_TEST_SUITE_P(FlowBound, ValueRule, testing::ValuesIn(bound_cases), case_name<bool>);

}  // namespace
