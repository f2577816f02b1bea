// Reflection up-sampling: the reflection pass traced only every REFL_FACTOR-th pixel;
// blend the four traced neighbours bilinearly. Sets without reflections output zero.
void main() {
#ifdef REFL_FACTOR
    const int F = int(REFL_FACTOR);
    ivec2 p = ivec2(gl_FragCoord.xy) / F;
    ivec2 r = (ivec2(uResolution) - 1) / F;
    vec2 x = fract(gl_FragCoord.xy / float(F));
    vec4 a = texelFetch(uImages[0], min(r, p) * F, 0);
    vec4 b = texelFetch(uImages[0], min(r, p + ivec2(1, 0)) * F, 0);
    vec4 c = texelFetch(uImages[0], min(r, p + ivec2(0, 1)) * F, 0);
    vec4 d = texelFetch(uImages[0], min(r, p + ivec2(1, 1)) * F, 0);
    oc = mix(mix(a, b, x.x), mix(c, d, x.x), x.y);
#else
    oc = vec4(0.0);
#endif
}
