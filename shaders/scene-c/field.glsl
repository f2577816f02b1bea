#define fField fRoadWarped
#ifndef REQUIRE_CAR
// The road alone (the swarm's set shares this text; its cars rise above the road's
// volumes): the march runs over the stretch of the ray where the road can stop it. Hits
// need a value below the largest tolerance, 0.0005 per unit of ray distance up to the far
// limit; the bent shapes scale the road's values by 0.8 or more.
#define MARCH_RAY_SPAN
vec2 MarchRaySpan(Ray r) { return RoadWarpedRaySpan(r, 0.0005 * FAR / 0.8); }
#endif
