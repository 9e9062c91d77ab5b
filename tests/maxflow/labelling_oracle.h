// Small multi-label energies written out term by term, their energy
// recomputed here from the terms, and brute force over labellings and
// single moves: the oracle the labelling engine's tests compare against.
#ifndef TESTS_MAXFLOW_LABELLING_ORACLE_H
#define TESTS_MAXFLOW_LABELLING_ORACLE_H

#include <array>
#include <cstdint>
#include <random>
#include <vector>

#include "maxflow/labelling.h"

template <typename value> struct TinyEnergy {
    int cells = 0, labels = 0;
    std::vector<value> data;              // cells x labels, label fastest
    std::vector<std::array<int, 2>> pairs;
    std::vector<value> weights;           // one per pair
    std::vector<value> V;                 // labels x labels
    std::vector<value> label_costs;       // empty or one per label
    std::vector<std::vector<int>> candidates;  // empty or one increasing list per label

    value energy(const std::vector<int>& f) const
    {
        value e = 0;
        for (int p = 0; p < cells; p++) e += data[static_cast<std::size_t>(p * labels + f[p])];
        for (std::size_t k = 0; k < pairs.size(); k++)
            e += weights[k] * V[static_cast<std::size_t>(f[pairs[k][0]] * labels + f[pairs[k][1]])];
        for (std::size_t l = 0; l < label_costs.size(); l++)
            for (int p = 0; p < cells; p++)
                if (f[p] == static_cast<int>(l)) {
                    e += label_costs[l];
                    break;
                }
        return e;
    }

    bool offers(int l, int p) const
    {
        if (candidates.empty()) return true;
        for (int c : candidates[static_cast<std::size_t>(l)])
            if (c == p) return true;
        return false;
    }

    /// The lowest energy over every labelling.
    value global_minimum() const
    {
        std::vector<int> f(static_cast<std::size_t>(cells), 0);
        value best = energy(f);
        for (;;) {
            int p = 0;
            while (p < cells && f[p] == labels - 1) f[p++] = 0;
            if (p == cells) return best;
            f[p]++;
            best = std::min(best, energy(f));
        }
    }

    /// The lowest energy of any single expansion of `f` (cells not at a
    /// label that the label is offered to may take it).
    value best_expansion(const std::vector<int>& f) const
    {
        value best = energy(f);
        for (int a = 0; a < labels; a++) {
            std::vector<int> movable;
            for (int p = 0; p < cells; p++)
                if (f[p] != a && offers(a, p)) movable.push_back(p);
            for (std::uint32_t subset = 1; subset < (1u << movable.size()); subset++) {
                std::vector<int> g = f;
                for (std::size_t i = 0; i < movable.size(); i++)
                    if (subset >> i & 1) g[movable[i]] = a;
                best = std::min(best, energy(g));
            }
        }
        return best;
    }

    /// The lowest energy of any single swap of `f`.
    value best_swap(const std::vector<int>& f) const
    {
        value best = energy(f);
        for (int a = 0; a < labels; a++)
            for (int b = a + 1; b < labels; b++) {
                std::vector<int> movable;
                for (int p = 0; p < cells; p++)
                    if ((f[p] == a && offers(b, p)) || (f[p] == b && offers(a, p))) movable.push_back(p);
                for (std::uint32_t subset = 1; subset < (1u << movable.size()); subset++) {
                    std::vector<int> g = f;
                    for (std::size_t i = 0; i < movable.size(); i++)
                        if (subset >> i & 1) g[movable[i]] = f[movable[i]] == a ? b : a;
                    best = std::min(best, energy(g));
                }
            }
        return best;
    }
};

#endif
