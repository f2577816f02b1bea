// Light functions and the soft shadow. Each light returns radiance to be summed by the
// scene's Lighting; colours are unclamped, directions point toward the light.

FIELD_AT_POINT(fField, fField(p, m))

#if defined(MARCH_SPANS) && !defined(MARCH_OVER_SPANS)
// The stretches of a ray, in order, for the camera rays' and the shadow rays' marches:
// STRETCH(field, until) runs one loop with the field that holds up to distance until.
// fFieldNear holds outside the inner span of MarchSpans (y, z), and where the set has it
// (MARCH_FAR_FIELD) fFieldFar outside the outer one (x, w); end closes the last stretch.
// A set may write its own stretches instead (defining MARCH_OVER_SPANS first).
#ifdef MARCH_FAR_FIELD
// FAR_STRETCH runs the two stretches outside the outer span, where a march may do more
// than step with fFieldFar (see MARCH_CLEAR_AHEAD in Trace).
#define MARCH_OVER_SPANS_FAR(STRETCH, FAR_STRETCH, spans, end) \
    FAR_STRETCH(fFieldFar, (spans).x)                          \
    STRETCH(fFieldNear, (spans).y)                             \
    STRETCH(fField, (spans).z)                                 \
    STRETCH(fFieldNear, (spans).w)                             \
    FAR_STRETCH(fFieldFar, end)
#define MARCH_OVER_SPANS(STRETCH, spans, end) MARCH_OVER_SPANS_FAR(STRETCH, STRETCH, spans, end)
#else
#define MARCH_OVER_SPANS(STRETCH, spans, end) \
    STRETCH(fFieldNear, (spans).y)            \
    STRETCH(fField, (spans).z)                \
    STRETCH(fFieldNear, end)
#endif
#endif

// Soft-shadow visibility: the narrowest cone seen along the ray, zero on contact.
struct ShadowMarch {
    float t, visibility;
    int i;
    bool done;
};

void ShadowStep(inout ShadowMarch m, float s) {
    if (s < 0.002) m.visibility = 0.0;
    m.done = s < 0.002 || m.t > 40.0;
    if (m.done) return;
    m.visibility = min(m.visibility, 64.0 * s / m.t);
    m.t += s;
}

#ifdef SHADOW_RELAXED_STEPS
// The set's shadow rays step 1.8 times the field where a sample sees the ray well clear of
// every surface (64 s / t at least 2), as a climb away from a sunlit surface is: as the
// camera rays' march does, each sample checks that its radius and the last one's cover
// the step between them, and where they do not (a surface may lie there) the march goes
// back to the plain step from the last sample. A step that would reach `end` (the end of
// the stretch, past which no sample of it checks the step) is plain.
struct RelaxedShadowMarch {
    float t, visibility;
    int i;
    bool done;
    float last, lastRadius, end;
};

void ShadowStep(inout RelaxedShadowMarch m, float s) {
    bool covered = m.lastRadius + s >= m.t - m.last;
    // A sample in contact lies on the ray, covered or not.
    if (s < 0.002) m.visibility = 0.0;
    m.done = s < 0.002 || (covered && m.t > 40.0);
    if (m.done) return;
    if (m.t <= 40.0) m.visibility = min(m.visibility, 64.0 * s / m.t);
    if (!covered) {
        m.t = m.last + m.lastRadius;
        m.lastRadius = 1e9; // a plain step needs no check
        return;
    }
    bool relaxed = 64.0 * s >= 2.0 * m.t && m.t + 1.8 * s < m.end;
    m.last = m.t;
    m.lastRadius = relaxed ? s : 1e9;
    m.t += relaxed ? 1.8 * s : s;
}
#endif

