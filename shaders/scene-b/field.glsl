// The night canyon: meandering valley walls around a crater bowl, the telescoping cannon
// with its side wheels, bridge and barrel road, and a small finned wheel rolling freely.
uniform vec3 uWheelPos;           // world position of the free wheel (and of its light)
uniform mat3 uWheelRot;           // its orientation, derived from its motion by the host
uniform vec3 uCannonRtate;        // x pitch, y yaw, z turn of the side wheels
uniform vec3 uCannonExtendBarrel; // extra reach of the three barrel segments
uniform float uCannonOffsetY;     // sinks the cannon into the ground

// A wheel of radius 0.1 about the x axis: a lens-profiled ring around two crossed,
// twisted fins. Record: ring (p, 4), fins (twisted p, 5).
float fWheel(vec3 p, out vec4 b) {
    b = vec4(p, 4.0);
    float r = length(p.yz);
    float ring = max(max(0.06 - r, length(vec3(abs(p.x) + 0.1, p.y, p.z)) - 0.16), length(p) - 0.1);
    float envelope =
        max(r - 0.1, dot(vec3(abs(p.x) + 0.09, abs(p.y), abs(p.z)), normalize(vec3(1.3, 1.0, 1.0))) - 0.12);
    pR(p.xz, 8.0 * p.y);
    pR(p.xy, -8.0 * p.z);
    float fins = max(envelope, vmin(abs(p.yz)) - 0.001);
    MERGE(ring, fins, b, vec4(p, 5.0));
    return ring;
}

// One hexagonal barrel segment along y, with two box cuts through its sides and a fin
// (a tongue along a second, offset prism). The prism is built at `scale` and the
// distance scaled back, so it stays a bound.
float _fCBarrel(vec3 p, float scale, vec2 size, float offset, float reach, float thickness, out vec4 g) {
    p *= scale;
    g = vec4(p, 8.0);
    reach = clamp(reach, 0.05, 0.9);
    thickness = clamp(thickness, 0.05, 0.5);
    float f = fhc(p, vec2(size.x, 2.0 * size.y));
    p.z = abs(p.z) - offset * size.x;
    p.x = abs(p.x);
    f = max(f, -fBoxCheap(p, vec3(1.025 * size.x, 2.05 * size.y, 1.1 * size.x)));
    float fin = fOpTongue(f, fhc(p - vec3(0.95, 0.0, -0.6), vec2(0.5, 2.1) * size), reach, thickness);
    MERGE(f, fin, g, vec4(p, 9.0));
    return f / scale;
}

// A chamfered beam with a slotted block at its far end.
float fBridge(vec3 p, out vec4 m) {
    m = vec4(p.xzy, 8.0);
    float beam = fBoxChamfer(p + vec3(0.0, 4.0, 11.0), vec3(0.2, 0.6, 8.0));
    float block = fBoxChamfer(p + vec3(0.0, 3.5, 19.0), vec3(0.4, 0.5, 0.5));
    return max(min(beam, block) - 0.1, -fBoxCheap(p + vec3(0.0, 3.5, 19.25), vec3(0.2, 0.8, 0.44)));
}

// How much of the canyon a stretch of a ray needs (see MarchSpans): everything, or near
// the cannon its parts' bounds and the free wheel's, or beyond that the cannon's far
// form, as fCannon returns it there, and the free wheel's bound. A bound is never larger
// than the part's distance, so the cheaper fields take no step past a surface.
const int canyonFar = 0, canyonNear = 1, canyonAll = 2;
// The cannon's near form with the whole free wheel: for work near the wheel only.
const int canyonNearWheel = 3;

// Lower bound of fWheel from the ring's outer sphere and the fins' envelope, with only
// the distances from the axle and along it (so it holds at any turn about the axle).
float WheelBound(vec3 p) {
    return min(length(p) - 0.1, max(length(p.yz) - 0.1, 0.67 * abs(p.x) - 0.06)) - 1e-5;
}

