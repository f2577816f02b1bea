// One car assembling from cubes on the straight road, against the stars.
#define NEAR 0.001
#define FAR 120.0
#define STEPS 200
#define AO_RADIUS 3.0
#define AO_WEIGHT 3.0
#define REQUIRE_ROAD
#define REQUIRE_CAR_ENTRY
#define SPACE_BG
// The star sky only where the fog shows it (see FogColor).
#define STARS_WHERE_SEEN
// Hit work in loops a miss skips; the bump here reads only x and z of its offset.
#define HIT_WORK_IN_LOOPS
// The bump is the road's relief (DefaultBump), zero off the road slab.
#define BUMP_ON_ROAD_SLAB_ONLY
