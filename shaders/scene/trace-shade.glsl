// Ray marching, surface normals, shading and the G-buffer normal packing.

// Sphere tracing with over-relaxation (steps of 1.2 times the safe distance until one
// overshoots, then plain steps) and a hit tolerance of one pixel cone (error = r / t).
// A ray that runs out of steps is a hit at its best candidate, not background.
struct March {
    float t, stepLength, previousRadius, omega, bestError, bestT;
    float bestValue;  // the field at bestT, with its sign
    int i;
    bool done;  // hit, or past the far limit
};

// One step from the field value s at the current point. Past end (at most far) a step that
// did not overshoot ends the march too: the march steps back from an overshoot there, as
// it would without the end, so a ray lands where it would have.
void MarchStep(inout March m, float s, float tolerance, float far, float end) {
    float radius = abs(s);
    bool failed = m.omega > 1.0 && radius + m.previousRadius < m.stepLength;
    if (failed) {
        m.stepLength -= m.omega * m.stepLength;
        m.omega = 1.0;
    } else {
        m.stepLength = s * m.omega;
    }
    m.previousRadius = radius;
    float error = radius / m.t;
    if (!failed && error < m.bestError) {
        m.bestT = m.t;
        m.bestError = error;
        m.bestValue = s;
    }
    m.done = (!failed && (error < tolerance || m.t > end)) || m.t > far;
    if (!m.done) m.t += m.stepLength;
}

void MarchStep(inout March m, float s, float tolerance, float far) { MarchStep(m, s, tolerance, far, far); }

#ifdef MARCH_SPANS
// The set's cheaper fields over the stretches of the ray (MARCH_OVER_SPANS). Each stretch
// runs its own loop, so a group of pixels that never enters a span never pays for its
// field. Where a stretch uses a cheaper field it must never exceed fField (a step may cross
// into a span) and must equal it close to a surface, so hits land where fField's would.
// Past the set's end (marchFar) an overshoot still steps back, as in the plain march.
#define MARCH_STRETCH_AT(value, until)                               \
    for (; !march.done && march.i < steps && march.t < (until); march.i++) { \
        MARCH_COUNT_STEP                                             \
        MarchStep(march, value, tolerance, far, marchFar);           \
    }
#define MARCH_STRETCH(field, until) MARCH_STRETCH_AT(field(a.a + a.b * march.t), until)
#endif
#ifdef MARCH_HEATMAP
#define MARCH_COUNT_STEP heatMarchSteps++;
#else
#define MARCH_COUNT_STEP
#endif