// Half size of the box around the wheel's points whose bound is below `margin` (with
// the bound's own 1e-5 of slack).
vec3 WheelBox(float margin) {
    margin += 1e-5;
    return vec3(max(0.1 + margin, (0.06 + margin) / 0.67), vec2(0.1 + margin));
}

// Lower bound of a barrel segment (see _fCBarrel) from its prism's length and corner
// radius, less the fin's reach.
float BarrelBound(vec3 p, float scale, float halfLength, float reach) {
    vec3 q = abs(p) * scale;
    return (max(q.y - 2.0 * halfLength, max(q.z, q.x * sqrt(3.0) / 2.0) - sqrt(3.0) / 2.0) - reach) / scale;
}

// Half size of the box around a segment's points whose bound is below `margin`.
vec3 BarrelBox(float scale, float halfLength, float reach, float margin) {
    float side = sqrt(3.0) / 2.0 + reach + margin * scale;
    return vec3(side / (sqrt(3.0) / 2.0), 2.0 * halfLength + reach + margin * scale, side) / scale;
}

// The bridge's beam and block inside one box; a chamfered box is at least the plain
// box's distance, times sqrt(0.5) outside it.
const vec3 bridgeCentre = vec3(0.0, -3.8, -11.25), bridgeHalf = vec3(0.4, 0.8, 8.25);

float BridgeBound(vec3 p) {
    float box = fBoxCheap(p - bridgeCentre, bridgeHalf);
    return min(box, 0.707 * box) - 0.1;
}

// Lower bound of the barrel road (see fCannon) in the rotated frame: across, the slab and
// the ribs lie within 2 of the road's centre line, and up, between -1.304 and 0.304 in
// the road's frame (the crown lifts the slab by up to 1); inside, neither goes below
// -0.2; the dissolve only adds.
const vec2 roadThickness = vec2(-1.304, 0.304);

float BarrelRoadBound(vec3 d) {
    vec2 q = 2.0 * vec2(d.x, -d.z);
    float up = max(max(q.y - roadThickness.y, roadThickness.x - q.y), -0.2);
    return max(max(abs(q.x) - 2.0, up) / 2.0 - 1e-4, d.y - 0.5 * FAR);
}

// The barrel segments: offset along the axis, scale, half length (of size.y), fin reach.
const vec4 barrelSegment[3] = vec4[3](vec4(2.0, 0.75, 2.0, 0.4), vec4(8.0, 1.25, 3.0, 0.4), vec4(15.0, 1.0, 0.5, 0.3));

// The cannon's frames: e scaled by 1.5 about its pivot (lowered by uCannonOffsetY), d
// also turned (barrel along y).
const vec3 cannonPivot = vec3(-2.0, 3.25, -4.0);

// The yaw's and the pitch's cosine and sine, once per pixel instead of at every evaluation.
vec4 cannonTurn = vec4(cos(uCannonRtate.y), sin(uCannonRtate.y), cos(uCannonRtate.x), sin(uCannonRtate.x));

void CannonFrames(vec3 p, out vec3 e, out vec3 d) {
    p = (p + vec3(2.0, -3.25 + uCannonOffsetY, 4.0)) * 1.5;
    e = p;
    // pR by the yaw, then by the pitch.
    p.xz = cannonTurn.x * p.xz + cannonTurn.y * vec2(p.z, -p.x);
    p.yz = cannonTurn.z * p.yz + cannonTurn.w * vec2(p.z, -p.y);
    d = p;
}

// The cannon's base, in its frames: a disc under the pivot with a collar where the
// pivot's sphere meets it.
float CannonBase(vec3 e, vec3 d) {
    return fOpTongue(fCylinder(e - vec3(0.0, -5.0, 0.0), 8.0, 1.0), fSphere(d, 5.5), 0.5, 1.0);
}

