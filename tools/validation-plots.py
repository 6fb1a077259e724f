#!/usr/bin/env python3
"""Pictures of the sediment validation for docs/validation.md.

Runs the validation cases (the test program sediment_validation_test of a
build folder) with TARNO_VALIDATION_OUT set, then draws the numbers they
write with matplotlib (Debian: python3-matplotlib).

    tools/validation-plots.py [build dir]      (default: build)
"""
import csv
import os
import subprocess
import sys
import tempfile

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402

root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
build = sys.argv[1] if len(sys.argv) > 1 else os.path.join(root, "build")
out = tempfile.mkdtemp()
env = dict(os.environ, TARNO_VALIDATION_OUT=out)
subprocess.run([os.path.join(build, "sediment_validation_test"),
                "--gtest_filter=SettlingBasin.Trap*:SuspendedProfile.*"], env=env, check=True,
               stdout=subprocess.DEVNULL)

rows = list(csv.DictReader(open(os.path.join(out, "basin.csv"))))
fig, ax = plt.subplots(figsize=(7, 4))
classes = sorted({int(r["class"]) for r in rows})
width = 0.18
for n, (key, label) in enumerate([("model", "model, 9 levels"), ("model17", "model, 17 levels"),
                                  ("dobbins_camp", "Dobbins-Camp turbulent basin"),
                                  ("hazen", "Hazen ideal basin")]):
    values = []
    for c in classes:
        levels = "17" if key == "model17" else "9"
        r = next(r for r in rows if int(r["class"]) == c and r["levels"] == levels)
        values.append(float(r["model" if key == "model17" else key]))
    ax.bar([c + (n - 1.5) * width for c in classes], values, width, label=label)
ax.set_xticks(classes)
ax.set_xticklabels(["w = 3 mm/s", "w = 8 mm/s", "w = 20 mm/s"])
ax.set_ylabel("trap efficiency, first round")
ax.set_ylim(0, 1.1)
ax.legend(loc="upper left", fontsize=8)
ax.set_title("Clean settling basin 60 m x 10 m x 2 m, 6 m3/s")
fig.tight_layout()
target = os.path.join(root, "docs", "validation-basin.png")
fig.savefig(target, dpi=110)
print("wrote", target)

rows = list(csv.DictReader(open(os.path.join(out, "profile.csv"))))
fig, axes = plt.subplots(1, 2, figsize=(8, 4.5), sharey=True)
for ax, levels in zip(axes, ["9", "17"]):
    r = [x for x in rows if x["levels"] == levels]
    z = [float(x["z_over_h"]) for x in r]
    ax.plot([float(x["equilibrium"]) for x in r], z, "-", label="equilibrium of the model's diffusivity")
    ax.plot([float(x["rouse"]) for x in r], z, "--", label="Rouse, same mean over 0.1..0.6 h")
    ax.plot([float(x["model"]) for x in r], z, "o", label="model")
    ax.set_xscale("log")
    ax.set_xlabel("concentration (volume)")
    ax.set_title(levels + " levels")
axes[0].set_ylabel("z / h")
axes[0].legend(fontsize=7, loc="upper right")
fig.suptitle("Suspended profile, Rouse number 0.49, 200 m reach")
fig.tight_layout()
target = os.path.join(root, "docs", "validation-profile.png")
fig.savefig(target, dpi=110)
print("wrote", target)
