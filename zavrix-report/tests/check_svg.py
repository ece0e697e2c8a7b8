#!/usr/bin/env python3
"""Guards against a chart that a browser cannot open or that leaves series
out: draws fixtures with zavrix-report, parses each SVG as XML, and counts
one series per kernel and size in each run's panel, or one per run in each
panel of --compare.

Usage: check_svg.py FIXTURES OUTPUT_DIR PROGRAM [ARG...]
PROGRAM ARG... is the command that starts zavrix-report (an emulator and its
options may come first)."""

import subprocess
import sys
import xml.etree.ElementTree as ET
from pathlib import Path

SVG = "{http://www.w3.org/2000/svg}"
COLUMNS = [(o, kb) for o in ("2", "32") for kb in ("12.8", "128", "12800")]


def draw(program, fixtures, out, *args):
    path = Path(out) / ("chart%s.svg" % "-".join(a.strip("-.") for a in args))
    subprocess.run([*program, "--svg", str(path), *args], cwd=fixtures,
                   check=True, stdout=subprocess.DEVNULL)
    return ET.parse(path).getroot()  # raises on malformed XML


def groups(element, cls):
    return [g for g in element.iter(SVG + "g") if g.get("class") == cls]


def main(fixtures, out, *program):
    failures = []

    def expect(ok, what):
        if not ok:
            failures.append(what)

    # One panel per run, a line per kernel and size over four thread counts.
    root = draw(program, fixtures, out, "grown.txt")
    expect(root.tag == SVG + "svg", "root is not an svg element")
    panels = groups(root, "panel")
    expect(len(panels) == 3, "%d panels for 3 runs" % len(panels))
    for panel in panels:
        series = groups(panel, "series")
        expect([(s.get("data-ops"), s.get("data-kb")) for s in series] == COLUMNS,
               "series of a panel: %s" % [s.attrib for s in series])
        for s in series:
            points = s.find(SVG + "polyline").get("points").split()
            expect(len(points) == 4, "%d points in a line" % len(points))
    texts = " ".join(t.text or "" for t in root.iter(SVG + "text"))
    for needed in ("MFLOPS (log scale)", "threads", "zavrixdpg7 on AMD EPYC",
                   "2 Ops/Word, 12.8 KB", "32 Ops/Word, 12800 KB"):
        expect(needed in texts, "no text %r" % needed)
    # Guards against a log axis that names only its decades: over three
    # decades or fewer every grid line (1, 2 and 5 of each) is labelled.
    labels = [t.text for t in root.iter(SVG + "text")
              if t.get("text-anchor") == "end"][:10]
    expect(labels == ["1k", "2k", "5k", "10k", "20k", "50k", "100k", "200k",
                      "500k", "1M"], "axis labels %s" % labels)

    # A cut run draws what it has: 8 rates in its panel.
    root = draw(program, fixtures, out, "interrupted.txt")
    first = groups(root, "panel")[0]
    points = sum(len(s.find(SVG + "polyline").get("points").split())
                 for s in groups(first, "series"))
    expect(points == 8, "%d points for the 8 rates of a cut run" % points)

    # --compare: a panel per kernel and size, a bar per run and thread count.
    root = draw(program, fixtures, out, "--compare", "grown.txt",
                "verdicts.txt")
    panels = groups(root, "panel")
    expect([(p.get("data-ops"), p.get("data-kb")) for p in panels] == COLUMNS,
           "compare panels: %s" % [p.attrib for p in panels])
    for panel in panels:
        series = groups(panel, "series")
        expect(len(series) == 8, "%d series for 8 runs" % len(series))
        for s in series:
            bars = len(s.findall(SVG + "rect"))
            expect(bars == 4, "%d bars in a series" % bars)

    # Legend entries side by side must not run into each other, however
    # long their labels: at most 7 pixels a character at 12 pixels.
    root = draw(program, fixtures, out, "--compare", "grown.txt",
                "aarch64.txt", "verdicts.txt")
    rows = {}
    for entry in groups(root, "legend"):
        text = entry.find(SVG + "text")
        rows.setdefault(text.get("y"), []).append(
            (float(entry.find(SVG + "rect").get("x")),
             float(text.get("x")) + 7 * len(text.text)))
    expect(len(rows) >= 4, "%d legend rows for 9 runs" % len(rows))
    # Guards against bars whose lengths do not compare (a log axis that
    # starts at 10k), a legend that names no node, and a chart that keeps
    # its width in a smaller window.
    labels = [t.text for t in groups(root, "panel")[0].iter(SVG + "text")
              if t.get("text-anchor") == "end"]
    expect("0" in labels and "MFLOPS (log scale)" not in " ".join(
        t.text or "" for t in root.iter(SVG + "text")),
        "the bars' axis does not start at 0: %s" % labels)
    legend = [e.find(SVG + "text").text for e in groups(root, "legend")]
    expect(legend[0].startswith("1: zavrixg7 on AMD EPYC, fixtures · "),
           "the legend names no node: %s" % legend[0])
    expect(root.get("width") is None and root.get("viewBox"),
           "a fixed width: %s" % root.attrib)

    # More runs than colours: no two fills alike.
    root = draw(program, fixtures, out, "--compare", *["grown.txt"] * 11)
    fills = [s.get("fill") for s in groups(groups(root, "panel")[0], "series")]
    expect(len(fills) == 32 and len(set(fills)) == 32,
           "fills of 32 runs: %s" % fills)
    for y, entries in rows.items():
        entries.sort()
        for (_, end), (start, _) in zip(entries, entries[1:]):
            expect(end < start, "legend entries overlap at y=%s" % y)

    # --fleet: a panel per program and processor, a bar per node in it, the
    # failed node marked, the threshold drawn.
    fleet = Path(out) / "fleet"
    for node, file in (("n1", "grown.txt"), ("n2", "grown.txt"),
                       ("n3", "grown.txt"), ("n4", "verdicts.txt")):
        (fleet / node).mkdir(parents=True, exist_ok=True)
        (fleet / node / "ZAVRIX.txt").write_bytes(
            (Path(fixtures) / file).read_bytes())
    path = Path(out) / "chart-fleet.svg"
    status = subprocess.run([*program, "--fleet", "--svg", str(path),
                             str(fleet)], stdout=subprocess.DEVNULL).returncode
    expect(status == 3, "--fleet with a failed node exits %d" % status)
    root = ET.parse(path).getroot()
    panels = {(p.get("data-program"), p.get("data-processor")): p
              for p in groups(root, "panel")}
    single = panels.get(("zavrixg7", "AMD EPYC"))
    expect(single is not None, "no zavrixg7 panel: %s" % list(panels))
    if single is not None:
        bars = [r for r in single.iter(SVG + "rect")
                if (r.get("class") or "").startswith("node ")]
        expect(len(bars) == 4, "%d bars for 4 nodes" % len(bars))
        expect(sum(r.get("class") == "node failed" for r in bars) == 1,
               "not one failed bar")
        expect(any(l.get("class") == "threshold"
                   for l in single.iter(SVG + "line")), "no threshold line")

    for f in failures:
        print("FAIL:", f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:]))