// The cannon stands at (-2, 3.25 - uCannonOffsetY, -4) and is built in a frame scaled by
// 1.5; the barrel axis is y of the rotated frame. Far from it only its road and a
// bounding sphere are evaluated; at canyonFar everywhere, at canyonNear with the bounds
// of the barrels, side wheels and bridge (see MarchSpans).
float fCannon(vec3 p, out vec4 b, const int level) {
    vec3 e, d;
    CannonFrames(p, e, d);
    p = d;

    // A half-size road out along the barrel, its top facing -z, cut at half the far limit.
    vec4 g = vec4(0.0);
    float a;
    if (level == canyonAll) {
        a = fRoadShape(2.0 * vec3(d.x, -d.z, d.y), g) / 2.0;
        a = max(a, p.y - 0.5 * FAR);
    } else {
        a = BarrelRoadBound(d);
    }

    float c = (length(d) - 15.0) / 1.5;
    if (level == canyonFar || c > 8.0) {
        b = g;
        return min(a / 1.5, c);
    }

    // The side wheels mirror each other and turn in opposite senses.
    float side = sgn(p.x);
    p.x = abs(p.x);
    vec3 ext = uCannonExtendBarrel;
    vec4 n;
    if (level == canyonNear) {
        b = g;
        c = a;
        for (int i = 0; i < 3; i++) {
            vec4 s = barrelSegment[i];
            MERGE(c, BarrelBound(d - vec3(0.0, s.x + ext[i], -1.0), s.y, s.z, s.w));
        }
        MERGE(c, WheelBound((p - vec3(3.25, 0.0, 0.0)) * 0.025) / 0.025);
        MERGE(c, BridgeBound(e));
    } else {
        pR(p.yz, uCannonRtate.z * side);
        c = _fCBarrel(d - vec3(0.0, 2.0 + ext.x, -1.0), 0.75, vec2(1.0, 2.0), 1.5, 0.4, 0.01, b);
        MERGE(c, _fCBarrel(d - vec3(0.0, 8.0 + ext.y, -1.0), 1.25, vec2(1.0, 3.0), 1.5, 0.4, 0.1, n), b, n);
        MERGE(c, _fCBarrel(d - vec3(0.0, 15.0 + ext.z, -1.0), 1.0, vec2(1.0, 0.5), 1.5, 0.3, 0.2, n), b, n);
        b.xyz = d; // segments and fins are textured in the rotated frame

        MERGE(c, a, b, g);

        // The side wheels: the free wheel's shape at 40 times its size.
        float wheel = fWheel((p - vec3(3.25, 0.0, 0.0)) * 0.025, n) / 0.025;
        n.w += 2.0;
        MERGE(c, wheel, b, n);

        MERGE(c, fBridge(e, n), b, n);
    }

    MERGE(c, CannonBase(e, d), b, vec4(e, 5.0));
    return c / 1.5;
}

float fCannon(vec3 p, out vec4 b) { return fCannon(p, b, canyonAll); }

// h1 at an integer f of size below 16272 (see LatticeHash3).
float TerrainHash(float f) { return LatticeHash3(fract(f * vec3(0.1030, 0.0973, 0.1099))).x; }

// snoise(v) with TerrainHash: the same value for v of size below 16000, which the
// terrain's 0.08 and 0.03 per unit keep far beyond any ray's reach.
float TerrainNoise(float v) {
    float f = floor(v);
    v -= f;
    v = v * v * (3.0 - 2.0 * v);
    return mix(TerrainHash(f), TerrainHash(f + 1.0), v);
}

// A V-shaped meandering valley with a crater bowl and a rolling floor, cut flat at
// height 3; the plateau gets the ground-detail relief. Record: (wall distance, height
// weight, 0, 3).
float fTerrain(vec3 p, out vec4 a) {
    float x = p.x + 10.0 * TerrainNoise(0.08 * p.z);
    float c = -(abs(x) - 3.2) * cos(0.3) + p.y * sin(0.3);
    c = fOpIntersectionRound(-fSphere(p - vec3(0.0, 9.0, 0.0), 20.0), c, 5.0);
    a = vec4(c, smoothstep(0.5, 1.5, p.y), 0.0, 3.0);
    c = fOpIntersectionRound(fOpUnionRound(p.y - 4.0 * TerrainNoise(0.03 * p.z), c, 3.0), p.y - 3.0, 1.0);
    if (c > 8.0) return c;
    return c + a.y * texture(uImages[1], p.xz / 200.0).x;
}

