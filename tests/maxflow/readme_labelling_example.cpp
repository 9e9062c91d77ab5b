// Segment a 4 x 8 image into three classes (dark, grey, bright): each pixel
// pays its distance from its class's grey level, and each pair of
// 4-neighbours pays 40 when their classes differ (Potts). Expansion moves
// find the labelling; a few noisy pixels join their surroundings.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <maxflow/labelling.h>

int main()
{
    const std::vector<int> grey = {20,  30,  25,  120, 130, 125, 240, 230,   //
                                   15,  140, 20,  135, 120, 230, 250, 245,   //
                                   25,  20,  30,  125, 30,  128, 235, 240,   //
                                   10,  25,  120, 130, 135, 250, 120, 235};
    const int levels[] = {20, 128, 240};
    std::vector<long long> costs;  // pixel x class, class fastest
    for (int g : grey)
        for (int level : levels) costs.push_back(std::abs(g - level));

    maxflow::labelling::Problem<long long> problem;
    problem.labels = 3;
    problem.data = maxflow::labelling::DataCosts<long long>::array(costs.data(), costs.size());
    problem.pairwise = maxflow::labelling::Pairwise<long long>::potts();
    problem.shape = {4, 8};
    problem.neighbours = maxflow::labelling::neighbourhood<long long>(2, 4, 40);

    const std::string reason = problem.expansion_problem();  // empty: expansion moves apply
    if (!reason.empty()) {
        std::fprintf(stderr, "%s\n", reason.c_str());
        return 1;
    }
    const maxflow::labelling::Result<long long> result = maxflow::labelling::expansion(problem);
    std::printf("energy %lld = data %lld + smoothness %lld\n", result.energy.total, result.energy.data,
                result.energy.pairwise);
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 8; ++x) std::putchar(".+#"[result.labels[y * 8 + x]]);
        std::putchar('\n');
    }
}