// The camera march along a from near to far; t past far is a miss.
March CameraMarch(Ray a, int steps, float near, float far, float tolerance) {
    float marchNear = near, marchFar = far;
#ifdef MARCH_RAY_SPAN
    // The stretch of the ray where the set's surfaces can stop it (MarchRaySpan): the
    // march starts where the ray first meets it, and a ray past its end has missed. An
    // overshoot past the end still steps back as it would without the end, so rays land
    // where a march from the start would have.
    vec2 raySpan = MarchRaySpan(a);
    marchNear = max(near, raySpan.x);
    marchFar = min(far, raySpan.y);
#elif defined(MARCH_RAY_END)
    // A ray past the last place where the set's surfaces can stop it (MarchRayEnd) has
    // missed; up to there the march is the same.
    marchFar = min(far, MarchRayEnd(a));
#endif
    March march = March(marchNear, 0.0, 0.0, 1.2, far, marchNear, far, 0, marchNear > marchFar);
#ifdef MARCH_SPANS
    vec4 spans = MarchSpans(a);
#ifdef MARCH_END_BOUND
    // Past the set's end bound (MarchEnd) the ray can hit nothing: it misses, unless its
    // march would run out of steps before the far limit (then it is a hit at its best
    // candidate, as always), which MarchTailMisses rules out; such rays march on.
    float marchEnd = MarchEnd(a, spans, tolerance);
#ifdef MARCH_CLEAR_AHEAD
    // Outside the outer span the set may know a stretch ahead that the ray crosses clear of
    // every surface (MarchClearAhead, at least `clearance` from them, more than the hit
    // tolerance up to twice the far limit): the march jumps over it and starts afresh, and
    // steps only where the ray comes near the ground, for a run (MarchClearRun) before it
    // looks ahead again. The jumps take no steps. A ray that cannot jump on the rest of
    // the stretch (MarchMayJump) marches it in one go: every pixel of a group then steps
    // in the same loop, and a group where none can jump skips the look-ahead.
    float clearance = tolerance * (far + far);
    float clearRun = MarchClearRun(a);
#define MARCH_CLEAR_STRETCH(value, until)                                                   \
    for (int round = 0; round < 12 && !march.done && march.i < steps && march.t < (until); round++) { \
        for (int jump = 0; jump < 6 && MarchMayJump(a, march.t, march.t, clearance); jump++) { \
            float ahead = min(MarchClearAhead(a, march.t, clearance), (until) - march.t);   \
            if (ahead <= 0.0) break;                                                        \
            march.t += ahead;                                                               \
            march.stepLength = 0.0;                                                         \
            march.previousRadius = 0.0;                                                     \
            march.omega = 1.2;                                                              \
        }                                                                                   \
        bool later = MarchMayJump(a, march.t, (until), clearance);                          \
        float stop = later ? min((until), march.t + clearRun) : (until);                    \
        MARCH_STRETCH_AT(value, stop)                                                       \
    }                                                                                       \
    MARCH_STRETCH_AT(value, until)
    // Outside the inner span the set's fields look ahead to it along the ray (MARCH_AHEAD):
    // fFieldAhead outside the outer span, fFieldBaseAhead inside it.
#define MARCH_AHEAD_FIELD(field, start) field(a.a + a.b * march.t, (start) - march.t)
    vec4 ends = min(spans, vec4(marchEnd));
    MARCH_CLEAR_STRETCH(MARCH_AHEAD_FIELD(fFieldAhead, spans.x), ends.x)
    MARCH_STRETCH_AT(MARCH_AHEAD_FIELD(fFieldBaseAhead, spans.y), ends.y)
    MARCH_STRETCH(fField, ends.z)
    MARCH_STRETCH_AT(MARCH_AHEAD_FIELD(fFieldBaseAhead, 1e9), ends.w)
    MARCH_CLEAR_STRETCH(MARCH_AHEAD_FIELD(fFieldAhead, 1e9), min(far + far, marchEnd))
#else
    MARCH_OVER_SPANS(MARCH_STRETCH, min(spans, vec4(marchEnd)), min(far + far, marchEnd))
#endif
    if (!march.done && march.i < steps && MarchTailMisses(a, march.t, steps - march.i, far)) {
        march.t = far + far;
        march.done = true;
    }
    // Past the end the ray has left every part's span behind, so the terrain alone
    // (fFieldAhead with nothing ahead) holds there, also where the end lies inside the
    // cannon's outer span.
    MARCH_STRETCH_AT(MARCH_AHEAD_FIELD(fFieldAhead, 1e9), far + far)
#else
    MARCH_OVER_SPANS(MARCH_STRETCH, spans, far + far)
#endif
#else
    for (; !march.done && march.i < steps; march.i++) {
        MARCH_COUNT_STEP
#ifdef MARCH_RAY_SPAN
        MarchStep(march, fField(a.a + a.b * march.t), tolerance, far, marchFar);
#else
        MarchStep(march, fField(a.a + a.b * march.t), tolerance, marchFar);
#endif
    }
#endif
#if defined(MARCH_RAY_END) || defined(MARCH_RAY_SPAN)
    if (march.t > marchFar) march.t = far + 1.0;  // a miss
#endif
    return march;
}

// The hit tolerance: one pixel cone.
float HitTolerance() { return 0.0005 * sin(uFovBias * PI); }

// Whether the march ended on a surface: within the tolerance at its best candidate.
bool MarchOnSurface(March m, float tolerance) { return m.bestError < tolerance; }

