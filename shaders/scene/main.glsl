// Scene main pass: colour with the ray distance in alpha; with reflections on, also the
// reflection factor and the hit position with its packed normal.
void main() {
    Ray ray = ScreenRay();
    Hit hit = Trace(ray, STEPS, NEAR, FAR);
    float f = S(hit.e / FAR);
    vec3 fog = FogColor(hit, f);
    outColor1 = vec4(0.0);
    outColor2 = vec4(0.0);
    if (hit.e >= FAR) {
        oc = vec4(fog, hit.e);
        return;
    }
    vec4 reflectionFactor;
    vec3 colour = Shade(hit, reflectionFactor);
    oc = vec4(mix(colour, fog, f), hit.e);
#ifdef REFL_FACTOR
    outColor1 = reflectionFactor;
    outColor2 = vec4(hit.b, PackNormal(hit.c));
#endif
}
