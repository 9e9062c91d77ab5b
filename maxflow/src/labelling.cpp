#include "labelling.h"

namespace labelling {

template <typename value> value Pairwise<value>::operator()(int a, int b, int) const { return a == b ? 0 : 1; }

template <typename value> std::vector<Neighbour<value>> neighbourhood(int rank, int connectivity, value weight)
{
    std::vector<Neighbour<value>> result;
    for (std::vector<int>& offset : grid_offsets(rank, connectivity))
        result.push_back(Neighbour<value>{std::move(offset), GridField<value>::constant(weight)});
    return result;
}

template <typename value> std::string Problem<value>::problem() const { return std::string(); }
template <typename value> std::string Problem<value>::expansion_problem() const { return problem(); }
template <typename value> std::string Problem<value>::swap_problem() const { return problem(); }
template <typename value> std::string Problem<value>::labels_problem(const int*, std::size_t) const
{
    return std::string();
}
template <typename value> int Problem<value>::cell_count() const { return nodes; }
template <typename value> std::string Options<value>::problem(const Problem<value>&) const { return std::string(); }

template <typename value> Result<value> expansion(const Problem<value>& problem, const Options<value>&)
{
    Result<value> result;
    result.labels.assign(static_cast<std::size_t>(problem.cell_count()), 0);
    return result;
}

template <typename value> Result<value> swap(const Problem<value>& problem, const Options<value>& options)
{
    return expansion(problem, options);
}

template <typename value> Energy<value> energy(const Problem<value>&, const int*, std::size_t) { return {}; }
template <typename value> Energy<value> energy(const Problem<value>& problem, const std::vector<int>& labels)
{
    return energy(problem, labels.data(), labels.size());
}

#define LABELLING_VALUE(value)                                                                      \
    template struct Pairwise<value>;                                                                \
    template struct Problem<value>;                                                                 \
    template struct Options<value>;                                                                 \
    template std::vector<Neighbour<value>> neighbourhood(int, int, value);                          \
    template Result<value> expansion(const Problem<value>&, const Options<value>&);                 \
    template Result<value> swap(const Problem<value>&, const Options<value>&);                      \
    template Energy<value> energy(const Problem<value>&, const std::vector<int>&);                  \
    template Energy<value> energy(const Problem<value>&, const int*, std::size_t);
LABELLING_VALUE(long long)
LABELLING_VALUE(double)
#undef LABELLING_VALUE

}  // namespace labelling
