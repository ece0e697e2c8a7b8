#!/usr/bin/env python3
"""Guards against a chart that a browser cannot open or that leaves series
out: draws fixtures with zavrix-report, parses each SVG as XML, and counts
one series per kernel and size in each run's panel, or one per run in each
panel of --compare.

Usage: check_svg.py FIXTURES OUTPUT_DIR PROGRAM [ARG...]
PROGRAM ARG... is the command that starts zavrix-report (an emulator and its
options may come first)."""

import re
import shutil
import subprocess
import sys
import xml.etree.ElementTree as ET
from pathlib import Path

from blocks import scaled

SVG = "{http://www.w3.org/2000/svg}"
COLUMNS = [(o, kb) for o in ("2", "32") for kb in ("12.8", "128", "12800")]


def draw(program, fixtures, out, *args):
    path = Path(out) / ("chart%s.svg" % "-".join(Path(a).name.strip("-.")
                                                 for a in args))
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
    expect(len({e[2] for e in legend_entries(root)}) >= 4,
           "fewer than 4 legend rows for 9 runs")
    check_legend_layout(root, expect)
    # Guards against bars whose lengths do not compare (a log axis that
    # starts at 10k), a legend that names no node, and a chart that keeps
    # its width in a smaller window.
    labels = [t.text for t in groups(root, "panel")[0].iter(SVG + "text")
              if t.get("text-anchor") == "end"]
    expect("0" in labels and "MFLOPS (log scale)" not in " ".join(
        t.text or "" for t in root.iter(SVG + "text")),
        "the bars' axis does not start at 0: %s" % labels)
    legend = [e[4] for e in legend_entries(root)]
    expect(legend[0].startswith("1: zavrixg7 on AMD EPYC, fixtures · "),
           "the legend names no node: %s" % legend[0])
    expect(root.get("width") is None and root.get("viewBox"),
           "a fixed width: %s" % root.attrib)

    # More runs than colours: no two fills alike.
    root = draw(program, fixtures, out, "--compare", *["grown.txt"] * 11)
    fills = [s.get("fill") for s in groups(groups(root, "panel")[0], "series")]
    expect(len(fills) == 32 and len(set(fills)) == 32,
           "fills of 32 runs: %s" % fills)

    # Guards against names cut to fit, which shows two machines alike: the
    # processors and the nodes differ only after a long common prefix.
    template = "".join((Path(fixtures) / "grown.txt").read_text().splitlines(
        True)[:52])
    runs = Path(out) / "xeon.txt"
    runs.write_text("".join(
        scaled(template.replace("AMD EPYC", "Intel(R) Xeon(R) Platinum %s CPU"
                                " @ 2.30GHz" % model), 1, "node=" + node)
        for model, node in (("8380", "gpu-node-101"),
                            ("8358", "gpu-node-102"))))
    models = (("8380", "gpu-node-101"), ("8358", "gpu-node-102"))
    root = draw(program, fixtures, out, "--compare", str(runs))
    check_legend_layout(root, expect)
    legend = [e[4] for e in legend_entries(root)]
    for i, (model, node) in enumerate(models):
        label = ("%d: zavrixg7 on Intel(R) Xeon(R) Platinum %s CPU @ 2.30GHz, "
                 "%s · 2026-12-22 06:23:32 · ok · node=%s" % (i + 1, model,
                                                             node, node))
        expect(legend[i:i + 1] == [label], "legend %s, not %r" % (legend,
                                                                  label))
    # The lines chart: its panels' titles whole, on lines within the panel
    # (520 pixels, at most 10 a bold character), the node under them.
    root = draw(program, fixtures, out, str(runs))
    for panel, (model, node) in zip(groups(root, "panel"), models):
        title = [t.text for t in panel.iter(SVG + "text")
                 if t.get("font-weight") == "bold"]
        expect(" ".join(title) == "zavrixg7 on Intel(R) Xeon(R) Platinum %s "
               "CPU @ 2.30GHz" % model and
               all(10 * len(line) <= 520 for line in title),
               "a panel's title: %s" % title)
        expect(any((t.text or "").startswith(node + " · ")
                   for t in panel.iter(SVG + "text")),
               "a panel that names no node %s" % node)
    # Guards against a title of three lines or more whose last lines and
    # the line under them run into the plot: each lies below the legend and
    # the row above, above its panel's frame.
    long_name = "Intel(R) Xeon(R) Platinum 8380 CPU @ 2.30GHz" + (
        " and the words of a vendor who had more to say" * 2)
    runs.write_text(runs.read_text() + scaled(
        template.replace("AMD EPYC", long_name), 1, "node=gpu-node-103"))
    root = draw(program, fixtures, out, str(runs))
    def ys(element):
        return [float(t.get("y")) for t in element.iter(SVG + "text")
                if t.get("y")]
    floor = max(y for e in groups(root, "legend") for y in ys(e))
    panels = [(p, min(float(r.get("y")) for r in p.iter(SVG + "rect")
                      if r.get("stroke") == "#444"))
              for p in groups(root, "panel")]
    for panel, frame in panels:
        texts = list(panel.iter(SVG + "text"))
        bold = [t.get("font-weight") == "bold" for t in texts]
        heads = [float(t.get("y"))
                 for t in texts[:len(bold) - bold[::-1].index(True) + 1]]
        lowest = max([floor] + [max(ys(p)) for p, f in panels if f < frame])
        expect(len(heads) >= 2 and min(heads) - 12 > lowest and
               max(heads) + 4 < frame,
               "a panel's title lines at %s, between %s and its frame at %s"
               % (heads, lowest, frame))

    # Guards against a chart that no reader opens: a node named in its note
    # with characters that XML cannot hold (U+FFFF, U+FFFE) is drawn with
    # '?' for them.
    runs.write_text(scaled(template, 1, "node=n\uffffx\ufffe"),
                    encoding="utf-8")
    root = draw(program, fixtures, out, str(runs))
    expect(any((t.text or "").startswith("n?x? · ")
               for t in root.iter(SVG + "text")), "no node n?x? drawn")

    # --fleet: a panel per program and processor, a bar per node in it, the
    # failed node marked, the threshold drawn; a folder named with
    # characters that XML cannot hold.
    fleet = Path(out) / "fleet"
    shutil.rmtree(fleet, ignore_errors=True)
    for node, file in (("n1", "grown.txt"), ("n2", "grown.txt"),
                       ("n\uffff3", "grown.txt"), ("n4", "verdicts.txt")):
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

    check_large_fleet(program, fixtures, out, expect)

    for f in failures:
        print("FAIL:", f)
    return 1 if failures else 0


