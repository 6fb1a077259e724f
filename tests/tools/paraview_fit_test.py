"""The camera of the ParaView pictures holds grids of any aspect ratio."""
import os
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "tools"))
import paraview_fit  # noqa: E402


class FitTest(unittest.TestCase):
    CASES = [
        # A long thin channel, a wide basin, a deep shaft, a flat bed.
        (0.0, 2000.0, 0.0, 5.0, -2.0, 0.0),
        (0.0, 10.0, -300.0, 300.0, 0.0, 3.0),
        (5.0, 6.0, 5.0, 6.0, -100.0, 0.0),
        (0.0, 40.0, 0.0, 8.0, 0.0, 0.0),
    ]
    SIZES = [(1600, 420), (800, 800), (400, 1200)]

    def test_every_view_holds_the_whole_extent_and_fills_one_way(self):
        for bounds in self.CASES:
            for view, (a, b) in paraview_fit.AXES.items():
                for w, h in self.SIZES:
                    a0, a1, b0, b1 = paraview_fit.shown(bounds, view, w, h)
                    lo = (bounds[2 * a], bounds[2 * b])
                    hi = (bounds[2 * a + 1], bounds[2 * b + 1])
                    msg = (bounds, view, w, h)
                    self.assertLessEqual(a0, lo[0], msg)
                    self.assertGreaterEqual(a1, hi[0], msg)
                    self.assertLessEqual(b0, lo[1], msg)
                    self.assertGreaterEqual(b1, hi[1], msg)
                    # Not more room than the margin needs on the tighter axis.
                    spans = [(hi[0] - lo[0]) / (a1 - a0), (hi[1] - lo[1]) / (b1 - b0)]
                    if max(spans) > 0:
                        self.assertGreater(max(spans), 0.85, msg)

    def test_the_old_fixed_scale_cut_off_a_wide_grid(self):
        # The fixed scale the script used (0.53 of the length at its own
        # aspect) shows a basin wider than the picture only in part.
        x0, x1, y0, y1 = 0.0, 10.0, -300.0, 300.0
        w, h = 1600, 420
        old_half = 0.53 * (x1 - x0) * h / w
        self.assertLess(2 * old_half, y1 - y0)
        _, a1, b0, b1 = paraview_fit.shown((x0, x1, y0, y1, 0.0, 3.0), "plan", w, h)
        self.assertGreaterEqual(b1 - b0, y1 - y0)


if __name__ == "__main__":
    unittest.main()