// With `skip` the march takes no step (visibility 1).
float Shadow(Ray r, bool skip) {
#ifdef SHADOW_RELAXED_STEPS
    RelaxedShadowMarch march = RelaxedShadowMarch(0.1, 1.0, 0, skip, 0.1, 1e9, 0.0);
#else
    ShadowMarch march = ShadowMarch(0.1, 1.0, 0, skip);
#endif
#ifdef MARCH_SPANS
    // The same stretches as the camera rays' march (see Trace).
#define SHADOW_STRETCH(field, until) \
    for (; !march.done && march.i < 40 && march.t < (until); march.i++) ShadowStep(march, field(r.a + r.b * march.t));
    vec4 spans = MarchSpans(r);
#ifdef SHADOW_END_BOUND
    // Past the set's end bound (ShadowEnd) no step could lower the visibility any more.
    float end = ShadowEnd(r, spans);
#ifdef SHADOW_RELAXED_STEPS
    // Longer steps only over the stretches whose fields are bounds of the distance: not
    // over the inner span, where the wheels' twisted fins are not (a longer step passed
    // through them), nor from one stretch into the next. The inner span takes the whole
    // field throughout: telling the parts apart there took more loops than it spared.
#define SHADOW_STRETCH_RELAXED(field, until) \
    march.end = until;                       \
    SHADOW_STRETCH(field, until)             \
    march.end = 0.0;
    spans = min(spans, vec4(end));
    SHADOW_STRETCH_RELAXED(fFieldFar, spans.x)
    SHADOW_STRETCH_RELAXED(fFieldNear, spans.y)
    SHADOW_STRETCH(fField, spans.z)
    SHADOW_STRETCH_RELAXED(fFieldNear, spans.w)
    SHADOW_STRETCH_RELAXED(fFieldFar, end)
#else
    MARCH_OVER_SPANS(SHADOW_STRETCH, min(spans, vec4(end)), end)
#endif
#else
    MARCH_OVER_SPANS(SHADOW_STRETCH, spans, 1e9)
#endif
#else
    for (; !march.done && march.i < 40; march.i++) ShadowStep(march, fField(r.a + r.b * march.t));
#endif
    return march.visibility;
}

float Shadow(Ray r) { return Shadow(r, false); }

vec3 AmbientLight(LightData d, vec3 colour) { return d.d.a * colour * (1.0 - d.d.c); }

vec3 _DirectionalLightNoSpec(LightData d, vec3 l, vec3 colour, out float nl) {
    nl = S(dot(d.a.c, l));
    return d.d.a * nl * colour;
}

// l must be normalised.
vec3 _DirectionalLight(LightData d, vec3 l, vec3 colour, out vec3 spec) {
    float nl;
    vec3 diffuse = _DirectionalLightNoSpec(d, l, colour, nl);
    spec = colour * d.b * d.d.c * ggxSpecular(d.c, nl, d.a.c, l, -d.a.a.b, max(0.001, d.d.d));
    return diffuse * (1.0 - d.d.c);
}

vec3 DirectionalLight(LightData d, vec3 l, vec3 colour) {
    vec3 spec;
    vec3 diffuse = _DirectionalLight(d, normalize(l), colour, spec);
    return diffuse + spec;
}

// Diffuse is fully shadowed; rough materials keep more of their highlight in shadow.
vec3 DirectionalLightShadow(LightData d, vec3 l, vec3 colour) {
    l = normalize(l);
    vec3 spec;
    vec3 diffuse = _DirectionalLight(d, l, colour, spec);
#ifdef HIT_WORK_IN_LOOPS
    // A miss (zero normal) marches no shadow: its colour is not used. Nor does a surface
    // facing away from the light: its diffuse and highlight are zero (both scale by n.l).
    float s = Shadow(Ray(d.a.b, l), d.a.c == vec3(0.0) || dot(d.a.c, l) <= 0.0);
#else
    float s = Shadow(Ray(d.a.b, l));
#endif
    return diffuse * s + spec * mix(s, 1.0, d.d.d);
}

// A point light too dim to matter (attenuation below 0.002) gives nothing. Its work runs
// in a loop that such a point runs no time: a group of pixels all that far from the
// light skips it (both sides of a branch would run).
vec3 PointLight(LightData d, vec3 position, vec3 colour, float falloff) {
    vec3 to = position - d.a.b;
    float dist = length(to);
    float attenuation = 1.0 / pow(1.0 + dist, falloff);
    vec3 light = vec3(0.0);
    for (int i = 0; i < (attenuation < 0.002 ? 0 : 1); i++) {
        vec3 spec;
        vec3 diffuse = _DirectionalLight(d, to / dist, colour, spec);
        light = (diffuse + spec) * attenuation;
    }
    return light;
}
