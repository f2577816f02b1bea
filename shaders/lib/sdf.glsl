#define PI 3.14159265
#define TAU (2*PI)
// Signed-distance library: primitives, domain operators and combiners (negative inside).

float sgn(float x) { return x < 0.0 ? -1.0 : 1.0; }
vec2 sgn(vec2 v) { return vec2(sgn(v.x), sgn(v.y)); }

float fSphere(vec3 p, float r) { return length(p) - r; }
float fSphere(vec2 p, float r) { return length(p) - r; }

float fBoxCheap(vec3 p, vec3 b) { return vmax(abs(p) - b); }
float fBox(vec3 p, vec3 b) {
    vec3 d = abs(p) - b;
    return length(max(d, 0.0)) + vmax(min(d, 0.0));
}
float fBox2Cheap(vec2 p, vec2 b) { return vmax(abs(p) - b); }
float fBox2(vec2 p, vec2 b) {
    vec2 d = abs(p) - b;
    return length(max(d, 0.0)) + vmax(min(d, 0.0));
}

// Axis y, half-height `height`.
float fCylinder(vec3 p, float r, float height) {
    return max(length(p.xz) - r, abs(p.y) - height);
}

float fHexagonCircumcircle2(vec2 p, float r) {
    vec2 q = abs(p);
    return max(q.x * sqrt(3.0) * 0.5 + q.y * 0.5, q.y) - r;
}

// Hexagonal prism along y: h.x corner radius, h.y half-height, flat sides facing +-z.
float fhc(vec3 p, vec2 h) {
    vec3 q = abs(p);
    return max(q.y - h.y, max(q.x * sqrt(3.0) / 2.0 + q.z / 2.0, q.z) - h.x * sqrt(3.0) / 2.0);
}

// Mirrored repetition: every even cell is flipped so neighbours meet seamlessly.
float pModMirror1(inout float p, float size) {
    float h = size / 2.0;
    float c = floor((p + h) / size);
    p = mod(p + h, size) - h;
    p *= mod(c, 2.0) * 2.0 - 1.0;
    return c;
}

// Angular repetition. The sector across the negative x axis would be numbered -n/2 on
// one side and n/2 on the other; both report n/2.
float pModPolar(inout vec2 p, float repetitions) {
    float A = TAU / repetitions;
    float a = atan(p.y, p.x) + A / 2.0;
    float r = length(p);
    float c = floor(a / A);
    a = mod(a, A) - A / 2.0;
    p = vec2(cos(a), sin(a)) * r;
    if (abs(c) >= repetitions / 2.0) c = abs(c);
    return c;
}

float fOpUnionRound(float a, float b, float r) {
    vec2 u = max(vec2(r - a, r - b), 0.0);
    return max(r, min(a, b)) - length(u);
}
float fOpIntersectionRound(float a, float b, float r) {
    vec2 u = max(vec2(r + a, r + b), 0.0);
    return min(-r, max(a, b)) + length(u);
}
float fOpUnionSoft(float a, float b, float r) {
    float e = max(r - abs(a - b), 0.0);
    return min(a, b) - e * e * 0.25 / r;
}
// A tongue of half-thickness rb along the surface b = 0, reaching ra out of a.
float fOpTongue(float a, float b, float ra, float rb) {
    return min(a, max(a - ra, abs(b) - rb));
}