def legend_entries(root):
    """Each legend entry's left edge and the right edge of its longest line
    (at most 7 pixels a character), the y of its first line and of its
    last, and its lines joined."""
    entries = []
    for entry in groups(root, "legend"):
        texts = entry.findall(SVG + "text")
        swatch = entry.find(SVG + "rect")
        if swatch is None:
            swatch = entry.find(SVG + "line")
        entries.append((float(swatch.get("x", swatch.get("x1"))),
                        max(float(t.get("x")) + 7 * len(t.text)
                            for t in texts),
                        float(texts[0].get("y")), float(texts[-1].get("y")),
                        " ".join(t.text for t in texts)))
    return entries


def check_legend_layout(root, expect):
    """Legend entries side by side do not run into each other, nor into the
    row under them, nor out of the chart."""
    entries = legend_entries(root)
    width = float(root.get("viewBox").split()[2])
    rows = sorted({e[2] for e in entries})
    for y, below in zip(rows, rows[1:]):
        row = sorted(e for e in entries if e[2] == y)
        for (_, end, *_), (start, *_) in zip(row, row[1:]):
            expect(end < start, "legend entries overlap at y=%s" % y)
        expect(max(e[3] for e in row) + 12 <= below,
               "legend rows at y=%s and %s overlap" % (y, below))
    expect(all(e[1] <= width for e in entries), "a legend line past the edge")


