#define fField fRoadWarped
// A ray that has left the last place where the road can stop it has missed; up to there
// the march is the same, and a relaxed step that overshoots a thin edge just before the
// end steps back as it would without the end. Hits need a value below the largest
// tolerance, 0.0005 per unit of ray distance up to the far limit; the bent shapes scale
// the road's values by 0.8 or more.
#define MARCH_RAY_END
#define MARCH_RAY_END_STEPS_BACK
float MarchRayEnd(Ray r) { return RoadWarpedRayEnd(r, 0.0005 * FAR / 0.8); }
