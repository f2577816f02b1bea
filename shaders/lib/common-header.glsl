#version 420
// Common header: shared uniforms, outputs, structures, hashes and small utilities.

uniform float uSeconds;
uniform float uBeats;
uniform vec2 uResolution;
uniform sampler2D uImages[10];
uniform float uFovBias = 0.25;
uniform mat4 uV;
uniform mat4 uFrustum;

// Draw buffers 0, 1, 2; only the scene passes write the last two.
layout(location = 0) out vec4 oc;
layout(location = 1) out vec4 outColor1;
layout(location = 2) out vec4 outColor2;

struct Ray {
    vec3 a; // origin
    vec3 b; // unit direction
};

struct M {
    vec3 a;  // albedo
    vec3 b;  // emission
    float c; // specular weight
    float d; // roughness
    float e; // reflectivity
    float f; // reflection blur
    float g; // metalness
};

struct Hit {
    Ray a;   // the marched ray
    vec3 b;  // position
    vec3 c;  // normal
    vec4 d;  // material record, w = material id
    float e; // distance along the ray
};

struct LightData {
    Hit a;
    vec3 b;  // specular colour
    float c; // n.v
    M d;
};

// Arithmetic-only hash; the first factor is deliberately 1031, not 0.1031.
vec4 h4(vec4 p) {
    p = fract(p * vec4(1031.0, 0.1030, 0.0973, 0.1099));
    p += dot(p, p.wzxy + 19.19);
    return fract((p.xxyz + p.yzzw) * p.zywx);
}
vec4 h4(float p) { return h4(vec4(p)); }
vec4 h4(vec2 p) { return h4(p.xyxy); }
vec4 h4(vec3 p) { return h4(p.xyzx); }
vec3 h3(float p) { return h4(p).xyz; }
vec3 h3(vec2 p) { return h4(p).xyz; }
vec3 h3(vec3 p) { return h4(p).xyz; }
vec3 h3(vec4 p) { return h4(p).xyz; }
vec2 h2(float p) { return h4(p).xy; }
vec2 h2(vec2 p) { return h4(p).xy; }
vec2 h2(vec3 p) { return h4(p).xy; }
vec2 h2(vec4 p) { return h4(p).xy; }
float h1(float p) { return h4(p).x; }
float h1(vec2 p) { return h4(p).x; }
float h1(vec3 p) { return h4(p).x; }
float h1(vec4 p) { return h4(p).x; }

// h4(p).xyz at an integer point p (x, y, z, x) of size below 16272, from the fractions
// q = fract((y 0.1030, z 0.0973, x 0.1099)): there x 1031 is an integer, so the hash's
// first fraction is 0 and the terms it feeds drop out of the dot product and the sums.
// The fractions of a lattice line can then serve every point on it.
vec3 LatticeHash3(vec3 q) {
    float d = dot(vec4(0.0, q), vec4(q.zy, 0.0, q.x) + 19.19);
    float a = q.x + d, b = q.y + d;
    return fract(vec3((d + a) * b, (d + b) * a, (a + b) * (q.z + d)));
}

#define S(x) clamp((x), 0.0, 1.0)

// Rotates the plane by -a.
void pR(inout vec2 p, float a) { p = cos(a) * p + sin(a) * vec2(p.y, -p.x); }
void pR45(inout vec2 p) { p = (p + vec2(p.y, -p.x)) * sqrt(0.5); }

float vmax(vec2 v) { return max(v.x, v.y); }
float vmax(vec3 v) { return max(max(v.x, v.y), v.z); }
float vmax(vec4 v) { return max(max(v.x, v.y), max(v.z, v.w)); }
float vmin(vec2 v) { return min(v.x, v.y); }
float vmin(vec3 v) { return min(min(v.x, v.y), v.z); }
float vmin(vec4 v) { return min(min(v.x, v.y), min(v.z, v.w)); }

float sqr(float v) { return v * v; }
float cub(float v) { return v * v * v; }
float quad(float v) { return sqr(v * v); }

float sum(vec2 v) { return v.x + v.y; }
float sum(vec3 v) { return v.x + v.y + v.z; }
float sum(vec4 v) { return v.x + v.y + v.z + v.w; }

// Union that carries the material; on a tie the earlier object keeps it.
void MERGE(inout float d, float o, inout vec4 m, vec4 n) {
    if (o < d) {
        d = o;
        m = n;
    }
}
void MERGE(inout float d, float o) { d = min(d, o); }