def large_fleet(fixtures, out):
    """A fleet of 150 nodes of job 7 under out: the folders of 144 of them,
    a job record of zavrix-srun and an --expect list; the nodes' names share
    a long prefix. Returns the folder, the list and each node not ok with
    its status."""
    ok = "".join((Path(fixtures) / "grown.txt").read_text().splitlines(
        True)[:52])  # zavrixg7 on AMD EPYC
    failed = "".join((Path(fixtures) / "verdicts.txt").read_text().splitlines(
        True)[52:104])  # the same, with a check value of 0
    name = "gpu-node-%03d".__mod__
    statuses = {name(i): "failed" for i in (7, 42, 99)}
    statuses.update({name(i): "slow" for i in (3, 60, 120, 121)})
    statuses[name(88)] = "incomplete"
    statuses.update({name(i): "hung" for i in (149, 150)})
    statuses.update({name(i): "missing" for i in (145, 146, 147, 148)})
    fleet = Path(out) / "fleet150"
    for i in range(1, 145):
        node, status = name(i), statuses.get(name(i), "ok")
        (fleet / node).mkdir(parents=True, exist_ok=True)
        note = "node=%s job=7" % node
        text = {"failed": scaled(failed, 1, note),
                "slow": scaled(ok, 0.6, note),
                # Cut after the processor, before the note: no job, judged.
                "incomplete": "".join(ok.splitlines(True)[:40])}.get(
            status, scaled(ok, 0.9 + (i * 37 % 100) / 500, note))
        (fleet / node / "ZAVRIX.txt").write_text(text)
    (fleet / "zavrix-srun-job-7.txt").write_text(
        "# zavrix-srun 1: how each node of job 7 ended\n"
        "job=7 date=2099-01-01T00:00:00 runs=1 timeout=300\n" + "".join(
            "%s\t%s\t%s\n" % (name(i), *{
                "hung": ("hung", "timed out after 300 s in run 1 of 1"),
                "missing": ("missing", "its task did not start")}.get(
                statuses.get(name(i)), ("ok", "finished in 9 s")))
            for i in range(1, 151) if i not in (146, 147, 148)))
    expected = Path(out) / "fleet150.txt"
    expected.write_text("".join(name(i) + "\n" for i in range(1, 149)))
    return fleet, expected, statuses


def check_large_fleet(program, fixtures, out, expect):
    """Guards against a fleet chart that names nobody at scale: nodes not ok
    known only by a tooltip, the missing and hung nodes not drawn, counts
    that leave nodes out."""
    fleet, expected, statuses = large_fleet(fixtures, out)
    path = Path(out) / "chart-fleet150.svg"
    command = [*program, "--fleet", "--expect", str(expected), str(fleet)]
    text = subprocess.run(command, capture_output=True, text=True).stdout
    subprocess.run([*command, "--svg", str(path)], stdout=subprocess.DEVNULL)
    root = ET.parse(path).getroot()
    # What the chart shows, tooltips (title elements) left out.
    visible = [t.text or "" for t in root.iter(SVG + "text")]
    for node, status in sorted(statuses.items()):
        expect(any(re.search(r"\b%s\b" % status, line) and
                   re.search(r"\b%s\b" % node, line) for line in visible),
               "%s, %s, not named in the chart's text" % (node, status))
    # The chart's count per status is the summary's, and adds up.
    counts = re.findall(r"^150 nodes: .*", text, re.M)
    expect(counts and counts[-1] == "150 nodes: 3 failed, 2 hung, 4 missing, "
           "4 slow, 1 incomplete, 136 ok, 0 not judged",
           "the summary's counts: %s" % counts)
    shown = [t.text for t in root.iter(SVG + "text")
             if t.get("class") == "status"]
    expect(counts and shown and shown[0] == counts[-1],
           "the chart's counts %s, the summary's %s" % (shown, counts))
    for panel in groups(root, "panel"):
        bars = [r.get("class") for r in panel.iter(SVG + "rect")
                if (r.get("class") or "").startswith("node ")]
        title = [t.text for t in panel.iter(SVG + "text")][1]
        numbers = [int(n) for n in re.findall(r"(\d+) \w+", title)]
        expect(numbers and numbers[0] == len(bars) == sum(numbers[1:]),
               "a panel of %d bars counts %s" % (len(bars), title))


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:]))
