/*
 * Recomputes the sweeps of a stereo run from its two images, starting with label 0 everywhere.
 * Each sweep tries the ten levels in order; a move builds a new network from the current labels,
 * and an accepted one hands its labels and energy on to the next. A sweep without an accepted move
 * ends the run.
 */
#include "oracle_run.h"

#include <cstdlib>

#include "reference_maxflow.h"

namespace {

const std::vector<int> levels[10] = {
    {0}, {16}, {8}, {24}, {4, 20}, {12, 28}, {2, 10, 18, 26}, {6, 14, 22, 30}, {1, 5, 9, 13, 17, 21, 25, 29},
    {3, 7, 11, 15, 19, 23, 27, 31},
};

// The labels of a level ascend and only a strictly smaller distance replaces the best, so a tie
// keeps the lower label: 12 at level 4 gives 4, not 20.
int nearest(int lv, int a)
{
    int best = levels[lv][0];
    for (int label : levels[lv])
        if (std::abs(label - a) < std::abs(best - a)) best = label;
    return best;
}

int window_cost(const cv::Mat& left, const cv::Mat& right, int x, int y, int d)
{
    // d is never negative here, so the right window can leave its image sideways only on the left.
    if (x - 4 - d < 0 || x + 4 >= left.cols || y - 4 < 0 || y + 4 >= left.rows) return 10000;
    int sum = 0;
    for (int j = -4; j <= 4; j++)
        for (int i = -4; i <= 4; i++)
            sum += std::abs(left.at<unsigned char>(y + j, x + i) - right.at<unsigned char>(y + j, x + i - d));
    return sum / 81;
}

int smoothness(int a, int b)
{
    return 9 * std::abs(a - b) / 10;
}

// One move: the network of pixel nodes 0..N-1 and one node per neighbour
// pair, solved by the oracle; pixels that cannot reach the sink move.
bool move(const cv::Mat& left, const cv::Mat& right, int lv, std::vector<int>& labels, int& E)
{
    const int W = left.cols, H = left.rows, N = W * H;
    ReferenceMaxflow<long long> net(3 * N);
    for (int y = 0; y < H; y++)
        for (int x = 0; x < W; x++) {
            const int a = labels[y * W + x];
            net.add_tweights(y * W + x, window_cost(left, right, x, y, a),
                             window_cost(left, right, x, y, nearest(lv, a)));
        }
    int z = N;
    auto pair = [&](int p, int q) {
        const int a = labels[p], b = labels[q], a1 = nearest(lv, a), b1 = nearest(lv, b);
        const int s00 = smoothness(a, b), s11 = smoothness(a1, b1);
        const int s10 = smoothness(a1, b), s01 = smoothness(a, b1);
        net.add_tweights(z, s00, s11);
        // Heavy arcs out of z let it stay on the source side, at cost s11, only if both pixels
        // move. In the other case they run into z and pull it to the source side as soon as one
        // pixel moves.
        if (s00 <= s11) {
            net.add_edge(z, p, 100000, s10 > s00);
            net.add_edge(z, q, 100000, s01 > s00);
        } else {
            net.add_edge(z, p, s10 > s11, 100000);
            net.add_edge(z, q, s01 > s11, 100000);
        }
        z++;
    };
    for (int y = 0; y < H; y++)
        for (int x = 0; x < W; x++) {
            if (x + 1 < W) pair(y * W + x, y * W + x + 1);
            if (y + 1 < H) pair(y * W + x, (y + 1) * W + x);
        }
    const long long flow = net.solve();
    if (flow >= E) return false;
    E = static_cast<int>(flow);
    // The set of nodes that can reach the sink is the same for every maximum flow, so the labels
    // do not depend on the algorithm used.
    for (int p = 0; p < N; p++)
        if (!net.reaches_sink(p)) labels[p] = nearest(lv, labels[p]);
    return true;
}

}  // namespace

OracleRun recompute_run(const cv::Mat& left, const cv::Mat& right)
{
    OracleRun run{std::string(), std::vector<int>(static_cast<std::size_t>(left.cols) * left.rows, 0)};
    int E = 1000000000;
    for (int sweep = 0; sweep < 500; sweep++) {
        bool improved = false;
        for (int lv = 0; lv < 10; lv++) {
            // The |= has no short circuit, so the remaining levels still run after a move has been
            // accepted.
            improved |= move(left, right, lv, run.labels, E);
            run.energy_lines += "E=" + std::to_string(E) + "\n";
        }
        run.energy_lines += "\n";
        if (!improved) break;
    }
    return run;
}