// The canyon with the whole cannon and free wheel, or what a stretch of a ray away from
// their parts needs (see MarchSpans).
float fCanyon(vec3 p, out vec4 a, const int level) {
    float d = fTerrain(p, a);
    vec4 m;
    MERGE(d, fCannon(p, m, level == canyonNearWheel ? canyonNear : level), a, m);
    vec3 wheel = uWheelRot * (p - uWheelPos);
    if (level == canyonAll || level == canyonNearWheel) {
        MERGE(d, fWheel(wheel, m), a, m);
    } else {
        MERGE(d, WheelBound(wheel));
    }
    return d;
}

float fField(vec3 p, out vec4 a) { return fCanyon(p, a, canyonAll); }

#define MARCH_SPANS
#define MARCH_FAR_FIELD
FIELD_AT_POINT(fFieldNear, fCanyon(p, m, canyonNear))

float fFieldNear(vec3 p, out vec4 m) { return fCanyon(p, m, canyonNear); }

FIELD_AT_POINT(fFieldFar, fCanyon(p, m, canyonFar))

FIELD_AT_POINT(fFieldNearWheel, fCanyon(p, m, canyonNearWheel))

// The cheaper fields use a part's bound only where it is at least this far (world
// units): hits on parts, and the steps just before them, are all taken with the whole
// field, and no bound comes within a hit's tolerance.
const float boundMargin = 0.25;

// The boxes around the points where a part's bound may be below `margin` (world units),
// with inCannon the margin in the cannon's 1.5 times scaled frames: the bridge's in the
// unturned frame e, the side wheels' and the barrel road's in the turned frame d (the
// barrel segments' are BarrelBox).
vec3 BridgeBox(float inCannon) { return bridgeHalf + (inCannon + 0.1) / 0.707; }

vec3 SideWheelsBox(float inCannon) { return WheelBox(inCannon * 0.025) / 0.025 + vec3(3.25, 0.0, 0.0); }

// The road runs out along the barrel up to half the far limit, and back without end.
void BarrelRoadBox(float inCannon, out vec3 centre, out vec3 halfSize) {
    vec2 across = inCannon + vec2(roadThickness.y, -roadThickness.x) / 2.0;
    vec2 along = vec2(-1e4, 0.5 * FAR + inCannon);
    vec3 low = vec3(-1.0 - inCannon, along.x, -across.x), high = vec3(1.0 + inCannon, along.y, across.y);
    centre = (low + high) / 2.0;
    halfSize = (high - low) / 2.0;
}

// Where along a ray a part's bound may be below `margin` (world units), in the frame the
// bound is taken in: the joined span of the boxes around those points.
vec2 CannonPartsSpan(Ray r, float margin) {
    // The ray in the cannon's frames, with the same ray distance.
    Ray e, d;
    CannonFrames(r.a, e.a, d.a);
    CannonFrames(r.a + r.b, e.b, d.b);
    e.b -= e.a;
    d.b -= d.a;
    float inCannon = 1.5 * margin;
    vec2 parts = RayBoxSpan(e, bridgeCentre, BridgeBox(inCannon));
    vec3 ext = uCannonExtendBarrel;
    for (int i = 0; i < 3; i++) {
        vec4 s = barrelSegment[i];
        parts = JoinSpans(parts, RayBoxSpan(d, vec3(0.0, s.x + ext[i], -1.0), BarrelBox(s.y, s.z, s.w, inCannon)));
    }
    parts = JoinSpans(parts, RayBoxSpan(d, vec3(0.0), SideWheelsBox(inCannon)));
    vec3 roadCentre, roadHalf;
    BarrelRoadBox(inCannon, roadCentre, roadHalf);
    return JoinSpans(parts, RayBoxSpan(d, roadCentre, roadHalf));
}

bool InBox(vec3 p, vec3 centre, vec3 halfSize) { return all(lessThanEqual(abs(p - centre), halfSize)); }