vec3 rgb2hsv(vec3 c) {
    const vec4 K = vec4(0.0, -1.0 / 3.0, 2.0 / 3.0, -1.0);
    vec4 p = mix(vec4(c.bg, K.wz), vec4(c.gb, K.xy), step(c.b, c.g));
    vec4 q = mix(vec4(p.xyw, c.r), vec4(c.r, p.yzx), step(p.x, c.r));
    float d = q.x - min(q.w, q.y);
    const float e = 1.0e-10;
    return vec3(abs(q.z + (q.w - q.y) / (6.0 * d + e)), d / (q.x + e), q.x);
}
vec3 rgb2hsv(float r, float g, float b) { return rgb2hsv(vec3(r, g, b)); }

// Value above 1 is kept: emission uses it.
vec3 hsv2rgb(vec3 c) {
    vec3 hue = S(abs(fract(vec3(1.0, 2.0 / 3.0, 1.0 / 3.0) + c.x) * 6.0 - 3.0) - 1.0);
    return c.z * mix(vec3(1.0), hue, c.y);
}
vec3 hsv2rgb(float h, float s, float v) { return hsv2rgb(vec3(h, s, v)); }

vec4 textureTri(sampler2D img, vec3 p, vec3 n) {
    vec3 w = abs(n);
    w /= max(0.0001, w.x + w.y + w.z);
    return texture(img, p.yz) * w.x + texture(img, p.xz) * w.y + texture(img, p.xy) * w.z;
}
// The exponent sharpens the blend between the three planes.
vec4 textureTri(sampler2D img, vec3 p, vec3 n, float w) {
    vec3 k = normalize(pow(abs(n), vec3(w)));
    k /= max(0.0001, k.x + k.y + k.z);
    return texture(img, p.yz) * k.x + texture(img, p.xz) * k.y + texture(img, p.xy) * k.z;
}
vec4 textureTwo(sampler2D img, vec3 p, vec3 n) {
    vec2 w = abs(n).xz;
    w /= max(0.0001, w.x + w.y);
    return texture(img, p.zy) * w.x + texture(img, p.xy) * w.y;
}

#define P(T) T pMod(inout T p, T s) { T o = floor(p / s + 0.5); p = (fract(p / s + 0.5) - 0.5) * s; return o; }
P(float)
P(vec2)
#undef P

float fBoxChamfer(vec3 p, vec3 q) {
    vec3 e = abs(p) - q;
    vec3 o = max(e, 0.0);
    return (o.x + o.y + o.z) * sqrt(0.5) + vmax(e - o);
}

// n cells between s and e; the first and last cells extend without end.
// Returns (cell size, cell index).
vec2 pModRange(inout float x, float s, float e, float n) {
    float d = e - s;
    float z = d / n;
    float t = (x - s) / d;
    float i = floor(t * n);
    if (x < s + z) {
        x -= s + z / 2.0;
        return vec2(z, 0.0);
    }
    if (x > e - z) {
        x -= e - z / 2.0;
        return vec2(z, n - 1.0);
    }
    x = (fract(t * n) - 0.5) * d / n;
    return vec2(d / n, i);
}

// Repetition limited to cells s..e; beyond them the coordinate keeps growing.
float pModInterval(inout float p, float z, float s, float e) {
    float c = floor(p / z + 0.5);
    p = (fract(p / z + 0.5) - 0.5) * z;
    if (c > e) {
        p += z * (c - e);
        return e;
    }
    if (c < s) {
        p += z * (c - s);
        return s;
    }
    return c;
}

float fCapsule2(vec2 p, float r, float c) {
    return abs(p.y) < c ? abs(p.x) - r : length(vec2(p.x, abs(p.y) - c)) - r;
}

M MixMaterial(M a, M b, float w) {
    if (w <= 0.0) return a;
    if (w >= 1.0) return b;
    return M(mix(a.a, b.a, w), mix(a.b, b.b, w), mix(a.c, b.c, w), mix(a.d, b.d, w),
             mix(a.e, b.e, w), mix(a.f, b.f, w), mix(a.g, b.g, w));
}

// Camera ray of this fragment: the frustum corners interpolated, turned into world space.
Ray ScreenRay() {
    vec2 uv = gl_FragCoord.xy / uResolution;
    vec4 d = mix(mix(uFrustum[0], uFrustum[1], uv.x), mix(uFrustum[2], uFrustum[3], uv.x), uv.y);
    return Ray(uV[3].xyz, normalize(d.xyz * mat3(uV)));
}

// Black-body colour; a is the temperature in hundreds of kelvin.
vec3 ColorFromKelvin(float a) {
    vec3 c = vec3(1.0, 0.0, 1.0);
    if (a <= 66.0) {
        c.g = S((99.4708 * log(a) - 161.1195) / 255.0);
        c.b = a < 19.0 ? 0.0 : S((138.5177 * log(a - 10.0) - 305.0447) / 255.0);
    } else {
        c.r = S(1.2929 * pow(a - 60.0, -0.1332));
        c.g = S(1.1298 * pow(a - 60.0, -0.0755));
    }
    return c;
}
