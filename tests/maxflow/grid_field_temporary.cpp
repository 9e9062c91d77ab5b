// A field of a temporary vector would keep a pointer into memory freed at
// the end of the statement, and a solve over it would read whatever lies
// there now: the overload that would take it is deleted, so this must not
// compile.
#include "maxflow/grid_field.h"

#include <vector>

int main()
{
    const maxflow::GridField<int> weights = maxflow::GridField<int>::array(std::vector<int>{1, 2, 3});
    return weights.size == 3 ? 0 : 1;
}