Hit Trace(Ray a, int steps, float near, float far) {
    float tolerance = HitTolerance();
    March march = CameraMarch(a, steps, near, far, tolerance);
    float t = march.t, bestT = march.bestT;
#ifdef HIT_WORK_IN_LOOPS
    // The same work as below, in loops that a miss runs zero times: where every lane of
    // a block misses (the sky), a processor that runs both sides of a branch pays one
    // pass of each loop instead of all of them.
    bool missed = t > far;
    vec3 p = a.a + a.b * bestT;
    float g = bestT;
    vec4 m = vec4(0.0);
    float s = 0.0;
    float e = 0.0;
    vec3 taps = vec3(0.0);
    int first = 0;
#ifdef HIT_REFINES_FROM_MARCH
    // Where the march ended on a surface, its field at the best candidate is the field's
    // value there (the set's march fields agree with fField close to surfaces): the first
    // refinement takes it instead of evaluating the field again.
    if (MarchOnSurface(march, tolerance)) {
        p += a.b * (march.bestValue - 0.002);
        g += march.bestValue;
        first = 1;
    }
#endif
    // Three refinements, the record, then one normal tap per axis, with the field given.
#define HIT_WORK_LOOP(count, field)                                            \
    for (int i = first; i < (count); i++) {                                    \
        /* One pixel's height at the hit distance, so normals match the grid. */ \
        if (i == 4) e = (uFrustum[2].y - uFrustum[0].y) / uResolution.y * g;   \
        vec3 at = p;                                                           \
        if (i >= 4) at[i - 4] += e;                                            \
        vec4 record;                                                           \
        COUNT_FIELD_CALL                                                       \
        float v = field(at, record);                                           \
        if (i < 3) {                                                           \
            p += a.b * (v - 0.002);                                            \
            g += v;                                                            \
        } else if (i == 3) {                                                   \
            s = v;                                                             \
            m = record;                                                        \
        } else {                                                               \
            taps[i - 4] = v;                                                   \
        }                                                                      \
    }
#ifdef HIT_NEAR_FIELD
    // Where the set's near field gives the whole field's value and record at every point
    // of the hit work (HitNearFieldHolds: within a reach of the best candidate that the
    // refinement and the taps cannot leave), the work takes it in a loop of its own.
    float reach = 3.0 * march.bestError * bestT + 2.0 * (uFrustum[2].y - uFrustum[0].y) / uResolution.y * bestT;
    bool nearHolds = !missed && HitNearFieldHolds(a, bestT, reach);
    HIT_WORK_LOOP(missed || nearHolds ? 0 : 7, fField)
    HIT_WORK_LOOP(nearHolds ? 7 : 0, fFieldNear)
#else
    HIT_WORK_LOOP(missed ? 0 : 7, fField)
#endif
    Hit h = Hit(a, p, vec3(0.0), m, g);
#ifdef CUSTOM_NORMAL
    taps = NormalFromTaps(taps, h, s);
#endif
    h.c = normalize(taps - s);
    // The relief along x, along z and at the hit, and along y where the set's bump reads
    // y of the offset (BUMP_READS_Y, true for the material ids whose bump does);
    // elsewhere the y tap is the one at the hit.
#ifdef BUMP_READS_Y
    int bumpTaps = BUMP_READS_Y(int(m.w)) ? 4 : 3;
#else
    const int bumpTaps = 3;
#endif
    vec3 relief = vec3(0.0);
    float flat_ = 0.0;
#ifdef BUMP_ON_ROAD_SLAB_ONLY
    // The set's bump is the road's, zero off the slab (material 0): other hits skip it.
    int reliefTaps = missed || int(m.w) != 0 ? 0 : bumpTaps;
#else
    int reliefTaps = missed ? 0 : bumpTaps;
#endif
    for (int i = 0; i < reliefTaps; i++) {
        float b = Bump(i == 0 ? vec3(e, 0.0, 0.0) : i == 1 ? vec3(0.0, 0.0, e) : i == 2 ? vec3(0.0) : vec3(0.0, e, 0.0), h);
        if (i == 0) relief.x = b;
        else if (i == 1) relief.z = b;
        else if (i == 2) flat_ = b;
        else relief.y = b;
    }
#ifdef BUMP_READS_Y
    if (bumpTaps == 3) relief.y = flat_;
#else
    relief.y = flat_;
#endif
    h.c = normalize(taps + relief - s - flat_);
    if (missed) return Hit(a, vec3(0.0), vec3(0.0), vec4(0.0), far);
    return h;
}
#else
    if (t > far) return Hit(a, vec3(0.0), vec3(0.0), vec4(0.0), far);

    vec3 p = a.a + a.b * bestT;
    float g = bestT;
    // Refine; the position stays just short of the surface while the distance counts all.
    for (int i = 0; i < 3; i++) {
        float s = fField(p);
        p += a.b * (s - 0.002);
        g += s;
    }
    vec4 m;
    COUNT_FIELD_CALL
    float s = fField(p, m);

    // One pixel's height at the hit distance, so normals match the pixel grid.
    float e = (uFrustum[2].y - uFrustum[0].y) / uResolution.y * g;
    Hit h = Hit(a, p, vec3(0.0), m, g);
    vec3 taps = vec3(fField(p + vec3(e, 0.0, 0.0)), fField(p + vec3(0.0, e, 0.0)), fField(p + vec3(0.0, 0.0, e)));
