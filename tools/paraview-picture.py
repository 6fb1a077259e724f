# Picture of a velocity field from the VTK files of a batch run, made with
# ParaView's own Python (Debian packages paraview, python3-paraview, xvfb):
#   cd my-case && tarno --batch --vtk
#   xvfb-run -a pvbatch /path/to/tools/paraview-picture.py flow.vts picture.png
# The node level in the middle of the water column coloured by the speed, with arrows of the velocity, seen from above (x along the flow).
import sys

from paraview.simple import (Calculator, CellDatatoPointData, ColorBy, GetActiveViewOrCreate,
                             GetColorTransferFunction, GetScalarBar, Glyph, OpenDataFile, Render,
                             SaveScreenshot, Show, ExtractSubset)

source = sys.argv[1] if len(sys.argv) > 1 else "flow.vts"
picture = sys.argv[2] if len(sys.argv) > 2 else "velocity.png"
width, height = 1600, 420

data = OpenDataFile(source)
data.UpdatePipeline()
(x0, x1, y0, y1, z0, z1) = data.GetDataInformation().GetBounds()

(i0, i1, j0, j1, k0, k1) = data.GetDataInformation().GetExtent()

# Node values from the cell values, so that the section is shaded smoothly;
# the section is the node level in the middle of the water column, which
# follows the bed where the basin deepens.
points = CellDatatoPointData(Input=data)
speed = Calculator(Input=points, ResultArrayName="speed", Function="mag(velocity)")
section = ExtractSubset(Input=speed)
section.VOI = [i0, i1, j0, j1, (k0 + k1) // 2, (k0 + k1) // 2]

view = GetActiveViewOrCreate("RenderView")
view.ViewSize = [width, height]
view.OrientationAxesVisibility = 0
try:
    view.UseColorPaletteForBackground = 0
except AttributeError:
    pass
view.Background = [1.0, 1.0, 1.0]

shown = Show(section, view)
ColorBy(shown, ("POINTS", "speed"))
lut = GetColorTransferFunction("speed")
lut.ApplyPreset("Turbo", True)
shown.SetScalarBarVisibility(view, True)
bar = GetScalarBar(lut, view)
bar.Title = "speed [m/s]"
bar.ComponentTitle = ""
bar.TitleColor = [0, 0, 0]
bar.LabelColor = [0, 0, 0]
bar.Orientation = "Horizontal"
bar.WindowLocation = "Any Location"
bar.Position = [0.35, 0.05]
bar.ScalarBarLength = 0.3

arrows = Glyph(Input=section, GlyphType="Arrow")
arrows.OrientationArray = ["POINTS", "velocity"]
arrows.ScaleArray = ["POINTS", "speed"]
arrows.ScaleFactor = 3.0
arrows.GlyphMode = "Every Nth Point"
arrows.Stride = 1
glyphs = Show(arrows, view)
ColorBy(glyphs, None)
glyphs.AmbientColor = [0.1, 0.1, 0.1]
glyphs.DiffuseColor = [0.1, 0.1, 0.1]

# Seen from above, the whole length across the picture, the section in the
# upper part and the colour bar below it.
Render(view)
cx, cy = 0.5 * (x0 + x1), 0.5 * (y0 + y1) - 0.08 * (x1 - x0)
camera = view.GetActiveCamera()
camera.SetParallelProjection(True)
camera.SetFocalPoint(cx, cy, z0)
camera.SetPosition(cx, cy, z1 + 100.0)
camera.SetViewUp(0.0, 1.0, 0.0)
camera.SetParallelScale(0.53 * (x1 - x0) * height / width)
Render(view)
SaveScreenshot(picture, view, ImageResolution=[width, height])
print("wrote", picture)