// Whether p lies in one of those boxes.
bool InCannonParts(vec3 p, float margin) {
    vec3 e, d;
    CannonFrames(p, e, d);
    float inCannon = 1.5 * margin;
    bool inside = InBox(e, bridgeCentre, BridgeBox(inCannon));
    vec3 ext = uCannonExtendBarrel;
    for (int i = 0; i < 3; i++) {
        vec4 s = barrelSegment[i];
        inside = inside || InBox(d, vec3(0.0, s.x + ext[i], -1.0), BarrelBox(s.y, s.z, s.w, inCannon));
    }
    vec3 roadCentre, roadHalf;
    BarrelRoadBox(inCannon, roadCentre, roadHalf);
    return inside || InBox(d, vec3(0.0), SideWheelsBox(inCannon)) || InBox(d, roadCentre, roadHalf);
}

// The same for the free wheel: its box taken in the wheel's own frame (a rotation, so
// distances along the ray stay as they are), where it fits the axle, not the cube
// around every turn of it.
vec2 FreeWheelSpan(Ray r, float margin) {
    Ray w = Ray(uWheelRot * (r.a - uWheelPos), uWheelRot * r.b);
    return RayBoxSpan(w, vec3(0.0), WheelBox(margin));
}

bool InFreeWheel(vec3 p, float margin) { return InBox(uWheelRot * (p - uWheelPos), vec3(0.0), WheelBox(margin)); }

vec2 PartsSpan(Ray r, float margin) { return JoinSpans(CannonPartsSpan(r, margin), FreeWheelSpan(r, margin)); }

// Outer span: where fCannon builds the cannon (within 27 of the pivot in its 1.5 times
// scaled frame, so 18 in the world, with a margin). Inner span: where a part's bound may
// be below the margin.
vec4 MarchSpans(Ray r) {
    vec2 cannon = RaySphereSpan(r, cannonPivot - vec3(0.0, uCannonOffsetY, 0.0), 18.05);
    return NestedSpans(cannon, PartsSpan(r, boundMargin));
}

// A camera ray's march outside the inner span of MarchSpans looks ahead along the ray
// (MARCH_AHEAD): before that span no part but the terrain and the cannon's base comes
// within the margin of the ray, and past it none, so the parts are stood in for by the
// ray distance `ahead` to the span's start (huge past it) plus the margin, over the
// march's over-relaxation: so a step ends at most that margin into the span, where no
// surface can lie closer, and the march meets the parts with the whole field as it would
// have. Inside the outer span the base is added as it is; outside it, where it lies
// beyond the outer span too, `ahead` is the distance to the outer span's start. Off the
// ray these fields may exceed fField (a part may pass beside the ray), but no step along
// it passes a surface, and close to a surface they give fField's value.
#define MARCH_AHEAD
const float marchOverRelaxation = 1.2;

float PartsAhead(float ahead) { return (ahead + boundMargin) / marchOverRelaxation; }

float fFieldAhead(vec3 p, float ahead) {
    COUNT_FIELD_CALL
    vec4 m;
    return min(fTerrain(p, m), PartsAhead(ahead));
}

float fFieldBaseAhead(vec3 p, float ahead) {
    COUNT_FIELD_CALL
    vec4 m;
    vec3 e, d;
    CannonFrames(p, e, d);
    return min(min(fTerrain(p, m), CannonBase(e, d) / 1.5), PartsAhead(ahead));
}

// Above the plateau's hills there is only the cannon and the free wheel: the terrain is
// cut flat at height 3 and the ground detail's relief raises it by at most reliefRise
// (the lowest value of its x, negated), so its field is never below p.y - plateauHeight.
const float reliefRise = 5.0;
const float plateauHeight = 3.0 + reliefRise;

// Ray distance from which the ray stays higher above `height` than `slope` times the
// distance (1e9 when it does not rise faster than that).
float RiseAbove(Ray r, float height, float slope) {
    float rise = r.b.y - slope;
    return rise > 0.0 ? max(0.0, (height - r.a.y) / rise) : 1e9;
}