#ifdef CUSTOM_NORMAL
    taps = NormalFromTaps(taps, h, s);
#endif
    // The normal before relief goes into the hit first: Bump may read it.
    h.c = normalize(taps - s);
    vec3 relief = vec3(Bump(vec3(e, 0.0, 0.0), h), Bump(vec3(0.0, e, 0.0), h), Bump(vec3(0.0, 0.0, e), h));
    h.c = normalize(taps + relief - s - Bump(vec3(0.0), h));
    return h;
}
#endif

vec3 Shade(Hit h, out vec4 reflectionFactor) {
    float occlusion = 1.0;
#ifdef AO_WEIGHT
    const float probeDistance[5] = float[5](0.05, 0.2, 0.5, 1.5, 3.0);
    const float probeWeight[5] = float[5](1.0, 0.5, 0.3, 0.2, 0.1);
#ifdef HIT_WORK_IN_LOOPS
    // A miss (zero normal) runs no probe, nor does a weight of zero (then each factor is 1).
    int probes = h.c == vec3(0.0) || AO_WEIGHT == 0.0 ? 0 : 5;
#else
    const int probes = 5;
#endif
#define AO_PROBES(count, field)                                          \
    for (int i = 0; i < (count); i++) {                                  \
        float dist = probeDistance[i] * AO_RADIUS;                       \
        float o = S(field(h.b + h.c * dist) / dist);                     \
        /* Not clamped: strong weights extrapolate past o on purpose. */ \
        occlusion *= mix(1.0, o, probeWeight[i] * AO_WEIGHT);            \
    }
#if defined(AO_OVER_FIELDS)
    // The set's choice of fields that give the whole field's value at every probe, or
    // with it are at least the probe's distance.
    AO_OVER_FIELDS(AO_PROBES, probes, h.b, probeDistance[4] * AO_RADIUS)
#elif defined(HIT_NEAR_FIELD)
    // Where the set's near field gives the whole field's value at every probe, or both
    // are at least the probe's distance (NearFieldHolds), the probes take it.
    float farthest = probeDistance[4] * AO_RADIUS;
    bool nearHolds = probes > 0 && NearFieldHolds(h.b, farthest, farthest);
    AO_PROBES(nearHolds ? 0 : probes, fField)
    AO_PROBES(nearHolds ? probes : 0, fFieldNear)
#else
    AO_PROBES(probes, fField)
#endif
#endif
    M m = GetMaterial(h);
    vec3 specular = mix(vec3(1.0), m.a, m.g);
    reflectionFactor = vec4(specular * m.e, m.f);
    return occlusion * Lighting(LightData(h, specular, S(dot(h.c, -h.a.b)), m)) + m.b;
}

vec3 Shade(Hit h) {
    vec4 reflectionFactor;
    return Shade(h, reflectionFactor);
}

// Normal in one float's bits: 14 bits each of x and y, the sign of z in bit 0. The
// pattern may be a denormal; it travels through a 32-bit float target unchanged.
float PackNormal(vec3 n) {
    uint x = uint(clamp(n.x * 8191.5 + 8191.5, 0.0, 16383.0)) & 16383u;
    uint y = uint(clamp(n.y * 8191.5 + 8191.5, 0.0, 16383.0)) & 16383u;
    return uintBitsToFloat((x << 15) | (y << 1) | (n.z >= 0.0 ? 1u : 0u));
}

vec3 UnpackNormal(float w) {
    uint bits = floatBitsToUint(w);
    float x = float(bits >> 15) / 8191.5 - 1.0;
    float y = float((bits >> 1) & 16383u) / 8191.5 - 1.0;
    float z = (float(bits & 1u) * 2.0 - 1.0) * sqrt(max(0.0, 1.0 - x * x - y * y));
    return vec3(x, y, z);
}
