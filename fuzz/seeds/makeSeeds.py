#!/usr/bin/env python3
"""Writes the seed inputs of the sorvane and keldup fuzz targets (the files
next to this script). Each sorvane seed is a request spelled out in the byte
order in which SorvaneCase.h decodes it, so that fuzzing starts from trees
that split; each keldup seed picks one of the trees of GrownTrees.h. Files
named found_* are inputs that fuzzing found, kept as they were found; this
script leaves them alone."""
import os
import random

here = os.path.dirname(os.path.abspath(__file__))


def sorvane_seed(criterion, n, d, labels, categorical=(), single=False, surrogates=0, missing=False, cost=False,
                 custom=False, plans=(), seed=1):
    rnd = random.Random(seed)
    b = []
    b += [200 if single else 0, 0, 0]              # X, Y, W classes
    b += [criterion]                                # criterion choice
    if custom:
        # Parent and kids functions: sound throughout, or (after some sound
        # calls) one of HostFunctionScript's misbehaviours.
        for plan in plans or (None, None):
            b += [0] if plan is None else [255, plan[0], plan[1], 0, 0, 0]
    b += [n, d, labels - 1]
    b += [0] + [255 if j in categorical else 0 for j in range(d)]  # mask
    for j in range(d):                              # X: values from the bytes
        b += [3, 0]
        for _ in range(n):
            if j in categorical:
                b += [rnd.randrange(8)]
            elif missing and rnd.random() < 0.1:
                b += [176]                          # NaN
            else:
                b += [rnd.randrange(44)]
    b += [0] + [0] * n + [0]                        # Y follows predictor 1
    b += [5] + [rnd.randrange(8) for _ in range(n)] + [0]  # W: quarters
    b += [0]                                        # rows: all
    b += [0, 2, 0, 20, 0, 255, surrogates, 0, 0]    # options
    b += [0, 0] * 7                                 # no special values or classes
    b += [5 if cost else 0]                         # cost matrix
    if cost:
        b += [0] * (labels * labels)
    b += [0, 0, 0, 0, 0, 0, 0]                      # tolerance, stream, verbose, counts, interrupt
    return bytes(b)


seeds = {
    "gini_surrogates": sorvane_seed(0, 40, 3, 2, surrogates=2, missing=True),
    "deviance_categorical": sorvane_seed(2, 48, 4, 3, categorical=(2, 3), surrogates=3, missing=True, seed=2),
    "mse_single": sorvane_seed(5, 30, 2, 1, single=True, seed=3),
    "twoing_cost": sorvane_seed(3, 36, 3, 3, cost=True, seed=4),
    "custom": sorvane_seed(7, 20, 2, 2, custom=True, seed=5),
    "custom_raises_then_empty": sorvane_seed(7, 20, 2, 2, custom=True, plans=((1, 5), (3, 3)), seed=6),
    "custom_other_class": sorvane_seed(7, 16, 2, 3, custom=True, plans=((0, 2), None), seed=7),
}
for name, data in seeds.items():
    with open(os.path.join(here, "sorvane", name), "wb") as f:
        f.write(data)
for tree in range(6):
    with open(os.path.join(here, "keldup", "tree%d" % tree), "wb") as f:
        f.write(bytes([tree]))
