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

// The cannon stands at (-2, 3.25 - uCannonOffsetY, -4) and is built in a frame scaled by
// 1.5; the barrel axis is y of the rotated frame. Far from it only its road and a
// bounding sphere are evaluated.
float fCannon(vec3 p, out vec4 b) {
    p = (p + vec3(2.0, -3.25 + uCannonOffsetY, 4.0)) * 1.5;
    vec3 e = p;
    pR(p.xz, uCannonRtate.y);
    pR(p.yz, uCannonRtate.x);
    vec3 d = p;

    // A half-size road out along the barrel, its top facing -z, cut at half the far limit.
    vec4 g;
    float a = fRoadShape(2.0 * vec3(d.x, -d.z, d.y), g) / 2.0;
    a = max(a, p.y - 0.5 * FAR);

    float c = (length(d) - 15.0) / 1.5;
    if (c > 8.0) {
        b = g;
        return min(a / 1.5, c);
    }

    // The side wheels mirror each other and turn in opposite senses.
    float side = sgn(p.x);
    p.x = abs(p.x);
    pR(p.yz, uCannonRtate.z * side);

    vec3 ext = uCannonExtendBarrel;
    vec4 n;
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

    // Base: a disc under the pivot with a collar where the pivot's sphere meets it.
    MERGE(c, fOpTongue(fCylinder(e - vec3(0.0, -5.0, 0.0), 8.0, 1.0), fSphere(d, 5.5), 0.5, 1.0), b, vec4(e, 5.0));
    return c / 1.5;
}

// A V-shaped meandering valley with a crater bowl and a rolling floor, cut flat at
// height 3; the plateau gets the ground-detail relief. Record: (wall distance, height
// weight, 0, 3).
float fTerrain(vec3 p, out vec4 a) {
    float x = p.x + 10.0 * snoise(0.08 * p.z);
    float c = -(abs(x) - 3.2) * cos(0.3) + p.y * sin(0.3);
    c = fOpIntersectionRound(-fSphere(p - vec3(0.0, 9.0, 0.0), 20.0), c, 5.0);
    a = vec4(c, smoothstep(0.5, 1.5, p.y), 0.0, 3.0);
    c = fOpIntersectionRound(fOpUnionRound(p.y - 4.0 * snoise(0.03 * p.z), c, 3.0), p.y - 3.0, 1.0);
    if (c > 8.0) return c;
    return c + a.y * texture(uImages[1], p.xz / 200.0).x;
}

float fField(vec3 p, out vec4 a) {
    float d = fTerrain(p, a);
    vec4 m;
    MERGE(d, fCannon(p, m), a, m);
    MERGE(d, fWheel(uWheelRot * (p - uWheelPos), m), a, m);
    return d;
}
