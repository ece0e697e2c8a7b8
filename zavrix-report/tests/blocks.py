"""Results-file text made for the reader's script tests from a fixture."""

import re


def scaled(text, scale, note=None, rows="1248"):
    """text with every rate of the rows of these thread counts times scale
    (rounded), and, where note is given, every note line's text replaced by
    it."""
    out, rates = [], False
    for line in text.splitlines(keepends=True):
        if line.startswith(" MFLOPS"):
            rates = True
        elif line.startswith(" Results"):
            rates = False
        elif rates and re.match(r" [%s]T " % rows, line):
            cells = line.split()
            line = " %-3s" % cells[0] + "".join(
                "%8d" % round(int(c) * scale) for c in cells[1:]) + "\n"
        elif note is not None and line.startswith("Additional information"):
            line = "Additional information - %s\n" % note
        out.append(line)
    return "".join(out)
