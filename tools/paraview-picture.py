# The standard pictures of a batch run from its VTK files, made with
# ParaView's own Python (Debian packages paraview, python3-paraview, xvfb):
#   cd my-case && tarno --batch --vtk
#   xvfb-run -a pvbatch /path/to/tools/paraview-picture.py [case-dir] [prefix]
# writes prefix-plan.png (the middle level coloured by the speed, with
# arrows), prefix-long.png (the section along the flow at mid width),
# prefix-cross.png (the section across it at mid length) and, when the run
# wrote "bed.vts", prefix-bed.png (the bed coloured by its change). The camera
# of every picture is fitted to the bounds of the data (tools/paraview_fit.py),
# so a long channel and a wide basin both fill the picture.
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import paraview_fit  # noqa: E402
from paraview.simple import (Calculator, CellDatatoPointData, ColorBy, Delete,  # noqa: E402
                             GetActiveViewOrCreate, GetColorTransferFunction, GetScalarBar,
                             Glyph, Hide, OpenDataFile, Render, SaveScreenshot, Show, Slice)

case = sys.argv[1] if len(sys.argv) > 1 else "."
prefix = sys.argv[2] if len(sys.argv) > 2 else "picture"
width, height = 1600, 800


def first(*names):
    for n in names:
        p = os.path.join(case, n)
        if os.path.exists(p):
            return p
    return None


view = GetActiveViewOrCreate("RenderView")
view.ViewSize = [width, height]
view.OrientationAxesVisibility = 0
try:
    view.UseColorPaletteForBackground = 0
except AttributeError:
    pass
view.Background = [1.0, 1.0, 1.0]


def colour_bar(shown, array, title):
    ColorBy(shown, ("POINTS", array))
    lut = GetColorTransferFunction(array)
    lut.ApplyPreset("Turbo", True)
    shown.RescaleTransferFunctionToDataRange(True, False)
    shown.SetScalarBarVisibility(view, True)
    bar = GetScalarBar(lut, view)
    bar.Title = title
    bar.ComponentTitle = ""
    bar.TitleColor = [0, 0, 0]
    bar.LabelColor = [0, 0, 0]
    bar.Orientation = "Horizontal"
    bar.WindowLocation = "Any Location"
    bar.Position = [0.35, 0.02]
    bar.ScalarBarLength = 0.3


def camera_for(bounds, which):
    # Along z for the plan, along y for the longitudinal section, along x for
    # the cross-section; the picture keeps a strip at the bottom for the bar.
    centre, scale = paraview_fit.fit(bounds, which, width, int(height * 0.85))
    along = {"plan": (0.0, 0.0, 1.0), "long": (0.0, -1.0, 0.0), "cross": (1.0, 0.0, 0.0)}[which]
    up = {"plan": (0.0, 1.0, 0.0), "long": (0.0, 0.0, 1.0), "cross": (0.0, 0.0, 1.0)}[which]
    a, b = paraview_fit.AXES[which]
    fx = list(centre)
    fx[b] -= 0.15 * scale  # room for the colour bar below the data
    reach = 10.0 * max(bounds[1] - bounds[0], bounds[3] - bounds[2], bounds[5] - bounds[4], 1.0)
    camera = view.GetActiveCamera()
    camera.SetParallelProjection(True)
    camera.SetFocalPoint(*fx)
    camera.SetPosition(*[fx[n] + reach * along[n] for n in range(3)])
    camera.SetViewUp(*up)
    camera.SetParallelScale(scale / 0.85)


def save(name):
    Render(view)
    path = "%s-%s.png" % (prefix, name)
    SaveScreenshot(path, view, ImageResolution=[width, height])
    print("wrote", path)


flow_file = first("flow.vtm", "flow.vts")
if flow_file is None:
    sys.exit("no flow.vts or flow.vtm in %s: run tarno --batch --vtk first" % case)
data = OpenDataFile(flow_file)
data.UpdatePipeline()
bounds = data.GetDataInformation().GetBounds()
centre = [0.5 * (bounds[2 * n] + bounds[2 * n + 1]) for n in range(3)]
points = CellDatatoPointData(Input=data)
speed = Calculator(Input=points, ResultArrayName="speed", Function="mag(velocity)")

sections = {"plan": [0.0, 0.0, 1.0], "long": [0.0, 1.0, 0.0], "cross": [1.0, 0.0, 0.0]}
for which, normal in sections.items():
    cut = Slice(Input=speed)
    cut.SliceType = "Plane"
    cut.SliceType.Origin = centre
    cut.SliceType.Normal = normal
    shown = Show(cut, view)
    colour_bar(shown, "speed", "speed [m/s]")
    glyphs = None
    if which == "plan":
        arrows = Glyph(Input=cut, GlyphType="Arrow")
        arrows.OrientationArray = ["POINTS", "velocity"]
        arrows.ScaleArray = ["POINTS", "No scale array"]
        arrows.ScaleFactor = 0.03 * max(bounds[1] - bounds[0], bounds[3] - bounds[2])
        glyphs = Show(arrows, view)
        ColorBy(glyphs, None)
        glyphs.DiffuseColor = [0.1, 0.1, 0.1]
    camera_for(bounds, which)
    save(which)
    Hide(cut, view)
    if glyphs is not None:
        Hide(arrows, view)
        Delete(arrows)
    Delete(cut)
Hide(speed, view)

bed_file = first("bed.vtm", "bed.vts")
if bed_file is not None:
    bed = OpenDataFile(bed_file)
    bed.UpdatePipeline()
    bed_points = CellDatatoPointData(Input=bed)
    shown = Show(bed_points, view)
    colour_bar(shown, "bed_level_change", "bed change [m]")
    camera_for(bed.GetDataInformation().GetBounds(), "plan")
    save("bed")