float RiseAbovePlateau(Ray r, float slope) { return RiseAbove(r, plateauHeight, slope); }

// End of the last span of MarchSpans, 0 without one.
float SpansEnd(vec4 spans) { return spans.w >= 1e9 ? 0.0 : spans.w; }

// End of the inner span of MarchSpans, 0 without one (then its inner ends all equal the
// outer end).
float PartsEnd(vec4 spans) { return spans.y < spans.z || spans.z < spans.w ? spans.z : 0.0; }

// Where along a ray the cannon's base may be below `margin` (world units): the disc
// (radius 8, half height 1, 5 below the pivot in the cannon's 1.5 times scaled frame) and
// its collar, which lies within 0.5 of it.
vec2 BaseSpan(Ray r, float margin) {
    vec3 centre = cannonPivot - vec3(0.0, uCannonOffsetY + 5.0 / 1.5, 0.0);
    return RayBoxSpan(r, centre, vec3(8.5, 1.5, 8.5) / 1.5 + margin);
}

// Past this distance a camera ray is out of the canyon and past the cannon's parts, its
// base and the free wheel: the terrain's field stays above the hit tolerance and every
// other part's bound above the margin, so no step ends on a surface. Up to the end of the
// cannon's outer span the march takes the near field there.
#define MARCH_END_BOUND
float MarchEnd(Ray r, vec4 spans, float tolerance) {
    return max(RiseAbovePlateau(r, tolerance), max(PartsEnd(spans), BaseSpan(r, boundMargin).y));
}

// Whether a march past MarchEnd at t reaches `far` within `stepsLeft` steps. There the
// field is at least the height h above the plateau (as long as it is the nearest), so a
// plain step multiplies h by at least 1 + r.b.y; the count of such steps up to the far
// limit, with room to spare for the other parts, must fit.
bool MarchTailMisses(Ray r, float t, int stepsLeft, float far) {
    float height = r.a.y + r.b.y * t - plateauHeight;
    float farHeight = r.a.y + r.b.y * far - plateauHeight;
    float steps = log(farHeight / height) / log(1.0 + r.b.y);
    return 1.25 * steps + 2.0 < float(stepsLeft);
}

// The ground detail's relief is 4 b1^2 - 20 b2^4 with b2 the low billows (worley cells
// at 4 and 8 per texture, weights 1 and 0.5, over 1.5) plus at most 0.1 of value noise,
// all at the texture coordinate plus 0.15; texture coordinates are xz / 200, repeating.
const float reliefScale = 200.0;

// Largest worley(y, vec2(cells)) for every y within `blur` (per axis) of the segment
// from u to v, when that stretch spans less than a cell along each axis: at most the
// squared distance from the farther end to the nearest feature point of the 2 x 2 cells
// around it, which lie in every such y's 3 x 3 block.
float WorleyAlong(vec2 u, vec2 v, float cells, float blur) {
    u *= cells;
    v *= cells;
    blur *= cells;
    vec2 corner = floor(min(u, v) - blur);
    float m = 8.0;
    for (int j = 0; j < 2; j++)
        for (int i = 0; i < 2; i++) {
            vec2 cell = corner + vec2(i, j);
            vec2 feature = cell + h2(_wrap(cell, vec2(cells)));
            vec2 a = abs(feature - u) + blur, b = abs(feature - v) + blur;
            m = min(m, max(dot(a, a), dot(b, b)));
        }
    return m;
}

// How far the relief can raise the plateau along the ground from xz to xz + run (world
// units): reliefRise where the stretch is too long for the cell bound, less where the
// billows' cells keep the low hills down. The texture's filtering stays within a texel.
float ReliefRiseAlong(vec2 xz, vec2 run) {
    vec2 u = fract(xz / reliefScale) + 0.15, v = u + run / reliefScale;
    const float texel = 1.0 / 2048.0;
    if (vmax(abs(run / reliefScale)) + 2.0 * texel >= 1.0 / 8.0) return reliefRise;
    float billows = (WorleyAlong(u, v, 4.0, texel) + 0.5 * WorleyAlong(u, v, 8.0, texel)) / 1.5 + 0.1;
    return min(reliefRise, 20.0 * quad(billows) * 1.001 + 0.01);
}

