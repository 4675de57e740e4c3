"""Cycles in a dependency graph, for the checks of the module edges.

A graph maps each node to the nodes it depends on; a node named only as a
target counts as one without edges.
"""


def find_cycles(graph):
    """One cycle from each group of nodes that reach each other (Tarjan), as
    the list of its nodes with the first repeated at the end, sorted."""

    def edges(v):
        return sorted(graph.get(v, ()))

    index, low, on_stack, stack, groups = {}, {}, set(), [], []

    def visit(v):
        index[v] = low[v] = len(index)
        stack.append(v)
        on_stack.add(v)
        for w in edges(v):
            if w not in index:
                visit(w)
                low[v] = min(low[v], low[w])
            elif w in on_stack:
                low[v] = min(low[v], index[w])
        if low[v] == index[v]:
            group = set()
            while True:
                w = stack.pop()
                on_stack.discard(w)
                group.add(w)
                if w == v:
                    break
            if len(group) > 1 or v in edges(v):
                groups.append(group)

    for v in sorted(graph):
        if v not in index:
            visit(v)

    cycles = []
    for group in groups:
        start = min(group)
        # The shortest way back to start inside the group.
        paths, queue = {start: [start]}, [start]
        cycle = None
        while queue and cycle is None:
            v = queue.pop(0)
            for w in edges(v):
                if w == start:
                    cycle = paths[v] + [start]
                    break
                if w in group and w not in paths:
                    paths[w] = paths[v] + [w]
                    queue.append(w)
        cycles.append(cycle)
    return sorted(cycles)
