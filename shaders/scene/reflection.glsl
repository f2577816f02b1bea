// Reflection pass: one reflection ray on every REFL_FACTOR-th pixel where the main pass
// found a reflecting surface; alpha is the blur amount, growing with the distance.
void main() {
    oc = vec4(0.0);
#ifdef REFL_FACTOR
    vec4 factor = texture(uImages[6], gl_FragCoord.xy / uResolution);
    ivec2 pixel = ivec2(gl_FragCoord.xy);
    if (vmax(factor.rgb) == 0.0 || pixel.x % REFL_FACTOR != 0 || pixel.y % REFL_FACTOR != 0) return;
    vec4 g = texelFetch(uImages[7], pixel, 0);
    Ray ray = Ray(g.xyz, reflect(ScreenRay().b, UnpackNormal(g.w)));
    Hit hit = Trace(ray, REFL_STEPS, REFL_NEAR, REFL_FAR);
    float f = S(hit.e / REFL_FAR);
    vec3 colour = FogColor(hit, f);
    if (hit.e < REFL_FAR) colour = mix(Shade(hit), colour, S(f));
    oc = vec4(colour * factor.rgb, factor.w * S(hit.e * 0.08));
#endif
}