// Outside the outer span of MarchSpans every part's bound is at least boundMargin, and
// the terrain's field is at least p.y - 3 less what the relief can rise along the ground
// under the ray (ReliefRiseAlong). From t a camera ray may jump ahead while it stays at
// least `clearance` (no more than boundMargin) above those hills: for a run over
// clearGround of ground, or less where it comes down to them. 0 where it is not above.
#define MARCH_CLEAR_AHEAD
const float clearGround = 12.0;

float MarchClearRun(Ray r) { return clearGround / max(vmax(abs(r.b.xz)), 1e-4); }

// Whether MarchClearAhead may be above 0 anywhere from t0 to t1: the ray rises above the
// plateau there by more than the clearance (the relief only raises it further).
bool MarchMayJump(Ray r, float t0, float t1, float clearance) {
    return max(r.a.y + r.b.y * t0, r.a.y + r.b.y * t1) > plateauHeight - reliefRise + clearance;
}

float MarchClearAhead(Ray r, float t, float clearance) {
    float run = MarchClearRun(r);
    vec3 p = r.a + r.b * t;
    float hills = plateauHeight - reliefRise + ReliefRiseAlong(p.xz, run * r.b.xz);
    float above = p.y - hills - clearance;
    return above <= 0.0 ? 0.0 : r.b.y < 0.0 ? min(run, above / -r.b.y) : run;
}

// Past this distance a shadow ray is as high above the terrain as 1/64 of its distance
// and rising faster, and beyond every part's bound of 0.65 (more than 40/64): from there
// each step's 64 * s / t is at least 1 and leaves the visibility as it is. Until it
// clears the highest hills the ray crosses a short stretch of ground, and need only
// clear the relief there.
#define SHADOW_END_BOUND
float ShadowEnd(Ray r, vec4 spans) {
    float clear = RiseAbovePlateau(r, 1.0 / 64.0);
    float rise = clear < 1e9 ? ReliefRiseAlong(r.a.xz, clear * r.b.xz) : reliefRise;
    float terrain = RiseAbove(r, plateauHeight - reliefRise + rise, 1.0 / 64.0);
    return max(terrain, max(SpansEnd(spans), PartsSpan(r, 0.65).y));
}

// Whether every bound is at least `above` at every point within `reach` of p: then at
// those points the near field gives the whole field's value and record wherever that is
// below `above`, and a value of at least `above` where it is not.
bool NearFieldHolds(vec3 p, float reach, float above) {
    return !InCannonParts(p, reach + above) && !InFreeWheel(p, reach + above);
}

// The occlusion probes within `reach` of p take the near field where it holds there
// (NearFieldHolds), else, where only the cannon's bounds hold (as there), the near
// field with the whole free wheel, else the whole field: each in a loop of its own.
#define AO_OVER_FIELDS(PROBES, count, p, reach)                                           \
    {                                                                                     \
        bool cannonHolds = !InCannonParts(p, (reach) + (reach));                          \
        bool wheelHolds = !InFreeWheel(p, (reach) + (reach));                             \
        PROBES(cannonHolds && wheelHolds ? (count) : 0, fFieldNear)                       \
        PROBES(cannonHolds && !wheelHolds ? (count) : 0, fFieldNearWheel)                 \
        PROBES(cannonHolds ? 0 : (count), fField)                                         \
    }

// The hit work (refinement, record, normal taps) may take the near field where every
// point it evaluates lies within `reach` of the ray's point at t: there the whole field
// is below the margin, or for a reach beyond half the margin (far hits, where a pixel is
// wide) below twice the reach, and every bound must be above that.
#define HIT_NEAR_FIELD
bool HitNearFieldHolds(Ray r, float t, float reach) {
    float above = max(boundMargin, reach + reach);
    return NearFieldHolds(r.a + r.b * t, max(boundMargin, reach), above);
}
