/*
 * Turns one sweep of label moves over the bundled image pair into plain networks that can be
 * solved outside the graph they were built in. The first request runs the sweep over all levels
 * and keeps every network; later requests copy from that store. An unreadable image ends the
 * process.
 */
#include "stereo_moves.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <opencv2/imgcodecs.hpp>

#include "fixed_pair/cost_table.h"
#include "fixed_pair/hierarchy.h"
#include "fixed_pair/labelmove.h"

using namespace stereo;

namespace {

const int initial_energy = 1000000000;

cv::Mat load_or_die(const char* file)
{
    const std::string path = std::string(STEREO_DATA_DIR) + "/" + file;
    cv::Mat image = cv::imread(path, cv::IMREAD_GRAYSCALE);
    // imread reports failure by an empty matrix, not an exception.
    if (image.empty()) {
        std::fprintf(stderr, "cannot read %s\n", path.c_str());
        std::exit(1);
    }
    return image;
}

// A built network as plain data: the arcs in creation order (so that every
// solver sees the same out-list order) and the terminal residuals, with the
// flow that add_tweights settled kept beside them.
Network read_back(MoveGraph& g)
{
    Network network;
    network.resize(g.get_node_num());
    for (int i = 0; i < network.node_count; i++) {
        // One signed residual holds both terminal links: r = -5 gives source capacity 0 and sink
        // capacity 5.
        const int r = g.get_trcap(i);
        network.source_cap[i] = r > 0 ? r : 0;
        network.sink_cap[i] = r < 0 ? -r : 0;
    }
    network.settled_flow = g.get_flow();
    network.edges.reserve(g.get_arc_num() / 2);
    // Arcs lie in pairs, forward then reverse, so a step of 2 visits each edge once.
    for (MoveGraph::arc* a = g.get_first_arc(); a != g.get_first_arc() + g.get_arc_num(); a += 2) {
        Network::Edge e{};
        g.get_arc_ends(a, e.from, e.to);
        e.cap = g.get_rcap(a);
        e.rev_cap = g.get_rcap(g.get_next_arc(a));
        network.edges.push_back(e);
    }
    return network;
}

std::vector<Network> first_sweep()
{
    const cv::Mat left = load_or_die("leftb.bmp"), right = load_or_die("rightb.bmp");
    const CostTable costs(left, right);
    const int W = costs.width(), H = costs.height(), N = W * H;
    int labelsets[label_count][label_count];
    const int nlevels = setlabel(labelsets);
    std::vector<int> labels(N, 0);
    int E = initial_energy;

    std::vector<Network> networks;
    for (int lv = 0; lv < nlevels; lv++) {
        MoveGraph g(3 * N, 6 * N);
        // Built before labelmove is handed the same labels, so the network matches this level's
        // starting labelling.
        build_move_network(g, costs, lv, labelsets[lv], labels);
        networks.push_back(read_back(g));
        labelmove(costs, W, H, lv, labelsets[lv], labels, E);
    }
    return networks;
}

}  // namespace

void stereo_pair_size(int& width, int& height)
{
    const cv::Mat left = load_or_die("leftb.bmp");
    width = left.cols;
    height = left.rows;
}

Network stereo_move_network(int level)
{
    static const std::vector<Network> networks = first_sweep();
    // at() throws std::out_of_range for a level outside the sweep.
    return networks.at(level);
}
