// Night sky: a pale glow below the horizon, black above; the farthest fog turns into stars.
uniform float uFogScale = 1.0;
uniform float uHorizonOffset = 0.0;

// Planes of the star sky's triplanar lookup lighter than this share of the heaviest are
// left out: with the weights' exponent of 80 they change no colour by a visible amount.
const float starPlaneShare = 1e-4;

// The star sky seen along the unit direction d: textureTri(uImages[2], 1.5 d, d, 80)
// (whose normalising of the weights cancels in its division by their sum), taken in a
// loop over the planes that carry weight, heaviest first, which runs `planes` times at
// most: none where the stars do not show. Generated textures have no mipmaps, so the
// level-0 lookup is the filtered one.
vec3 StarSky(vec3 d, int planes) {
    vec3 a = abs(d);
    int heaviest = a.x >= a.y && a.x >= a.z ? 0 : a.y >= a.z ? 1 : 2;
    ivec3 order = heaviest == 0 ? ivec3(0, 1, 2) : heaviest == 1 ? ivec3(1, 0, 2) : ivec3(2, 0, 1);
    float least = a[heaviest] * pow(starPlaneShare, 1.0 / 80.0);
    if (a[order.y] < a[order.z]) order.yz = order.zy;
    int count = 1 + (a[order.y] >= least ? 1 : 0) + (a[order.z] >= least ? 1 : 0);
    vec3 p = 1.5 * d;
    vec4 sum = vec4(0.0);
    float total = 0.0;
    for (int j = 0; j < min(count, planes); j++) {
        int i = order[j];
        float k = pow(a[i], 80.0);
        vec2 uv = i == 0 ? p.yz : i == 1 ? p.xz : p.xy;
        sum += textureLod(uImages[2], uv, 0.0) * k;
        total += k;
    }
    return sum.rgb / max(total, 1e-30);
}

vec3 FogColor(Hit h, inout float f) {
    f = sqr(S(f * uFogScale));
    vec3 direction = h.a.b;
    vec3 sky = mix(vec3(0.55, 0.8, 1.2), vec3(0.0), smoothstep(-0.3, 0.1, direction.y + uHorizonOffset));
    if (f < 0.8) return sky;
    return mix(sky, StarSky(direction, f < 0.8 ? 0 : 3), 5.0 * (f - 0.8));
}
