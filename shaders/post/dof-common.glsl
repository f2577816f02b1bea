#version 420
// Depth of field shared by both passes: alpha carries the distance along the view ray.
// Each pass blurs along lines; three directions 60 degrees apart give a hexagonal bokeh.
uniform vec2 uResolution;
uniform float uSeconds;
uniform sampler2D uImages[1];
uniform float uSharpDist = 15.0;
uniform float uSharpRange = 0.0;
uniform float uBlurFalloff = 1000.0;
uniform float uMaxBlur = 16.0;

layout(location = 0) out vec4 focused;

// Taps per line. Taps 0 to 7 fall before the centre, 8 to 15 after it (or on it).
const int kLineTaps = 16;
// The farthest a tap lies from the centre, in units of the radius: (15.5 / 15 - 0.5).
const float kTapReach = 8.0 / 15.0;

// Blur radius in pixels for a depth.
float blurRadius(float z) {
    return uMaxBlur * min(1.0, max(0.0, abs(z - uSharpDist) - uSharpRange) / uBlurFalloff);
}

float dofHash(vec2 v) {
    v = fract(v * vec2(5.3987, 5.4421));
    v += dot(v.yx, v.xy + vec2(21.5351, 14.3137));
    return fract(v.x * v.y * 95.4307);
}

// Tap i of 16 along a line: its jittered offset, in units of the radius.
float lineBlurOffset(vec2 uv, int i) {
    return (float(i) + dofHash(uv + vec2(float(i) + uSeconds)) - 0.5) / 15.0 - 0.5;
}

// Where a re-take would move its tap by less than this (pixels), the tap's first read
// is kept: on a surface sloping away from the camera most taps are a little nearer than
// the centre, with a radius a little different, and re-reading about the same place
// costs a trip of the loop for a change nobody sees.
const float kRetakeShift = 0.25;

// The distances from the sharp depth whose radius is within kRetakeShift / kTapReach of
// the centre's r0, from x to y: taps there keep their first read, as the radius rises
// with that distance (flat within the sharp range and beyond the falloff). Negative or
// huge bounds where the band reaches the smallest or the largest radius.
vec2 keptDistances(float r0) {
    float tolerance = kRetakeShift / kTapReach;
    float low = r0 - tolerance <= 0.0 ? -1.0 : uSharpRange + uBlurFalloff * (r0 - tolerance) / uMaxBlur;
    float high = r0 + tolerance >= uMaxBlur ? 1e30 : uSharpRange + uBlurFalloff * (r0 + tolerance) / uMaxBlur;
    return vec2(low, high);
}

// A read of a line's tap i at offset t (units of the radius) along dir (pixels /
// resolution): its first read at the centre's radius, or its re-take at `shift` (pixels
// along dir) when `retaking`. A tap nearer than the centre is re-taken with its own
// radius, so sharp foreground does not bleed into a blurred background and a blurred
// foreground still spreads over sharp background; where that radius is within the band
// of the centre's (`kept`, from keptDistances) the re-take would read about the same
// place, so the tap is kept. Returns whether the tap is done (added to total); otherwise
// `shift` is set for its re-take. Reads are steps of a loop rather than an if: a
// software rasteriser runs both sides of an if for every pixel, but a loop only as long
// as one pixel of its group still needs a trip, so pixels without re-takes pay for one
// read per tap.
bool lineTapRead(float z0, vec2 kept, vec2 uv, vec2 dir, float t, inout float shift, inout bool retaking, inout vec3 total) {
    vec4 tap = texture(uImages[0], uv + shift * dir);
    float distance = abs(tap.a - uSharpDist);
    if (!retaking && tap.a < z0 && (distance < kept.x || distance > kept.y)) {
        shift = t * blurRadius(tap.a);
        retaking = true;
        return false;
    }
    total += tap.rgb;
    retaking = false;
    return true;
}

// The input's texel at q, clamped to the image as the filtered reads are.
vec4 texelNear(ivec2 q) {
    return texelFetch(uImages[0], clamp(q, ivec2(0), textureSize(uImages[0], 0) - 1), 0);
}

// Where every radius in play (the centre's and the neighbours' a re-take may use) keeps
// all taps within one texel of the centre, the filtered reads along a line are blends of
// the centre and its neighbours, so the taps are summed from texels read once instead.
// `reach` is the larger component of the line's direction in pixels.
bool tapsStayNear(float r0, float farthestRadius, float reach) {
    return max(r0, farthestRadius) * kTapReach * reach < 0.999;
}

// Within the texel cell on one side of the centre, a filtered read at distance k
// (pixels along the line) is c + k (slope + k curve): the bilinear blend of the cell's
// corners with both fractions proportional to k. So a side's taps sum to
// 8 c + slope S1 + curve S2, S1 and S2 the sums of k and k squared over its taps, k
// taken after any re-take. These add a near tap's k and k squared to `sums`.
void addNearTap(float z0, vec2 kept, float r0, float t, float centreDepth, float depthSlope, float depthCurve, inout vec2 sums) {
    float k = abs(t) * r0;
    float depth = centreDepth + k * (depthSlope + k * depthCurve);
    float distance = abs(depth - uSharpDist);
    if (depth < z0 && (distance < kept.x || distance > kept.y)) k = abs(t) * blurRadius(depth);
    sums += vec2(k, k * k);
}

// The slope and curve of a cell with corners c (centre), nx and ny (its neighbours
// across and along, weighted by the line's direction components) and nxy (diagonal).
vec4 cellSlope(vec2 direction, vec4 c, vec4 nx, vec4 ny) { return direction.x * (nx - c) + direction.y * (ny - c); }
vec4 cellCurve(vec2 direction, vec4 c, vec4 nx, vec4 ny, vec4 nxy) {
    return direction.x * direction.y * (nxy - nx - ny + c);
}
