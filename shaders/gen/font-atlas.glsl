#version 420
// Stroke-font atlas: 19 x 8 glyph cells in four independent layers (r, g, b, a). Each
// channel holds the distance, in grid units, to the nearest stroke of its layer's glyph
// in the cell, or 99 where that layer's cell is empty; readers threshold it to draw text
// at the stroke weight they want. The glyph strokes are compiled from content/font/.

uniform vec2 uResolution;
layout(location = 0) out vec4 oc;

// @FONT_ARRAYS@

float segmentDistance(vec2 p, vec2 a, vec2 b)
{
    vec2 pa = p - a, ba = b - a;
    // A dot is a segment of length zero; keep it from dividing by zero.
    float h = clamp(dot(pa, ba) / max(dot(ba, ba), 1e-6), 0.0, 1.0);
    return length(pa - ba * h);
}

vec2 gridPoint(int v)
{
    return vec2(v % 17, v / 17);
}

int pointAt(int h)
{
    return points[h >> 2][h & 3];
}

void main()
{
    vec2 e = gl_FragCoord.xy / uResolution * vec2(19.0, 8.0);
    ivec2 cell = clamp(ivec2(floor(e)), ivec2(0), ivec2(18, 7));
    // Grid points 0 to 16 lie inside the cell with a margin of one unit on every side.
    vec2 g = fract(e) * 18.0 - 1.0;

    vec4 distances = vec4(99.0);
    int c = cell.x + cell.y * 19;
    for (int layer = 0; layer < 4; ++layer) {
        float d = 99.0;
        for (int h = first[c][layer]; h < end[c][layer]; ++h) {
            int a = pointAt(h), b = pointAt(h + 1);
            if (a < 0 || b < 0)
                continue;
            d = min(d, segmentDistance(g, gridPoint(a), gridPoint(b)));
        }
        distances[layer] = d;
    }
    oc = distances;
}
