"""Camera fitting of the pictures of tools/paraview-picture.py, in plain Python
so that it can be checked without ParaView.

A parallel camera looking along one axis shows a rectangle of the picture's
aspect ratio; fit() gives the focal point and the parallel scale (half the
shown height, in metres) that show the whole extent of the data across the
two other axes, whatever the grid's own aspect ratio, with a margin.
"""

# The two axes seen in each picture: plan (from above: x, y), longitudinal
# section (from the side: x, z), cross-section (from downstream: y, z).
AXES = {"plan": (0, 1), "long": (0, 2), "cross": (1, 2)}


def fit(bounds, view, width, height, margin=0.05):
    """bounds: (x0, x1, y0, y1, z0, z1); view: a key of AXES; width, height:
    the picture in pixels. Returns (focal point (x, y, z), parallel scale)."""
    a, b = AXES[view]
    lo = [bounds[0], bounds[2], bounds[4]]
    hi = [bounds[1], bounds[3], bounds[5]]
    centre = tuple(0.5 * (lo[n] + hi[n]) for n in range(3))
    across = max(hi[a] - lo[a], 0.0)
    up = max(hi[b] - lo[b], 0.0)
    # The half height that holds the extent up the picture, and the one that
    # holds the extent across it at the picture's aspect ratio.
    half = max(0.5 * up, 0.5 * across * height / float(width))
    if half <= 0.0:
        half = 1.0
    return centre, half * (1.0 + 2.0 * margin)


def shown(bounds, view, width, height, margin=0.05):
    """The rectangle (a0, a1, b0, b1) of the two seen axes that the fitted
    camera shows."""
    centre, scale = fit(bounds, view, width, height, margin)
    a, b = AXES[view]
    half_w = scale * width / float(height)
    return (centre[a] - half_w, centre[a] + half_w, centre[b] - scale, centre[b] + scale)
