// Night sky: a pale glow below the horizon, black above; the farthest fog turns into stars.
uniform float uFogScale = 1.0;
uniform float uHorizonOffset = 0.0;

vec3 FogColor(Hit h, inout float f) {
    f = sqr(S(f * uFogScale));
    vec3 direction = h.a.b;
    vec3 sky = mix(vec3(0.55, 0.8, 1.2), vec3(0.0), smoothstep(-0.3, 0.1, direction.y + uHorizonOffset));
    if (f < 0.8) return sky;
    return mix(sky, StarSky(direction, f < 0.8 ? 0 : 3), 5.0 * (f - 0.8));
}
