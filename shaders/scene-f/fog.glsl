// The sky of the orbit: stars above, and below a planet of radius 30000 whose top lies
// 100 under the origin, with sunlit terrain under a 30-unit shell of glowing atmosphere.
uniform vec3 uSunDir = vec3(1.0, -0.03, 1.0);  // toward the sun

const vec3 planetCentre = vec3(0.0, -30100.0, 0.0);
const float planetRadius = 30000.0;

// Intersection of the ray with the sphere of radius ra about the planet's centre: the
// near (or, with far, the far) distance, clamped to 0 when the origin is inside. False
// when the sphere lies behind or beside the ray.
bool raySphereIsect(Ray r, float ra, out float t, bool far) {
    t = dot(planetCentre - r.a, r.b) / dot(r.b, r.b);
    if (t < 0.0) return false;
    vec3 q = r.a - planetCentre + t * r.b;
    float k = ra * ra - dot(q, q);
    if (k < 0.0) {
        t = sqrt(-k);
        return false;
    }
    k = sqrt(k);
    float nearT = max(0.0, t - k), farT = max(0.0, t + k);
    t = far ? max(nearT, farT) : min(nearT, farT);
    return true;
}

// Height above the planet's outer shell, lowered by the terrain relief.
float fP(vec3 p) {
    return length(p - planetCentre) - planetRadius - texture(uImages[0], 0.0003 * p.xz).x;
}

vec3 FogColor(Hit h, inout float f) {
    Ray r = h.a;
    vec3 L = normalize(uSunDir);
    vec3 c = textureTri(uImages[2], 1.5 * r.b, r.b, 80.0).rgb;
    // Fog only in the last tenth of the far range.
    f = S(10.0 * f - 9.0);
    float j, k, l;
    if (raySphereIsect(r, planetRadius, j, false)) {
        raySphereIsect(r, planetRadius, k, true);
        vec3 n;
        if (raySphereIsect(r, planetRadius - 30.0, l, false)) {
            k = l;
            vec3 p = r.a + l * r.b;
            float b = fP(p);
            n = normalize(vec3(fP(p + vec3(1.0, 0.0, 0.0)), fP(p + vec3(0.0, 1.0, 0.0)), fP(p + vec3(0.0, 0.0, 1.0))) - b);
            float nV = S(dot(n, -r.b));
            float nL = S(dot(n, L));
            float spec = ggxSpecular(nV, nL, n, L, -r.b, 0.6);
            // Sand where the relief is high, pale blue-white in the lowlands.
            vec3 tint = mix(vec3(3.5, 2.7, 1.0), vec3(1.0, 1.1, 1.3), S(5.0 * (b + 30.7)));
            // Blue rim where the view runs along the sun's direction. Looking straight
            // away from the sun the half vector vanishes; it then counts as 0, not NaN.
            vec3 away = r.b + L;
            float rim = dot(away, n) / max(length(away), 1e-6);
            c = nL * nL * tint + spec * tint + 0.5 * vec3(0.15, 0.45, 0.8) * pow(smoothstep(-0.15, 0.0, rim), 8.0);
        } else {
            n = normalize(r.a + r.b * (j + k) / 2.0 - planetCentre);
        }
        // The longer the path through the shell, the stronger the sunlit blue.
        c = mix(c, 1000.0 * vec3(0.4, 0.6, 1.0) * sqr(S(dot(n, L))), S(0.0001 * (k - j)));
    }
    return c;
}
