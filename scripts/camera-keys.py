#!/usr/bin/env python3
"""Writes the camera tracks of one timeline section from a path and a point of interest.

    scripts/camera-keys.py --pos "0:-30,12,0 16:-20,8,-10" --look "0:0,3,0 16:-2,3,-4" \
        [--roll "0:0 16:0.1"] [--ease start|end|both|none] [--step 2]

Each list is TIME:VALUE keys in beats from the section's start. The camera position
follows a smooth spline through --pos; every --step beats (and at every key) the yaw and
pitch that look from the camera at the point of interest (itself a spline through --look)
are keyed, so the subject stays framed however the camera moves. The printed lines
(uOrigin.x/y/z and uAngles.x/y/z) replace those of the section in content/timeline.txt.

Angles follow the frame driver: pitch x > 0 looks up, yaw y turns from +z towards +x, so
the view direction is (sin y cos x, sin x, cos y cos x).
"""
import argparse
import math
import sys


def parse_keys(text, width):
    keys = []
    for item in text.split():
        time, _, value = item.partition(":")
        values = [float(v) for v in value.split(",")]
        if len(values) != width:
            sys.exit(f"camera-keys: '{item}' needs {width} value(s)")
        keys.append((float(time), values))
    keys.sort(key=lambda k: k[0])
    if not keys:
        sys.exit("camera-keys: empty key list")
    return keys


def slopes(times, values, ease):
    """Slope per beat at each key: Catmull-Rom inside, eased (0) or secant at the ends."""
    n = len(times)
    result = []
    for k in range(n):
        if n == 1:
            result.append(0.0)
        elif k == 0:
            result.append(0.0 if ease in ("start", "both") else (values[1] - values[0]) / (times[1] - times[0]))
        elif k == n - 1:
            result.append(0.0 if ease in ("end", "both") else (values[k] - values[k - 1]) / (times[k] - times[k - 1]))
        else:
            result.append((values[k + 1] - values[k - 1]) / (times[k + 1] - times[k - 1]))
    return result


def evaluate(times, values, m, t):
    if len(times) == 1 or t <= times[0]:
        return values[0]
    if t >= times[-1]:
        return values[-1]
    k = 1
    while t > times[k]:
        k += 1
    t0, t1 = times[k - 1], times[k]
    span = t1 - t0
    u = (t - t0) / span
    y0, y1, m0, m1 = values[k - 1], values[k], m[k - 1] * span, m[k] * span
    d = y1 - y0
    c2 = 3 * d - 2 * m0 - m1
    c3 = m0 + m1 - 2 * d
    return ((c3 * u + c2) * u + m0) * u + y0


class Spline:
    def __init__(self, keys, ease):
        self.times = [k[0] for k in keys]
        self.width = len(keys[0][1])
        self.values = [[k[1][c] for k in keys] for c in range(self.width)]
        self.m = [slopes(self.times, self.values[c], ease) for c in range(self.width)]

    def at(self, t):
        return [evaluate(self.times, self.values[c], self.m[c], t) for c in range(self.width)]


def fmt(v):
    text = f"{v:.4f}".rstrip("0").rstrip(".")
    return "0" if text in ("-0", "") else text


def curve_line(name, times, values, ease):
    m = slopes(times, values, ease)
    keys = []
    for k, (t, v) in enumerate(zip(times, values)):
        before = m[k] * (t - times[k - 1]) if k > 0 else 0.0
        after = m[k] * (times[k + 1] - t) if k + 1 < len(times) else 0.0
        keys.append(f"({fmt(before)}, {fmt(t)}, {fmt(v)}, {fmt(after)})")
    if all(abs(v - values[0]) < 1e-6 for v in values):
        keys = [f"(0, 0, {fmt(values[0])}, 0)"]
    return f"{name:<22} " + " ".join(keys)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--pos", required=True)
    parser.add_argument("--look", required=True)
    parser.add_argument("--roll", default="0:0")
    parser.add_argument("--ease", default="none", choices=["start", "end", "both", "none"])
    parser.add_argument("--step", type=float, default=2.0)
    parser.add_argument("--section", type=int, help="replace that section's camera lines in --timeline")
    parser.add_argument("--timeline", default="content/timeline.txt")
    parser.add_argument("--angles-only", action="store_true", help="leave the uOrigin lines as they are")
    args = parser.parse_args()

    pos_keys = parse_keys(args.pos, 3)
    pos = Spline(pos_keys, args.ease)
    look = Spline(parse_keys(args.look, 3), args.ease)
    roll = Spline(parse_keys(args.roll, 1), args.ease)

    start, end = pos_keys[0][0], pos_keys[-1][0]
    samples = sorted({start, end, *pos.times, *[start + i * args.step for i in range(int((end - start) / args.step) + 1)]})
    samples = [t for t in samples if start <= t <= end]

    pitches, yaws = [], []
    for t in samples:
        p, q = pos.at(t), look.at(t)
        d = [q[i] - p[i] for i in range(3)]
        yaw = math.atan2(d[0], d[2])
        if yaws:  # no jump of a whole turn between keys
            while yaw - yaws[-1] > math.pi:
                yaw -= 2 * math.pi
            while yaw - yaws[-1] < -math.pi:
                yaw += 2 * math.pi
        yaws.append(yaw)
        pitches.append(math.atan2(d[1], math.hypot(d[0], d[2])))

    lines = [] if args.angles_only else [
        curve_line(f"uOrigin.{axis}", pos.times, pos.values[c], args.ease) for c, axis in enumerate("xyz")]
    lines += [curve_line("uAngles.x", samples, pitches, args.ease), curve_line("uAngles.y", samples, yaws, args.ease),
              curve_line("uAngles.z", roll.times, roll.values[0], args.ease)]
    if args.section is None:
        print("\n".join(lines))
    else:
        replace_in_timeline(args.timeline, args.section, lines)


def replace_in_timeline(path, section, lines):
    """Swaps the section's uOrigin and uAngles lines for the new ones, in place."""
    with open(path) as f:
        text = f.read().split("\n")
    by_name = {line.split()[0]: line for line in lines}
    current = None
    replaced = 0
    for i, line in enumerate(text):
        words = line.split()
        if words[:1] == ["section"]:
            current = int(words[1])
        elif current == section and words and words[0] in by_name:
            comment = line[line.index("#"):] if "#" in line else ""
            text[i] = by_name[words[0]] + (" " + comment if comment else "")
            replaced += 1
    if replaced != len(lines):
        sys.exit(f"camera-keys: section {section} of {path} has {replaced} of the {len(lines)} camera lines")
    with open(path, "w") as f:
        f.write("\n".join(text))


if __name__ == "__main__":
    main()
