// Night fog: a blue horizon band, the star sky tinted green-blue above and below it,
// symmetric about the horizon like the mirrored world. The nearest 44 % stays clear.
vec3 FogColor(Hit h, inout float f) {
    f = S(1.8 * f - 0.8);
    vec3 direction = h.a.b;
    vec3 sky = S(textureTri(uImages[2], 1.5 * direction, direction, 80.0).rgb) * vec3(0.5, 3.0, 2.0);
    return mix(vec3(0.2, 0.6, 1.0), sky, smoothstep(-0.2, 0.2, abs(direction.y)));
}
