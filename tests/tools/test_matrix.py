"""The rows of a test matrix built from the lists of its dimensions.

CI runs a cover in which every pair of values of any two dimensions meets in
at least one row; VX_FULL_MATRIX=1 runs the full product. The same greedy,
deterministic cover as tests/support/TestMatrix.h.
"""
import itertools
import os


def full_product(dims):
    return [list(row) for row in itertools.product(*dims)]


def pairwise_cover(dims):
    sizes = [len(d) for d in dims]
    if len(dims) < 2:
        return full_product(dims)
    open_pairs = set()
    for i, j in itertools.combinations(range(len(dims)), 2):
        for a in range(sizes[i]):
            for b in range(sizes[j]):
                open_pairs.add((i, a, j, b))
    rows = []
    while open_pairs:
        i0, a0, j0, b0 = min(open_pairs)
        row = [-1] * len(dims)
        row[i0], row[j0] = a0, b0
        for d in range(len(dims)):
            if row[d] >= 0:
                continue
            best, best_gain = 0, -1
            for v in range(sizes[d]):
                gain = sum(1 for e in range(len(dims)) if e != d and row[e] >= 0 and
                           ((e, row[e], d, v) if e < d else (d, v, e, row[e])) in open_pairs)
                if gain > best_gain:
                    best, best_gain = v, gain
            row[d] = best
        for i, j in itertools.combinations(range(len(dims)), 2):
            open_pairs.discard((i, row[i], j, row[j]))
        rows.append(row)
    return [[dims[d][v] for d, v in enumerate(row)] for row in rows]


def matrix_rows(dims, named=()):
    """The rows to run now: the full product on request, else the pair cover
    plus the named cells (tuples of values) not already in it."""
    rows = full_product(dims) if os.environ.get("VX_FULL_MATRIX") == "1" else pairwise_cover(dims)
    for cell in named:
        if list(cell) not in rows:
            rows.append(list(cell))
    return rows


if __name__ == "__main__":
    import sys
    dims = [list(range(int(n))) for n in sys.argv[1:]] or [list(range(13)), list(range(4)), list(range(4)),
                                                          list(range(4)), list(range(2))]
    cover = pairwise_cover(dims)
    met = {(i, r[i], j, r[j]) for r in cover for i, j in itertools.combinations(range(len(dims)), 2)}
    want = sum(len(dims[i]) * len(dims[j]) for i, j in itertools.combinations(range(len(dims)), 2))
    assert len(met) == want, (len(met), want)
    print(f"{len(cover)} rows cover all {want} pairs of a product of {len(full_product(dims))}")
